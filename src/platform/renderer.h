// Draws the Screen on the real terminal with plain xterm-family sequences: only the cells that
// changed since the last present, row moves replayed as terminal scrolls, and double-width
// characters of ambiguous Unicode width placed so that every row stays 80 columns wide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

namespace pamu {

class Screen;
class Terminal;

// What a control byte (and a byte CP932 leaves unused) is drawn as: text from a log must never
// reach the terminal as a control. Other places that must keep such bytes out (a line sent to
// the host) put the same character in their place, so that what is sent is what was shown.
inline constexpr char kControlPlaceholder = '.';

// The one line shown while the terminal is smaller than the screen (user's character set).
std::string terminal_too_small_text(int rows, int cols, int need_rows);

class Renderer : public Display {
 public:
  explicit Renderer(Terminal& t) : t_(t) {}

  void present(Screen& s) override;
  void invalidate() override {
    valid_ = false;
    too_small_shown_.clear();
  }
  bool too_small() const override { return too_small_; }

  // Bytes sent to the terminal so far.
  uint64_t bytes_written() const { return bytes_written_; }

 private:
  void replay_moves(Screen& s);
  void draw_row(const Screen& s, int row);
  void set_attr(uint16_t a);
  void move_to(int row, int col);

  Terminal& t_;
  bool valid_ = false;
  int rows_ = 0;
  // What the terminal shows: both planes, as the Screen keeps them.
  std::vector<uint8_t> ch_;
  std::vector<uint16_t> at_;
  int cursor_shown_ = -1;                  // -1: unknown
  int cursor_row_ = -1, cursor_col_ = -1;  // where the terminal's cursor is; -1: unknown
  int attr_ = -1;                          // attribute in force on the terminal; -1: unknown
  std::string out_;
  std::string too_small_shown_;  // the too-small line on the terminal now, if any
  bool too_small_ = false;       // the last present found the terminal too small
  uint64_t bytes_written_ = 0;
};

}  // namespace pamu
