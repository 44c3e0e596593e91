#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/screen.h"
#include "platform/sgr.h"
#include "platform/terminal.h"
#include "support/fake_terminal.h"

namespace pamu {
namespace {

using test::FakeTerminal;

// Writes CP932 bytes straight into the cells of a row.
void poke(Screen& s, int row, int col, std::string_view bytes, Attr attr = kAttrNormal) {
  for (size_t i = 0; i < bytes.size() && col + static_cast<int>(i) < kCols; i++) {
    s.chars(row)[col + i] = static_cast<uint8_t>(bytes[i]);
    s.attrs(row)[col + i] = attr;
  }
}

std::string padded(std::string text) {
  text.resize(kCols, ' ');
  return text;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_user_charset(UserCharset::Utf8);
    s.cursor_shown = false;
  }
  // Bytes of the next present.
  size_t present() {
    uint64_t before = r.bytes_written();
    r.present(s);
    return static_cast<size_t>(r.bytes_written() - before);
  }
  // What the terminal shows matches the screen, as a fresh full repaint would show it.
  void expect_same_as_repaint(FakeTerminal& t) {
    FakeTerminal fresh(s.rows(), t.amb_);
    Renderer full(fresh);
    std::vector<Screen::Move> moves;
    moves.swap(s.moves);
    full.present(s);
    moves.swap(s.moves);
    for (int row = 0; row < s.rows(); row++) {
      SCOPED_TRACE(row);
      ASSERT_EQ(t.row_text(row), fresh.row_text(row));
      for (int c = 0; c < kCols; c++)
        ASSERT_EQ(t.grid[row][c].sgr, fresh.grid[row][c].sgr) << c;
    }
  }

