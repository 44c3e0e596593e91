// The console: what byte strings on standard output and direct output leave in the cells.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::cell_attr;
using pamu::test::row_bytes;
using pamu::test::row_text;
using pamu::test::sj;

namespace {

struct ConsoleTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override { test::fresh_session(in); }
};

struct InterpCase {
  const char* name;
  std::string bytes;     // written with standard output on a blank screen
  int row;               // row to look at (1-based)
  std::string text;      // its text (UTF-8, trailing blanks cut)
  int cur_row, cur_col;  // cursor afterwards, 1-based (0: not checked)
};

TEST_F(ConsoleTest, StandardOutputTable) {
  const InterpCase cases[] = {
      {"plain text", "abc", 1, "abc", 1, 4},
      {"cursor position", "\x1b[3;5Hxy", 3, "    xy", 3, 7},
      {"zero addresses the first row and column", "\x1b[0;0Hz", 1, "z", 1, 2},
      {"line end goes to column 1 of the next row", "ab\ncd", 2, "cd", 2, 3},
      {"carriage return", "abc\rX", 1, "Xbc", 1, 2},
      {"clear screen homes the cursor", "abc\x1b[2Jq", 1, "q", 1, 2},
      {"clear to end of line", "abcdef\x1b[1;3H\x1b[0K", 1, "ab", 1, 3},
      {"clear to end of screen", "aaa\nbbb\nccc\x1b[2;2H\x1b[0J", 2, "b", 2, 2},
      {"clear to end of screen leaves rows above", "aaa\nbbb\x1b[2;1H\x1b[0J", 1, "aaa", 2, 1},
      {"save and restore cursor", "\x1b[5;5H\x1b[s\x1b[1;1Hx\x1b[uy", 5, "    y", 5, 6},
      {"unknown sequences are swallowed", "a\x1b[?25lb\x1b[99zc\x1b(Bd\x1b=e", 1, "abcde", 1, 6},
      {"cursor and function-key line switches print nothing", "\x1b[>5h\x1b[>1ha\x1b[>5l\x1b[>1l",
       1, "a", 1, 2},
      {"text past column 80 wraps", std::string(80, 'x') + "y", 2, "y", 2, 2},
      {"double-width character", sj("漢字"), 1, "漢字", 1, 5},
      {"double-width character never starts in column 80", std::string(79, '.') + sj("漢"), 2, "漢",
       2, 3},
      {"tab goes to the next stop", "a\tb", 1, "a       b", 1, 10},
      {"half-width katakana is one column", "\xb1\xb2", 1, "ｱｲ", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    std_out(c.bytes);
    EXPECT_EQ(row_text(c.row), c.text);
    if (c.cur_row) {
      EXPECT_EQ(screen().row + 1, c.cur_row);
      EXPECT_EQ(screen().col + 1, c.cur_col);
    }
  }
}

TEST_F(ConsoleTest, LineEndOnTheLastRowScrollsTheScreen) {
  std_out("top\n");
  locate(25, 0);
  std_out("bottom\n");
  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(row_text(24), "bottom");
  EXPECT_EQ(screen().row, 24);
}

TEST_F(ConsoleTest, CursorStateSwitches) {
  std_out("\x1b[>5h\x1b[>1h");
  EXPECT_FALSE(screen().cursor_shown);
  EXPECT_FALSE(screen().fnkey_line);
  std_out("\x1b[>5l\x1b[>1l");
  EXPECT_TRUE(screen().cursor_shown);
  EXPECT_TRUE(screen().fnkey_line);
}

TEST_F(ConsoleTest, AttributesGoIntoTheAttributePlane) {
  std_out("\x1b[7;36mAB\x1b[mC\x1b[47mD\x1b[m");
  EXPECT_EQ(cell_attr(1, 1), kAttrReverse | 6);
  EXPECT_EQ(cell_attr(1, 2), kAttrReverse | 6);
  EXPECT_EQ(cell_attr(1, 3), kAttrNormal);
  EXPECT_EQ(cell_attr(1, 4), kAttrReverse | 7);
  // Save and restore bring the attribute back too.
  std_out("\x1b[7;31m\x1b[s\x1b[m\x1b[uE");
  EXPECT_EQ(cell_attr(1, 5), kAttrReverse | 1);
}

TEST_F(ConsoleTest, DirectOutputObeysNoSequence) {
  locate(3, 0);
  direct_out("a\x1b[2Jb");
  EXPECT_EQ(row_bytes(3).substr(0, 6), "a\x1b[2Jb");
  // CR goes to column 1, LF one row down in the same column, BS one column back.
  locate(5, 10);
  direct_out("xy\nz\rw\bv");
  EXPECT_EQ(row_text(5), "         xy");
  EXPECT_EQ(row_text(6), "v          z");
}

TEST_F(ConsoleTest, OverwritingHalfOfAWideCharacterBlanksTheOtherHalf) {
  std_out(sj("漢字"));
  locate(1, 2);
  std_out("x");  // the trail half of 漢
  EXPECT_EQ(row_bytes(1).substr(0, 4), std::string(" x") + sj("字"));
  locate(1, 3);
  std_out("y");  // the lead half of 字
  EXPECT_EQ(row_bytes(1).substr(0, 4), " xy ");
}

TEST_F(ConsoleTest, LoneLeadByteStaysInItsCell) {
  std::string row(79, 'a');
  row += "\x88";  // a 79-byte row may end inside a character
  locate(4, 0);
  direct_out(row.substr(1));
  EXPECT_EQ(row_bytes(4).substr(78, 1), "\x88");
  std_out("\x88Z");  // a lead byte whose next byte cannot be a trail byte
  EXPECT_EQ(row_bytes(5).substr(0, 2), "\x88Z");
}

TEST_F(ConsoleTest, ScreenSaveBringsBackBothPlanes) {
  std_out("\x1b[7;33mstatus\x1b[m");
  locate(25, 0);
  std_out(sj("最下行"));
  t_vram(1);
  std_out("\x1b[2J\x1b[47mjunk");
  locate(25, 70);
  std_out("junk");
  t_vram(0);
  EXPECT_EQ(row_text(1), "status");
  EXPECT_EQ(cell_attr(1, 1), kAttrReverse | 3);
  EXPECT_EQ(row_text(25), "最下行");
}

TEST_F(ConsoleTest, RowMovesAreRecordedForTheRenderer) {
  locate(2, 0);
  std_out("two");
  locate(3, 0);
  std_out("three");
  screen().moves.clear();
  screen().move_rows(1, 2, 2);
  EXPECT_EQ(row_text(3), "two");
  EXPECT_EQ(row_text(4), "three");
  ASSERT_EQ(screen().moves.size(), 1u);
  EXPECT_EQ(screen().moves[0].n, 2);
}

// The status bar.
struct BarCase {
  const char* name;
  int clock, quick, mouse, prt;
  std::string expect;  // the whole row as UTF-8
};

TEST_F(ConsoleTest, StatusBarTemplates) {
  std::string fields = "[              ,   0L ,     0B ,    0/    0 ]";
  fields.replace(2, 10, "KT0101.LOG");
  const BarCase cases[] = {
      {"clock on", 1, 0, 0, 0, " PAMU v1.08 by Sorakin          " + fields + "   "},
      {"clock off", 0, 0, 0, 0, " PAMU v1.08 by Sorakin ‥‥‥‥ " + fields + "   "},
      {"all marks", 1, 1, 1, 1, " PAMU v1.08 by Sorakin          " + fields + "QMP"},
      {"mouse only", 1, 0, 1, 0, " PAMU v1.08 by Sorakin          " + fields + " M "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = c.clock;
    quick_e = c.quick;
    mouseflg = c.mouse;
    print.prt_flg = c.prt;
    tcol = 6;
    mcol = 3;
    locate(0, 0);
    menu("KT0101.LOG");
    std::string t = row_text(1);
    std::string e = c.expect;
    while (!e.empty() && e.back() == ' ')
      e.pop_back();
    EXPECT_EQ(t, e);
    EXPECT_EQ(cell_attr(1, 1), kAttrReverse | 6);
    EXPECT_EQ(cell_attr(1, 40), kAttrReverse | 6);
    EXPECT_EQ(cell_attr(1, 77), kAttrReverse | 6);
    EXPECT_EQ(cell_attr(1, 78), c.quick ? (kAttrReverse | 3) : (kAttrReverse | 6));
    EXPECT_EQ(cell_attr(1, 80), c.prt ? (kAttrReverse | 3) : (kAttrReverse | 6));
  }
}

// A notice takes exactly the clock's ten columns, whatever its text: the bar on both sides of
// it stays, and the cursor comes back where it was.
TEST_F(ConsoleTest, BarNoticeFitsItsTenColumns) {
  const struct {
    const char* name;
    std::string text, field;  // UTF-8
  } cases[] = {
      {"ten columns", " 以降なし ", " 以降なし "},
      {"shorter: padded", "3/17", "3/17      "},
      {"longer: cut with the mark", "1234567/7654321", "1234567/…"},
      {"a double-width character that would not fit whole", "12345678先頭", "12345678…"},
      {"an escape sequence is text: it stays in its cells", "a\x1b[2Jb", "a\x1b[2Jb    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = 0;
    locate(0, 0);
    menu("KT0101.LOG");
    const std::string before = row_bytes(1);
    locate(5, 7);
    bar_notice(sj(c.text));
    EXPECT_EQ(test::utf8(row_bytes(1).substr(22, 10)), c.field);
    EXPECT_EQ(row_bytes(1).substr(0, 22), before.substr(0, 22));
    EXPECT_EQ(row_bytes(1).substr(32), before.substr(32));
    EXPECT_EQ(screen().row, 4);
    EXPECT_EQ(screen().col, 6);
    bar_notice_end();
    EXPECT_EQ(row_bytes(1), before);
  }
}

TEST_F(ConsoleTest, StatusBarWithBlankNameLeavesTheFieldBlank) {
  std_out("\x1b[2J");
  menu("             ");
  EXPECT_EQ(row_bytes(1).substr(33, 14), std::string(14, ' '));
  EXPECT_EQ(row_bytes(1).substr(32, 1), "[");
  EXPECT_EQ(row_bytes(1).substr(47, 1), ",");
}

TEST_F(ConsoleTest, BoxLeavesTextBesideItAlone) {
  locate(12, 0);
  std_out(std::string(80, '#'));
  put_window(31, 12, "\x8f\xe3\x8f\x91\x82\xab\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81H");
  EXPECT_EQ(row_text(12), std::string(30, '#') + "+------------------+" + std::string(30, '#'));
  EXPECT_EQ(row_text(13), std::string(30, ' ') + "| 上書きしますか？ |");
  EXPECT_EQ(row_text(14), std::string(30, ' ') + "|                  |");
  EXPECT_EQ(row_text(15), std::string(30, ' ') + "+------------------+");
}

TEST_F(ConsoleTest, RedrawBelowRow25) {
  // A 25-row screen has no such rows.
  btm = 40;
  pr();
  EXPECT_EQ(screen().row + 1, 24);
  // With five extra rows and a 30-line message shown from its first line, lines 25 to 28 go to
  // rows 26 to 29.
  test::fresh_session(in, 30);
  for (int k = 1; k <= 30; k++)
    std::snprintf(buff[k], kBuffCols, "line %d", k);
  top = 1;
  btm = 31;
  pr();
  EXPECT_EQ(row_text(25), "");
  EXPECT_EQ(row_text(26), "line 25");
  EXPECT_EQ(row_text(29), "line 28");
  EXPECT_EQ(screen().row + 1, 29);
}

TEST_F(ConsoleTest, RedrawBelowRow25ShowsNoLineOfAnEarlierMessage) {
  test::fresh_session(in, 30);
  for (int k = 1; k <= 40; k++)
    std::snprintf(buff[k], kBuffCols, "old %d", k);
  // The shown message has 25 lines; buff still holds an earlier, longer message past them.
  for (int k = 1; k <= 25; k++)
    std::snprintf(buff[k], kBuffCols, "new %d", k);
  top = 1;
  btm = 26;
  pr();
  EXPECT_EQ(row_text(26), "new 25");
  EXPECT_EQ(row_text(27), "");
}

// A fatal error's message stands where its place says, over the screen or on a cleared one,
// with the file name shown as text; the banner follows it, and the program ends with status 1.
TEST_F(ConsoleTest, FatalMessageInItsPlace) {
  struct Case {
    const char* name;
    Clear how;
    int row;
    int at;     // row of the message
    int kept;   // rows 1 to this keep what was shown
    bool over;  // and so do all rows but those of the message and the banner
  } cases[] = {
      {"on a cleared screen", Clear::Screen, -1, 1, 0, false},
      {"on a cleared screen from row 22", Clear::Screen, 22, 22, 0, false},
      {"from row 2 down", Clear::Below, 2, 2, 1, false},
      {"at the cursor", Clear::None, -1, 10, 9, true},
  };
  const std::string xs(79, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    for (int r = 1; r <= 25; r++) {
      locate(r, 0);
      std_out(xs);
    }
    locate(10, 0);
    try {
      fatal("file %s gone\n", "a\x1b[2Jb", c.how, c.row);
      ADD_FAILURE() << "fatal returned";
    } catch (const test::ExitCalled& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(row_bytes(c.at).substr(0, 16), "file a\x1b[2Jb gone");
    EXPECT_EQ(row_text(c.at + 2).rfind("ＫＴＢＢＳ", 0), 0u);
    for (int r = 1; r <= 25; r++) {
      if (r == c.at || r == c.at + 2)
        continue;
      bool kept = r <= c.kept || c.over;
      EXPECT_EQ(row_text(r), kept ? xs : "") << "row " << r;
    }
    EXPECT_TRUE(screen().cursor_shown);
  }
}

TEST_F(ConsoleTest, FatalMessageOfSeveralPieces) {
  try {
    fatal([] {
      std_out("one, ");
      show_name("\x1b[7m");
      std_out(" two\n");
    });
  } catch (const test::ExitCalled&) {
  }
  EXPECT_EQ(row_bytes(1).substr(0, 13), "one, \x1b[7m two");
}

}  // namespace
