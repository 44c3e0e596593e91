// The line editor fed with any keys, with any limit, mode and default text: the text it
// returns never exceeds its buffer, nor its limit when no default came in, a typed
// double-width character is never cut in two, and the cursor stays on the screen.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/input.h"
#include "console/str_input.h"
#include "fuzz.h"
#include "platform/screen.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;

namespace {

long fixed_time() {
  return 1000000;
}

// True when every lead byte of `t` has a byte after it.
bool whole_chars(const std::string& t) {
  for (size_t i = 0; i < t.size(); i++) {
    if (sjis_lead(static_cast<uint8_t>(t[i]))) {
      if (i + 1 >= t.size())
        return false;
      i++;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::ScriptedInput in;
  fuzz::Bytes b(data, size);
  fuzz::fresh_session(in, 25 + b.byte() % 6);
  input_set_clock(fixed_time);
  in.idle_limit = 1;

  const int length = 1 + b.byte() % 80;
  const uint8_t how = b.byte();
  const int mode = how & 1, st = (how >> 1) & 1;
  const std::string name = b.piece(120);
  // Where the caller left the cursor: after a prompt on some row below the notice's row 3.
  const int row = 4 + b.byte() % 20;
  const int col = b.byte() % 80;
  locate(row, col);
  const int start = col > 0 ? col - 1 : 0;  // 0-based, as locate counts from 1

  // The keys: a byte is its key code, except 0 (an empty poll) and 1 (a character that CP932
  // cannot hold, refused on the way in).
  while (!b.empty()) {
    const uint8_t k = b.byte();
    if (k == 0) {
      in.gap();
    } else if (k == 1) {
      InputEvent e;
      e.type = InputEvent::Refused;
      in.events.push_back(e);
    } else {
      in.key(k);
    }
  }

  // The buffer is exactly as large as the header asks, so that a write past it is caught.
  const size_t cap = std::max<size_t>(length, std::strlen(name.c_str())) + 1;
  auto buf = std::make_unique<unsigned char[]>(cap);
  int r = -1;
  try {
    r = str_input(buf.get(), length, mode, name.c_str(), st);
  } catch (const test::ScriptExhausted&) {
    // The keys ran out before RET or ESC.
  }
  FUZZ_CHECK(fuzz::cursor_on_screen(screen()));
  if (r == 1) {
    FUZZ_CHECK(std::memchr(buf.get(), 0, cap) != nullptr);
    const std::string got(reinterpret_cast<const char*>(buf.get()));
    FUZZ_CHECK(!got.empty());
    // The line on the screen is the text returned, when it cannot have run past the row.
    const size_t room = kCols - start;
    if (cap - 1 <= room) {
      const uint8_t* cells = screen().chars(row - 1);
      for (int c = 0; c < kCols; c++) {
        const size_t k = static_cast<size_t>(c - start);
        FUZZ_CHECK(cells[c] == (c >= start && k < got.size() ? static_cast<uint8_t>(got[k]) : ' '));
      }
    }
    // Without a default the limit holds, and every character typed came whole.
    if (st == 0 && mode == 0) {
      FUZZ_CHECK(static_cast<int>(got.size()) <= length);
      FUZZ_CHECK(whole_chars(got));
    }
  } else {
    FUZZ_CHECK(r == 0 || r == -1);
  }
  return 0;
}