  Screen s{25};
  FakeTerminal t{25};
  Renderer r{t};
};

TEST_F(RendererTest, FirstPresentClearsAndDrawsOnlyText) {
  poke(s, 0, 0, "status");
  poke(s, 24, 70, "bottom");
  present();
  ASSERT_EQ(t.writes.size(), 1u);
  const std::string& w = t.writes[0];
  EXPECT_EQ(w.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(w.substr(w.size() - 8), "\x1b[?2026l");
  EXPECT_NE(w.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(w.size(), 80u);  // blank rows cost nothing
  EXPECT_EQ(t.row_text(0), padded("status"));
  EXPECT_EQ(t.row_text(24), padded(std::string(70, ' ') + "bottom"));
  EXPECT_FALSE(t.in_update);
  EXPECT_TRUE(t.stray.empty());
}

TEST_F(RendererTest, UnchangedScreenWritesNothing) {
  poke(s, 3, 0, "some text");
  present();
  EXPECT_EQ(present(), 0u);
  EXPECT_EQ(t.writes.size(), 1u);
}

TEST_F(RendererTest, LostScreenIsRepaintedWhole) {
  poke(s, 3, 0, "some text");
  present();
  t.write("\x1b[2J");  // what the terminal showed is gone (the job was stopped meanwhile)
  t.lost = true;
  present();
  EXPECT_NE(t.writes.back().find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(t.row_text(3), padded("some text"));
  EXPECT_EQ(present(), 0u);
}

TEST_F(RendererTest, OneChangedCellIsOneShortPositionedRun) {
  poke(s, 3, 0, "some text");
  present();
  poke(s, 10, 40, "x");
  size_t n = present();
  EXPECT_EQ(t.writes.back(), "\x1b[?2026h\x1b[11;41Hx\x1b[?2026l");
  EXPECT_LE(n, 30u);
  EXPECT_EQ(t.row_text(10), padded(std::string(40, ' ') + "x"));
}

TEST_F(RendererTest, NearbyChangesShareOneRun) {
  present();
  poke(s, 5, 10, "a");
  poke(s, 5, 12, "b");
  present();
  // The unchanged blank between them is drawn again rather than jumped over.
  EXPECT_EQ(t.writes.back(), "\x1b[?2026h\x1b[6;11Ha b\x1b[?2026l");
}

TEST_F(RendererTest, MessageAreaScrollCostsAboutOneRow) {
  char line[96];
  auto fill = [&](int row, int n) {
    std::snprintf(line, sizeof line, "%02d: the quick brown fox jumps over the lazy dog %040d", n,
                  n);
    poke(s, row, 0, std::string_view(line, 79));
  };
  poke(s, 0, 0, "status bar", kAttrReverse | 6);
  for (int row = 1; row <= 23; row++)
    fill(row, row);
  poke(s, 24, 0, "bottom row");
  size_t full = present();

  // The viewer's one-row scroll: rows 3..24 (1-based) up to 2..23, then the new last row.
  s.move_rows(2, 1, 22);
  fill(23, 24);
  size_t step = present();
  const std::string& w = t.writes.back();
  EXPECT_NE(w.find("\x1b[2;24r\x1b[S"), std::string::npos);
  EXPECT_NE(w.find("\x1b[r"), std::string::npos);
  EXPECT_LT(step, 400u);
  EXPECT_TRUE(s.moves.empty());
  expect_same_as_repaint(t);
  std::printf("[ bytes    ] full repaint %zu, one scroll step %zu\n", full, step);
  RecordProperty("scroll_step_bytes", static_cast<int>(step));

  // And back down one row (the scroll towards the start of the message).
  s.move_rows(1, 2, 22);
  fill(1, 1);
  EXPECT_LT(present(), 400u);
  EXPECT_NE(t.writes.back().find("\x1b[2;24r\x1b[T"), std::string::npos);
  expect_same_as_repaint(t);
}

TEST_F(RendererTest, KanjiReachesTheTerminalInUtf8) {
  poke(s, 2, 4, "\x8a\xbf\x8e\x9a");  // 漢字
  present();
  EXPECT_NE(t.writes.back().find("漢字"), std::string::npos);
  EXPECT_EQ(t.grid[2][4].text, "漢");
  EXPECT_EQ(t.grid[2][6].text, "字");
}

TEST_F(RendererTest, AmbiguousWidthCharactersKeepTheColumns) {
  for (int amb : {1, 2}) {
    SCOPED_TRACE(amb);
    FakeTerminal term(25, amb);
    Renderer ren(term);
    Screen sc(25);
    poke(sc, 1, 0,
         "\x81\xa6X\x81"
         "dY\x87@Z");  // ※X‥Y①Z
    ren.present(sc);
    EXPECT_NE(term.writes.back().find("\x1b[2X※\x1b[3GX"), std::string::npos);
    EXPECT_EQ(term.grid[1][0].text, "※");
    EXPECT_EQ(term.grid[1][2].text, "X");
    EXPECT_EQ(term.grid[1][3].text, "‥");
    EXPECT_EQ(term.grid[1][5].text, "Y");
    EXPECT_EQ(term.grid[1][6].text, "①");
    EXPECT_EQ(term.grid[1][8].text, "Z");
    EXPECT_TRUE(term.stray.empty());
  }
}

TEST_F(RendererTest, ControlBytesInCellsNeverReachTheTerminal) {
  // A log's colour codes, a title change, a bell, NUL, DEL and the C1 CSI byte.
  using namespace std::string_view_literals;
  poke(s, 4, 0, "\x1b[31mred\x1b]0;owned\x07|\x00|\x7f|\x9b |\x80|\xa0|\xfd\xff|\r\n\t"sv);
  present();
  EXPECT_TRUE(t.stray.empty()) << t.stray[0];
  EXPECT_EQ(t.row_text(4), padded(".[31mred.]0;owned.|.|.|? |.|.|..|..."));
  for (const std::string& w : t.writes)
    EXPECT_EQ(w.find("\x1b]"), std::string::npos);
}

TEST_F(RendererTest, LoneAndStrayHalvesAreOneQuestionMark) {
  poke(s, 6, 78, "A\x88");         // a lone lead byte in column 80
  poke(s, 7, 0, "\x88 \x88\x9f");  // a lead before a blank; 0x88 0x9f is a pair
  poke(s, 8, 0, "\x85@");          // a pair CP932 does not map: the geta mark, two columns
  present();
  EXPECT_EQ(t.grid[6][79].text, "?");
  EXPECT_EQ(t.grid[6][78].text, "A");
  EXPECT_EQ(t.row_text(7).substr(0, 2), "? ");
  EXPECT_EQ(t.grid[7][2].text, "亜");
  EXPECT_EQ(t.grid[8][0].text, "〓");
  EXPECT_EQ(t.grid[8][2].text, " ");
  EXPECT_TRUE(t.stray.empty());
}

TEST_F(RendererTest, ReverseColourAttributes) {
  poke(s, 0, 0, "ab", kAttrReverse | 1);
  poke(s, 0, 2, "c");
  poke(s, 0, 3, "d", kAttrReverse | 7);
  present();
  EXPECT_EQ(t.grid[0][0].sgr, "0;30;41");
  EXPECT_EQ(t.grid[0][1].sgr, "0;30;41");
  EXPECT_EQ(t.grid[0][2].sgr, "");
  EXPECT_EQ(t.grid[0][3].sgr, "0;7");  // white: the terminal's own reverse, on any theme
  // A changed attribute alone redraws the cell.
  s.attrs(0)[2] = kAttrReverse | 4;
  present();
  EXPECT_EQ(t.grid[0][2].sgr, "0;30;44");
}

// A log's colours are drawn with the renderer's own codes, one complete SGR a change, and never
// spill past their cells.
TEST_F(RendererTest, LogColoursWithItsOwnCodes) {
  struct Case {
    const char* name;
    LogAttr attr;
    const char* sgr;
  };
  const Case cases[] = {
      {"red", 1 + 1, "0;31"},
      {"bright white on blue", static_cast<LogAttr>((15 + 1) | (4 + 1) << kLogBgShift), "0;97;44"},
      {"on bright black", static_cast<LogAttr>((8 + 1) << kLogBgShift), "0;100"},
      {"bold underline reverse", kLogBold | kLogUnderline | kLogReverse, "0;1;4;7"},
      {"bold green", static_cast<LogAttr>(kLogBold | (2 + 1)), "0;1;32"},
  };
  int row = 0;
  for (const Case& c : cases) {
    poke(s, row, 0, c.name, log_cell_attr(c.attr));
    poke(s, row, 30, "plain");
    row++;
  }
  present();
  row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.grid[row][0].sgr, c.sgr);
    EXPECT_EQ(t.grid[row][30].sgr, "");
    EXPECT_EQ(t.grid[row][29].sgr, "");
    row++;
  }
  EXPECT_TRUE(t.stray.empty());
  EXPECT_EQ(log_cell_attr(0), kAttrNormal);  // plain log text is plain text
}

// The line shown while the window is too small is broken to the window's width at its blanks,
// so that the size at its end always shows; on too few rows its last lines stand.
TEST(TerminalTooSmall, TheLineFitsTheWindowAndEndsWithTheSize) {
  set_user_charset(UserCharset::Utf8);
  struct Case {
    int rows, cols;
    const char* want;
  } cases[] = {
      {24, 80, "端末が小さすぎます: 80x25 以上に広げてください (いま 80x24)"},
      {20, 40, "端末が小さすぎます: 80x25\r\n以上に広げてください (いま 40x20)"},
      {20, 20, "端末が小さすぎます:\r\n80x25\r\n以上に広げてください\r\n(いま 20x20)"},
      {20, 30, "端末が小さすぎます: 80x25\r\n以上に広げてください\r\n(いま 30x20)"},
      {20, 10, "端末が小さ\r\n80x25\r\n以上に広げ\r\n(いま\r\n10x20)"},
      {2, 20, "以上に広げてください\r\n(いま 20x2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    EXPECT_EQ(terminal_too_small_text(c.rows, c.cols, 25), c.want);
  }
}

TEST_F(RendererTest, CursorStateAndPosition) {
  present();
  EXPECT_FALSE(t.cursor_visible);
  s.cursor_shown = true;
  s.row = 4;
  s.col = 80;  // a wrap pending: the cursor stands in the last column
  present();
  EXPECT_TRUE(t.cursor_visible);
  EXPECT_EQ(t.row, 4);
  EXPECT_EQ(t.col, 79);
  // Typing moves it along.
  poke(s, 4, 10, "k");
  s.col = 11;
  present();
  EXPECT_EQ(t.col, 11);
  EXPECT_EQ(present(), 0u);
}

TEST_F(RendererTest, InvalidateRepaintsEverything) {
  poke(s, 12, 0, "kept");
  present();
  t.grid[12][0].text = "#";  // the terminal lost its content (another program ran)
  r.invalidate();
  present();
  EXPECT_NE(t.writes.back().find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(t.row_text(12), padded("kept"));
}

// Random edits and row moves: after every present the terminal shows what a full repaint
// shows, and every row stays 80 columns, on both kinds of terminal.
TEST_F(RendererTest, RandomEditsMatchAFullRepaint) {
  const std::string pool[] = {"a",
                              "Z",
                              " ",
                              "\x8a\xbf",
                              "\x81\xa6",
                              "\x81"
                              "d",
                              "\x87@",
                              "\xb1",
                              "\x88",
                              "\x1b",
                              "\x07",
                              "\x85@",
                              "\x9f",
                              "\x40"};
  for (int amb : {1, 2}) {
    SCOPED_TRACE(amb);
    std::mt19937 rng(amb * 7919);
    FakeTerminal term(27, amb);
    Renderer ren(term);
    Screen sc(27);
    for (int step = 0; step < 200; step++) {
      int edits = rng() % 12;
      for (int e = 0; e < edits; e++) {
        int row = rng() % sc.rows(), col = rng() % kCols;
        uint8_t attr = rng() % 4 == 0 ? static_cast<uint8_t>(kAttrReverse | (1 + rng() % 7)) : 0;
        poke(sc, row, col, pool[rng() % std::size(pool)], attr);
      }
      if (rng() % 3 == 0) {
        int n = 1 + rng() % 24, src = rng() % 3, dst = rng() % 3;
        sc.move_rows(src, dst, n);
      }
      if (rng() % 40 == 0)
        ren.invalidate();
      sc.cursor_shown = rng() % 2;
      sc.row = rng() % sc.rows();
      sc.col = rng() % (kCols + 1);
      ren.present(sc);

      FakeTerminal fresh(27, amb);
      Renderer full(fresh);
      full.present(sc);
      for (int row = 0; row < sc.rows(); row++) {
        // Every character starts in its own column; a right half is covered or blank.
        for (int c = 0; c < kCols; c++) {
          const auto& cell = term.grid[row][c];
          if (sc.cell_class(row, c) == 2) {
            ASSERT_TRUE(cell.cont || cell.text == " ") << step << " " << row << " " << c;
          } else {
            ASSERT_FALSE(cell.cont) << step << " " << row << " " << c;
          }
        }
        ASSERT_EQ(term.row_text(row), fresh.row_text(row)) << "step " << step << " row " << row;
        for (int c = 0; c < kCols; c++)
          ASSERT_EQ(term.grid[row][c].sgr, fresh.grid[row][c].sgr) << step << " " << row;
      }
      ASSERT_TRUE(term.stray.empty()) << term.stray[0];
      ASSERT_FALSE(term.in_update);
      if (sc.cursor_shown) {
        ASSERT_EQ(term.row, sc.row);
        ASSERT_EQ(term.col, std::min(sc.col, kCols - 1));
      }
      ASSERT_EQ(term.cursor_visible, sc.cursor_shown);
    }
  }
}

// Runs `body` in a child process on a pseudo-terminal of its own (TERM xterm-256color) and gives
// back all it wrote there; `status` gets what `body` returned, -1 when the child did not exit.
std::string on_pty(const std::function<int()>& body, int& status) {
  status = -1;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0)
    return "";
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    _exit(body());
  }
  std::string out;
  char buf[512];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0)
      break;  // EIO once the child has gone
    out.append(buf, n);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  close(master);
  if (WIFEXITED(st))
    status = WEXITSTATUS(st);
  return out;
}

// The real terminal on a pseudo-terminal: raw mode and the screen modes come and go exactly.
TEST(PosixTerminalTest, EnterLeaveSuspendResume) {
  int status = -1;
  const std::string out = on_pty(
      [] {
        struct termios before, now;
        tcgetattr(0, &before);
        Terminal* t = posix_terminal();
        t->enter();
        tcgetattr(0, &now);
        int code = 0;
        if ((now.c_lflag & (ICANON | ECHO | ISIG)) || (now.c_oflag & OPOST))
          code |= 1;
        t->write("<frame>");
        t->suspend();
        tcgetattr(0, &now);
        if (now.c_lflag != before.c_lflag || now.c_oflag != before.c_oflag)
          code |= 4;
        t->resume();
        t->leave();
        t->leave();
        terminal_restore_async_safe();  // nothing left to restore
        tcgetattr(0, &now);
        if (now.c_lflag != before.c_lflag || now.c_oflag != before.c_oflag ||
            now.c_iflag != before.c_iflag)
          code |= 8;
        return code;
      },
      status);
  EXPECT_EQ(status, 0);
  const std::string enter =
      "\x1b[?1049h\x1b[?6l\x0f\x1b(B\x1b[4l\x1b[?1l\x1b>\x1b[?7l\x1b[?25l\x1b[?2004l"
      "\x1b[?1003h\x1b[?1006h";
  // The restore is what the hand-over wrote between the frame and the second enter.
  const size_t frame = out.find("<frame>");
  ASSERT_NE(frame, std::string::npos);
  const size_t frame_end = frame + 7, again = out.find(enter, frame_end);
  ASSERT_NE(again, std::string::npos);
  const std::string restore = out.substr(frame_end, again - frame_end);
  EXPECT_NE(restore.find("\x1b[?1003l"), std::string::npos);
  EXPECT_NE(restore.find("\x1b[?7h"), std::string::npos);
  EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);
  EXPECT_EQ(restore.find("\x1b"
                         "c"),
            std::string::npos);  // no full reset: the scrollback stays
  // Enter, the frame, the hand-over and back, and one restore for two leaves.
  EXPECT_EQ(out, enter + "<frame>" + restore + enter + restore);
}

