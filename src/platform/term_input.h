// Keys and mouse reports from the real terminal: bytes read from it, decoded, typed text
// converted from the user's character set to CP932 and handed out one byte per key event.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/input_event.h"
#include "platform/keys.h"
#include "platform/terminal.h"

namespace pamu {

// The time by which the terminal input measures its waits (the lone ESC, a sequence left
// incomplete, the pause after failing reads); tests give one that moves only when told.
class InputClock {
 public:
  virtual ~InputClock() = default;
  virtual int64_t now_ms() = 0;
  virtual void sleep_ms(int ms) = 0;
};
// The monotonic clock of the system.
InputClock* steady_input_clock();

class TermInput : public InputSource {
 public:
  explicit TermInput(Terminal& t, InputClock* clock = nullptr)
      : t_(t), clock_(clock ? *clock : *steady_input_clock()) {}

  bool next(InputEvent& ev, int timeout_ms) override;
  // The terminal reports the mouse: its terminfo entry has the mouse capability, or it is a
  // type known to send SGR reports.
  bool has_mouse() override;
  void discard() override;

 private:
  void take(const std::vector<KeyEvent>& items);
  void text_byte(uint8_t b);
  void push_key(int code, int mods);

  Terminal& t_;
  InputClock& clock_;
  KeyDecoder dec_;
  std::deque<InputEvent> queue_;
  std::string text_;       // the first bytes of a character whose rest has not come yet
  int64_t last_byte_ = 0;  // clock_ time of the last byte read
  int failed_reads_ = 0;
};

}  // namespace pamu
