// Where the screen model is shown: the real terminal's renderer implements it.
#pragma once

namespace pamu {

class Screen;

class Display {
 public:
  virtual ~Display() = default;
  // Brings the terminal up to date with the screen (only what changed).
  virtual void present(Screen& s) = 0;
  // Forgets what the terminal shows, so that the next present repaints everything.
  virtual void invalidate() = 0;
  // True while the terminal is too small for the screen: it shows the one line that says so
  // instead, until it is large enough again (the last present found it so).
  virtual bool too_small() const { return false; }
};

}  // namespace pamu
