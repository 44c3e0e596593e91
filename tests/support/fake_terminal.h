// Test support: one in-memory terminal for every test that needs one. It shows what is written
// to it as an xterm would (the sequences the renderer and the terminal's own enter and restore
// may use, and the modes another program may leave behind; anything else is recorded as stray),
// hands out scripted reads, records the mode changes (enter, leave, suspend, resume), and keeps a
// clock of its own that moves only when a read waits or the input sleeps, so that no test waits
// in real time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/term_input.h"
#include "platform/terminal.h"

namespace pamu::test {

// Milliseconds that pass only when something waits on them.
class FakeClock : public InputClock {
 public:
  int64_t now_ms() override { return now; }
  void sleep_ms(int ms) override { now += ms > 0 ? ms : 0; }
  int64_t now = 1000000;
};

class FakeTerminal : public Terminal {
 public:
  struct Cell {
    std::string text = " ";
    std::string sgr;
    bool cont = false;  // right half of a two-column character
  };
  // One scripted read: bytes, or a read that times out (0) or is interrupted (-1).
  struct Read {
    std::string bytes;
    int result = 1;
    bool resize = false;     // the window changed its size just before this read
    int rows = 0, cols = 0;  // with resize: the new size (0: as it was)
  };

  // `ambiguous_width`: how wide this terminal draws characters of ambiguous width.
  explicit FakeTerminal(int rows = 25, int ambiguous_width = 2);

  void enter() override { calls.push_back("enter"); }
  void leave() override { calls.push_back("leave"); }
  void suspend() override { calls.push_back("suspend"); }
  void resume() override { calls.push_back("resume"); }
  void write(std::string_view bytes) override;
  // The next scripted read; with none left the wait runs out on the fake clock (0), or, when
  // it has no limit, is taken as interrupted (-1).
  int read(uint8_t* buf, int n, int timeout_ms) override;
  void size(int& r, int& c) override {
    r = rows_;
    c = cols_;
  }
  bool resized() override;
  bool screen_lost() override {
    bool l = lost;
    lost = false;
    return l;
  }

  void add(const std::string& bytes) { reads.push_back({bytes, 1, false}); }

  // The row as shown, one entry per column; the right half of a wide character is skipped.
  std::string row_text(int r) const;

  int rows_, cols_ = kCols, amb_;
  std::vector<std::vector<Cell>> grid;
  std::vector<std::string> writes;
  std::vector<std::string> stray;
  std::vector<std::string> calls;
  std::deque<Read> reads;
  FakeClock clock;
  bool resized_flag = false;
  bool lost = false;
  int row = 0, col = 0;
  bool cursor_visible = true;
  bool in_update = false;

  // The modes a program can leave on for the next one. The character sets are designated by
  // their final byte ('B' ASCII, '0' line drawing); shifted out (SO) the text is drawn from G1.
  bool insert = false;      // IRM: a character pushes the rest of the row right
  bool origin = false;      // DECOM: rows are counted from the top of the scroll region
  bool keypad_app = false;  // DECKPAM: the keypad sends application sequences
  bool alternate = false;   // on the alternate screen
  char g0 = 'B', g1 = 'B';
  bool shifted_out = false;  // SO: G1 is in use
  // The DEC private modes set with CSI ? N h (autowrap 7, cursor keys 1, the mouse modes...)
  // other than the cursor (25) and the update (2026); absent means reset.
  std::map<int, bool> dec;
  bool dec_on(int mode) const {
    auto it = dec.find(mode);
    return it != dec.end() && it->second;
  }
  // The modes that change how text is drawn or what the keys send, as one word.
  std::string drawing_modes() const;

 private:
  // What the alternate screen saves and gives back, as xterm's save of the cursor does.
  struct Saved {
    int row = 0, col = 0;
    std::string sgr;
    char g0 = 'B', g1 = 'B';
    bool shifted_out = false, origin = false;
  };

  void feed(unsigned char b);
  std::vector<int> nums() const;
  void clear_cell(int r, int c);
  void scroll(int n, bool up);
  void csi(char f);
  void esc(char f);
  void dec_mode(int mode, bool on);
  int width(char32_t cp) const;
  void put(char32_t cp, const std::string& text);

  int state_ = 0;
  std::string params_;
  std::string inter_;  // the intermediate byte of an ESC sequence (the '(' of ESC ( 0)
  std::string sgr_;
  int top_ = 0, bottom_ = 0;
  Saved saved_;
  std::vector<std::vector<Cell>> main_grid_;  // the main screen while the alternate one shows
  int need_ = 0;
  char32_t cp_ = 0;
  std::string utf_;
};

}  // namespace pamu::test
