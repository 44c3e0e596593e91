#include "platform/term_input.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/charset.h"
#include "platform/screen.h"
#include "platform/terminfo.h"

namespace pamu {

namespace {

// An ESC with nothing after it for this long is the ESC key.
constexpr int kEscMs = 50;
// A sequence left incomplete for this long will not be completed.
constexpr int kPartialMs = 1000;

class SteadyClock : public InputClock {
 public:
  int64_t now_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

int ms_until(int64_t now, int64_t t) {
  return static_cast<int>(std::max<int64_t>(0, t - now));
}

// The shorter of two waits, where -1 is no limit.
int shorter(int a, int b) {
  if (a < 0)
    return b;
  if (b < 0)
    return a;
  return std::min(a, b);
}

}  // namespace

InputClock* steady_input_clock() {
  static SteadyClock c;
  return &c;
}

bool TermInput::has_mouse() {
  return terminal_reports_mouse(std::getenv("TERM"));
}

void TermInput::discard() {
  queue_.clear();
  text_.clear();
  dec_.reset();
  uint8_t buf[512];
  while (t_.read(buf, sizeof buf, 0) > 0) {
  }
}

void TermInput::push_key(int code, int mods) {
  InputEvent e;
  e.type = InputEvent::Key;
  e.code = code;
  e.mods = mods;
  queue_.push_back(e);
}

void TermInput::text_byte(uint8_t b) {
  UserCharset cs = user_charset();
  // In UTF-8 a byte that cannot continue the waiting character ends it as broken.
  if (cs == UserCharset::Utf8 && !text_.empty() && (b & 0xC0) != 0x80)
    text_.clear();
  text_.push_back(static_cast<char>(b));
  size_t need = lead_length(cs, static_cast<uint8_t>(text_[0]));
  if (text_.size() < need)
    return;
  bool lost = false;
  std::string sj = from_user(text_, &lost);
  text_.clear();
  if (lost) {
    // Said, not swallowed: the line editor tells the user the character was not taken.
    InputEvent e;
    e.type = InputEvent::Refused;
    queue_.push_back(e);
  }
  for (unsigned char c : sj) {
    // A capital typed alone came with SHIFT (the reply with a new title is "R").
    int mods = (sj.size() == 1 && c >= 'A' && c <= 'Z') ? kModShift : 0;
    if (c != 0)
      push_key(c, mods);
  }
}

void TermInput::take(const std::vector<KeyEvent>& items) {
  for (const KeyEvent& k : items) {
    if (k.text) {
      text_byte(k.byte);
    } else {
      text_.clear();  // a character cut short by a key is dropped
      queue_.push_back(k.ev);
    }
  }
}

bool TermInput::next(InputEvent& ev, int timeout_ms) {
  int64_t deadline = clock_.now_ms() + std::max(0, timeout_ms);
  std::vector<KeyEvent> items;
  for (;;) {
    if (!queue_.empty()) {
      ev = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (t_.resized()) {
      ev = InputEvent{};
      ev.type = InputEvent::Resize;
      return true;
    }
    int64_t now = clock_.now_ms();
    int wait = timeout_ms < 0 ? -1 : ms_until(now, deadline);
    bool esc = dec_.lone_esc();
    bool partial = !esc && (dec_.pending() || !text_.empty());
    if (esc)
      wait = shorter(wait, ms_until(now, last_byte_ + kEscMs));
    if (partial)
      wait = shorter(wait, ms_until(now, last_byte_ + kPartialMs));

    uint8_t buf[512];
    int n = t_.read(buf, sizeof buf, wait);
    if (n > 0) {
      failed_reads_ = 0;
      last_byte_ = clock_.now_ms();
      items.clear();
      dec_.feed(buf, static_cast<size_t>(n), items);
      take(items);
      continue;
    }
    if (n < 0) {
      if (t_.resized()) {
        ev = InputEvent{};
        ev.type = InputEvent::Resize;
        return true;
      }
      // Interrupted, or the input has ended: a read that keeps failing at once must not
      // turn the polling into a busy loop.
      if (++failed_reads_ >= 3 && wait != 0)
        clock_.sleep_ms(shorter(wait, 200));
      return false;
    }
    failed_reads_ = 0;
    now = clock_.now_ms();
    if (esc && now >= last_byte_ + kEscMs) {
      items.clear();
      dec_.flush_timeout(items);
      take(items);
      continue;
    }
    if (partial && now >= last_byte_ + kPartialMs) {
      items.clear();
      dec_.abandon(items);
      text_.clear();
      take(items);
      continue;
    }
    if (timeout_ms >= 0 && now >= deadline)
      return false;
  }
}

}  // namespace pamu
