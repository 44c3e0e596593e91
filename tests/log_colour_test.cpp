// The host's colours in a log: the rows of a message show their text in the colours its
// sequences ask for, and nothing of any other sequence; the status bar, the counts and every
// other row stay as they were; LOG_COLOUR=0 shows every byte as today.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/elements.h"
#include "core/find.h"
#include "log/reader.h"
#include "platform/sgr.h"
#include "session/state.h"
#include "support/log_files.h"
#include "support/log_text.h"
#include "support/test_console.h"

using namespace pamu;
using test::row_bytes;
using test::row_text;
using test::sj;

namespace {

constexpr Attr red = kAttrLog | (1 + 1);
constexpr Attr bold_green = kAttrLog | kLogBold | (2 + 1);

struct LogColourTest : ::testing::Test {
  test::ScriptedInput in;
  test::LogFiles files;
  void SetUp() override {
    test::fresh_session(in, 25);
    clockflg = 0;
    locate(0, 0);
    menu("log");
  }
  void TearDown() override { test::LogFiles::close(); }
  // The log of one board message with `body`, its first message shown.
  void show(const std::string& body) {
    files.index(test::session_log(test::board_message(1, body)));
    rcount = 0;
    file_seek(1, 1);
    mesread(0, 0);
    rcount++;
  }
  // The attributes of row r's first n cells.
  static std::vector<int> attrs(int r, int n) {
    std::vector<int> out;
    for (int c = 1; c <= n; c++)
      out.push_back(test::cell_attr(r, c));
    return out;
  }
};

TEST_F(LogColourTest, ColouredRowsShowTheirTextInTheirColours) {
  const std::string line = "\x1b[31m" + sj("赤") + "\x1b[1;32mgr\x1b[0m ok\x1b[m";
  show(line + "\r\nplain\r\n");
  // Row 4 shows the first body line: no placeholder, the text shorter than its bytes.
  EXPECT_EQ(row_text(4), "赤gr ok");
  EXPECT_EQ(attrs(4, 8), (std::vector<int>{red, red, bold_green, bold_green, 0, 0, 0, 0}));
  EXPECT_EQ(row_text(5), "plain");
  EXPECT_EQ(attrs(5, 5), (std::vector<int>(5, 0)));
  // The counts are those of the log's bytes, as with no colour.
  EXPECT_EQ(row_bytes(1).substr(49, 6), "  2L ,");
  EXPECT_EQ(std::string(buff[3]), line);  // the row keeps the log's bytes for quote and cut
  for (int c = 1; c <= kCols; c++)
    EXPECT_EQ(test::cell_attr(1, c) & kAttrLog, 0) << c;  // the status bar is untouched
  EXPECT_EQ(screen().attr, kAttrNormal);
}

TEST_F(LogColourTest, OtherSequencesChangeNothingElseOnTheScreen) {
  show(
      "a\x1b[2J\x1b[H\x1b]0;title\x07"
      "b\x1b[10;10Hc\x1b[?25h\r\nnext\x1b[K line\r\n");
  EXPECT_EQ(row_text(1).substr(0, 22), " PAMU v1.08 by Sorakin");
  EXPECT_EQ(row_text(2).substr(0, 10), "Message  #");
  EXPECT_EQ(row_text(4), "abc");
  EXPECT_EQ(row_text(5), "next line");
  EXPECT_EQ(row_text(10), "");
  EXPECT_EQ(screen().cursor_shown, true);  // as the fresh session left it: untouched
}

// The reader cuts a line of more than 79 bytes into rows wherever the byte count falls, also
// inside a sequence: the sequence shows nothing on either side of the cut, and its colour is
// that of the row where it ends.
TEST_F(LogColourTest, ASequenceSplitAcrossTheCutOfALongLine) {
  const std::string line = std::string(76, 'a') + "\x1b[31mred" + std::string(10, 'b');
  show(line + "\r\n");
  EXPECT_EQ(std::string(buff[3]), line.substr(0, 79));  // ends in "\e[3"
  EXPECT_EQ(row_text(4), std::string(76, 'a'));
  EXPECT_EQ(row_text(5), "red" + std::string(10, 'b'));
  EXPECT_EQ(test::cell_attr(5, 1), red);
  EXPECT_EQ(test::cell_attr(5, 13), red);
  EXPECT_EQ(test::cell_attr(5, 14), kAttrNormal);  // a colour ends with its row's text
  // The continuation row drawn alone, as a scroll draws it, reads the same.
  locate(5, 0);
  std_out("\x1b[0K");
  disp(4);
  EXPECT_EQ(row_text(5), "red" + std::string(10, 'b'));
  EXPECT_EQ(test::cell_attr(5, 1), red);
}

// Attributes end with each row: a colour asked for on one row of a long line does not go on in
// the row its line continues in.
TEST_F(LogColourTest, AColourEndsWithItsRow) {
  show("\x1b[31m" + std::string(100, 'a') + "\r\n");
  EXPECT_EQ(row_text(4), std::string(74, 'a'));
  EXPECT_EQ(test::cell_attr(4, 1), red);
  EXPECT_EQ(test::cell_attr(4, 74), red);
  EXPECT_EQ(row_text(5), std::string(26, 'a'));
  EXPECT_EQ(test::cell_attr(5, 1), kAttrNormal);
}

TEST_F(LogColourTest, TruncatedSequencesAtTheRowsEndShowNothing) {
  show("end\x1b[3\r\ntitle\x1b]0;never ended\r\nz\x1b\r\n");
  EXPECT_EQ(row_text(4), "end");
  EXPECT_EQ(row_text(5), "title");
  EXPECT_EQ(row_text(6), "z");
  EXPECT_EQ(test::cell_attr(7, 1), kAttrNormal);  // the next row starts afresh
}

TEST_F(LogColourTest, WithLogColourOffEveryByteShowsAsToday) {
  log_col = 0;
  const std::string line = "\x1b[31mred\x1b[m";
  show(line + "\r\n");
  EXPECT_EQ(row_bytes(4).substr(0, line.size()), line);  // the placeholders' bytes
  for (int c = 1; c <= static_cast<int>(line.size()); c++)
    EXPECT_EQ(test::cell_attr(4, c), kAttrNormal);
}

// A row drawn over an older, longer text leaves no trace of it: the cells of the row's bytes
// are blank past its shown text, so that every way of drawing rows shows the same.
TEST_F(LogColourTest, AColouredRowCoversTheCellsOfItsBytes) {
  show("\x1b[31mab\x1b[m\r\n");
  locate(4, 0);
  direct_out("xxxxxxxxxxxxxxxx");
  locate(4, 0);
  disp(3);
  EXPECT_EQ(row_text(4), "ab" + std::string(8, ' ') + std::string(6, 'x'));  // its 10 bytes
  EXPECT_EQ(screen().col, 10);
}

// "/" finds a word with a sequence inside it, and marks it on the characters shown: the marks
// cover what shows of the word, the colour stays on the rest of the row. With LOG_COLOUR=0 the
// word is not there, as its bytes are not.
TEST_F(LogColourTest, SlashFindsAWordWithASequenceInside) {
  const std::string body = "a\x1b[31m" + sj("赤") + "\x1b[1m" + sj("い字") + "\x1b[m b\r\n";
  files.index(test::session_log(test::board_message(1, "x\r\n") + test::board_message(2, body)));
  rcount = 0;
  find_reset();
  find_text(sj("赤い字").c_str());
  EXPECT_EQ(rcount, 2);
  EXPECT_EQ(test::marked_row(4), "a[赤い字] b");
  EXPECT_EQ(test::cell_attr(4, 1), kAttrNormal);
  EXPECT_EQ(test::cell_attr(4, 8), kAttrNormal);

  find_reset();
  log_col = 0;
  message_jump(1);
  find_text(sj("赤い字").c_str());
  EXPECT_EQ(rcount, 1);  // not found: the view stays
}

}  // namespace
