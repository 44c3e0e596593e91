// The console's escape interpreter on any output, then the renderer on a terminal: the cursor
// stays on the screen, every character of the screen starts in the same column on the
// terminal (the layout stays 80 columns wide), only the renderer's own sequences reach the
// terminal, and the terminal's cursor ends where the screen's is.
#include <algorithm>
#include <string>

#include "fuzz.h"
#include "platform/charset.h"
#include "platform/interp.h"
#include "platform/renderer.h"
#include "platform/screen.h"
#include "support/fake_terminal.h"

using namespace pamu;

namespace {

void check_terminal(const Screen& s, const test::FakeTerminal& t) {
  FUZZ_CHECK(t.stray.empty());
  FUZZ_CHECK(!t.in_update);
  for (int r = 0; r < s.rows(); r++) {
    const uint8_t* ch = s.chars(r);
    for (int c = 0; c < kCols;) {
      const bool pair = sjis_lead(ch[c]) && c + 1 < kCols && sjis_trail(ch[c + 1]);
      FUZZ_CHECK(!t.grid[r][c].cont);
      if (pair) {
        // Two cells: the terminal's second one is the character's right half, or a blank
        // where the terminal draws it one column wide.
        const auto& right = t.grid[r][c + 1];
        FUZZ_CHECK(right.cont || right.text == " ");
      }
      c += pair ? 2 : 1;
    }
  }
  if (s.cursor_shown && t.cursor_visible) {
    FUZZ_CHECK(t.row == std::clamp(s.row, 0, s.rows() - 1));
    FUZZ_CHECK(t.col == std::clamp(s.col, 0, kCols - 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  set_user_charset(UserCharset::Utf8);
  const uint8_t setup = in.byte();
  const int rows = 25 + setup % 8;
  test::FakeTerminal term(rows, setup & 0x80 ? 1 : 2);
  Screen screen(rows);
  ConsoleInterp interp(screen);
  Renderer renderer(term);

  // Each step: what to do, then its bytes.
  while (!in.empty()) {
    const uint8_t op = in.byte();
    switch (op % 6) {
      case 0:
        interp.write(in.piece(200));
        break;
      case 1:
        interp.write_direct(in.piece(200));
        break;
      case 2:
        interp.write_text(in.piece(200));
        break;
      case 3: {
        // A block of rows copied, as the viewer scrolls.
        int src = in.byte() % rows, dst = in.byte() % rows;
        int n = std::min(in.byte() % rows + 1, rows - std::max(src, dst));
        screen.move_rows(src, dst, n);
        break;
      }
      case 4:
        renderer.present(screen);
        check_terminal(screen, term);
        break;
      case 5:
        renderer.invalidate();
        break;
    }
    FUZZ_CHECK(fuzz::cursor_on_screen(screen));
  }
  renderer.present(screen);
  check_terminal(screen, term);
  return 0;
}
