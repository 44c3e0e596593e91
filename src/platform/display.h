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
};

}  // namespace pamu