// What a program run in between leaves on (here written by the stand-in for the child itself,
// on the same terminal) is set right when the terminal is taken back, and again at the end. The
// terminal that shows it is the fake one, which behaves as an xterm: its main screen gets back,
// with the cursor, the character sets and origin mode saved when the alternate screen came.
TEST(PosixTerminalTest, ModesLeftByAChildAreResetOnResumeAndAtTheEnd) {
  struct Case {
    const char* name;
    const char* left;  // what the child writes before it ends
  } cases[] = {
      {"insert mode", "\x1b[4h"},
      {"origin mode in a scroll region", "\x1b[5;10r\x1b[?6h"},
      {"application cursor keys", "\x1b[?1h"},
      {"application keypad", "\x1b="},
      {"line drawing in G0", "\x1b(0"},
      {"shifted out to line drawing in G1", "\x1b)0\x0e"},
      {"all of them, with mouse reports of its own",
       "\x1b[4h\x1b[?1h\x1b=\x1b(0\x1b)0\x0e\x1b[?1000h\x1b[?1002h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    const std::string out = on_pty(
        [&] {
          Terminal* t = posix_terminal();
          t->enter();
          t->suspend();
          t->write(c.left);
          t->resume();
          t->write("<back>");
          t->leave();
          return 0;
        },
        status);
    ASSERT_EQ(status, 0);
    size_t back = out.find("<back>");
    ASSERT_NE(back, std::string::npos);

    FakeTerminal term(25);
    term.write(out.substr(0, back));
    EXPECT_TRUE(term.alternate);
    EXPECT_EQ(term.drawing_modes(), "") << "when the terminal is taken back";
    // A row addressed is that row of the screen, and letters are letters.
    term.write("\x1b[3;1Hqx");
    EXPECT_EQ(term.row_text(2).substr(0, 2), "qx");

    term.write(out.substr(back + 6));
    EXPECT_FALSE(term.alternate);
    // Origin mode may come back with the saved cursor; resetting it on the main screen would
    // move the cursor home, over the user's own lines. Rows are still the screen's: the scroll
    // region is the whole screen.
    std::string modes = term.drawing_modes();
    EXPECT_TRUE(modes == "" || modes == "origin") << modes;
    for (int m : {1000, 1002, 1003, 1006})
      EXPECT_FALSE(term.dec_on(m)) << m;
    EXPECT_TRUE(term.dec_on(7));
    EXPECT_TRUE(term.cursor_visible);
    EXPECT_TRUE(term.stray.empty()) << term.stray[0];
  }
}

// A signal that ends the reader while a child had the terminal: the child, killed before it
// could clean up, left raw mode, its own alternate screen and some modes; the restore sets them
// right and leaves the cursor where the child's screen had it.
TEST(PosixTerminalTest, RestoreAfterAChildPutsItsLeftoversRight) {
  int status = -1;
  const std::string out = on_pty(
      [] {
        struct termios before, raw;
        tcgetattr(0, &before);
        Terminal* t = posix_terminal();
        t->enter();
        t->suspend();
        raw = before;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
        t->write("\x1b[?1049h\x1b[?1000h\x1b[4h\x1b=\x1b[?1h\x1b(0<child>");
        terminal_restore_async_safe();
        struct termios now;
        tcgetattr(0, &now);
        return now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag ? 0 : 1;
      },
      status);
  EXPECT_EQ(status, 0) << "the line discipline is not back";
  FakeTerminal term(25);
  term.write(out);
  EXPECT_FALSE(term.alternate);
  EXPECT_EQ(term.drawing_modes(), "");
  EXPECT_FALSE(term.dec_on(1000));
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_TRUE(term.stray.empty()) << term.stray[0];
}

}  // namespace
}  // namespace pamu
