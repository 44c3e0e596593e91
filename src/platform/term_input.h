// Keys and mouse reports from the real terminal: bytes read from it, decoded, typed text
// converted from the user's character set to CP932 and handed out one byte per key event.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "platform/input_event.h"
#include "platform/keys.h"
#include "platform/terminal.h"

namespace pamu {

class TermInput : public InputSource {
 public:
  explicit TermInput(Terminal& t) : t_(t) {}

  bool next(InputEvent& ev, int timeout_ms) override;
  // The terminal reports the mouse (SGR reports) unless it is a dumb one.
  bool has_mouse() override;

 private:
  using Clock = std::chrono::steady_clock;

  void take(const std::vector<KeyEvent>& items);
  void text_byte(uint8_t b);
  void push_key(int code, int mods);

  Terminal& t_;
  KeyDecoder dec_;
  std::deque<InputEvent> queue_;
  std::string text_;  // the first bytes of a character whose rest has not come yet
  Clock::time_point last_byte_{};
  int failed_reads_ = 0;
};

}  // namespace pamu
