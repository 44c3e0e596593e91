// Text from outside the program on the screen: log lines, file names and settings are shown as
// text, names in CP932, and the status bar's fields keep their columns for any value.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/elements.h"
#include "log/logcut.h"
#include "log/reader.h"
#include "platform/charset.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/log_files.h"
#include "support/test_console.h"
#include "support/text_file_open.h"

using namespace pamu;
using pamu::test::row_bytes;
using pamu::test::row_text;
using pamu::test::sj;

namespace {

// Each test starts from a fresh session with UTF-8 as the user's character set. The input is a
// member so that the table tests can call fresh_session again for each case and keep one case's
// screen out of the next.
struct ShownTextTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override {
    test::fresh_session(in);
    set_user_charset(UserCharset::Utf8);
  }
};

// text_out must give each byte a cell of its own and act on none of them. A carriage return or a
// clear-screen sequence takes up columns just as letters do.
TEST_F(ShownTextTest, OutsideTextGoesIntoCellsAsItIs) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"clear screen and home", "ab\x1b[H\x1b[2Jcd"},
      {"cursor shown, attribute changed", "\x1b[>5l\x1b[7;31mx\x1b[m"},
      {"a broken sequence swallows nothing", "\x1b[12\x01z"},
      {"carriage return, line feed, backspace, tab", "ab\rc\nd\be\tf"},
      {"double-width text around control bytes", sj("漢") + "\x1b" + sj("字")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    // std_out does act on sequences, so this puts a reversed word on row 1. It is the witness: if
    // the text's home and clear were carried out, "bar" would be gone.
    std_out("\x1b[7;32mbar\x1b[m");
    locate(3, 0);
    text_out(c.bytes);
    EXPECT_EQ(row_bytes(3).substr(0, c.bytes.size()), c.bytes);
    EXPECT_EQ(row_text(1), "bar");
    // locate and row_bytes count rows from 1 but screen().row counts from 0, so row 3 is 2 here.
    // The line feed in one case must not have moved it.
    EXPECT_EQ(screen().row, 2);
    EXPECT_EQ(screen().col, static_cast<int>(c.bytes.size()));
    EXPECT_TRUE(screen().cursor_shown == true);  // as fresh_session left it
    EXPECT_EQ(screen().attr, kAttrNormal);
  }
}

TEST_F(ShownTextTest, NameInCP932) {
  struct Case {
    const char* name;
    std::string fs_name;
    std::string shown;
  };
  // A character without a CP932 form becomes one question mark however many bytes it had: the four
  // bytes of the emoji give a single "?". A byte that is not valid UTF-8 gives one too.
  const Case cases[] = {
      {"ASCII", "KT0101.LOG", "KT0101.LOG"},
      {"UTF-8 Japanese", "ログ.LOG", sj("ログ.LOG")},
      {"no CP932 form", "a\xf0\x9f\x98\x80.log", "a?.log"},
      {"broken UTF-8", "a\xff.log", "a?.log"},
      {"control bytes stay, to be shown as placeholders", "a\x1b[2J.log", "a\x1b[2J.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_text(c.fs_name), c.shown);
  }
}

TEST_F(ShownTextTest, FitColumns) {
  const std::string mark = sj("…");
  struct Case {
    const char* name;
    std::string text;
    int cols;
    std::string want;
  };
  // Columns equal bytes in CP932, and the mark takes two. A cut to 12 therefore keeps 10 bytes of
  // text. In the straddling case 8 leaves 6 for text, but the sixth would be half of a
  // double-width character, so the result is 5 + 2 = 7 columns, one short of the limit.
  const Case cases[] = {
      {"fits", "KT0101.LOG", 12, "KT0101.LOG"},
      {"exactly fits", "KT0101.LOGGG", 12, "KT0101.LOGGG"},
      {"cut", "KT0101_board.log", 12, "KT0101_boa" + mark},
      {"cut before a double-width character that would straddle", "KT010" + sj("ログ"), 8,
       "KT010" + mark},
      {"double-width characters", sj("ログファイル"), 8, sj("ログフ") + mark},
      {"no room for the mark", "abc", 1, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = fit_columns(c.text, c.cols);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(static_cast<int>(got.size()), c.cols);
  }
}

TEST_F(ShownTextTest, FitNumber) {
  struct Case {
    long long v;
    int width;
    const char* want;
  };
  // The number is set to the right, and when it is too wide the first unit that fits is used.
  // 6000000 fits five columns as 6000k, while 12345678 would need six as 12345k and so becomes
  // 12M. Digits are cut off, not rounded: 150999 gives 150k. If no unit fits, the result is "*".
  const Case cases[] = {
      {0, 3, "  0"},          {296, 3, "296"},          {99999, 5, "99999"},
      {100000, 5, " 100k"},   {150000, 5, " 150k"},     {150999, 5, " 150k"},
      {6000000, 5, "6000k"},  {12345678, 5, "  12M"},   {999999, 6, "999999"},
      {1234567, 6, " 1234k"}, {2147483647, 5, "2147M"}, {9000000000000000LL, 5, "9000T"},
      {1000, 3, " 1k"},       {12345, 1, "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(fit_number(c.v, c.width), c.want);
  }
}

TEST_F(ShownTextTest, MessageWithAName) {
  // The format is already CP932 while the name is still in UTF-8, so only the name is converted.
  // The newline of the format moves the cursor down, but the clear sequence inside the name has to
  // land in the row as text.
  std_out_with_name(sj("ログファイル %s が開けにゃい;_;\n").c_str(), "ログ\x1b[2J.LOG");
  std::string want = sj("ログファイル ログ") + "\x1b[2J" + sj(".LOG が開けにゃい;_;");
  EXPECT_EQ(row_bytes(1).substr(0, want.size()), want);
  EXPECT_EQ(screen().row, 1);
}

// The whole status bar row as bytes, with the name field and the counters filled in.
std::string bar_with(const char* name) {
  locate(0, 0);
  menu(name);
  return row_bytes(1);
}

TEST_F(ShownTextTest, StatusBarNameField) {
  const std::string mark = sj("…");
  struct Case {
    const char* name;
    std::string fs_name;
    std::string field;  // columns 35 to 46
  };
  // The field is 12 columns, padded with blanks or cut with the mark. The Japanese name keeps five
  // characters, 10 bytes, and the two-byte mark fills the rest. The escape name is 11 bytes and
  // gets one blank.
  const Case cases[] = {
      {"DOS name", "KT0101.LOG", "KT0101.LOG  "},
      {"UTF-8 name in CP932", "ログ.LOG", sj("ログ.LOG") + "    "},
      {"long name cut with a mark", "kt-2026-12-20-evening.log", "kt-2026-12" + mark},
      {"long Japanese name cut at a character", "ログファイル一覧.LOG", sj("ログファイ") + mark},
      {"escape sequences stay text", "\x1b[2J\x1b[H.log", "\x1b[2J\x1b[H.log "},
      {"title screen blanks", "             ", "            "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    std::string bar = bar_with(c.fs_name.c_str());
    // substr counts from 0, so 34 is column 35. The checks after this one look at the neighbours
    // of the field, which a name of the wrong width would overwrite or shift.
    EXPECT_EQ(bar.substr(34, 12), c.field);
    EXPECT_EQ(bar.substr(32, 1), "[");
    EXPECT_EQ(bar.substr(46, 2), " ,");
    EXPECT_EQ(bar.substr(49, 4), "  0L");
    EXPECT_EQ(test::cell_attr(1, 46), kAttrReverse | 7);
    EXPECT_EQ(screen().attr, kAttrNormal);
  }
}

TEST_F(ShownTextTest, StatusBarCountsKeepTheirColumns) {
  struct Case {
    long long lines, bytes, shown, total;
    const char* fields;  // columns 50 to 77
  };
  // The widths are 3 for lines, 6 for bytes and 5 for each counter, with L and B after the number.
  // So 1234567 bytes read " 1234k" and then B. 3000000000 does not fit in 32 bits, hence the long
  // long fields.
  const Case cases[] = {
      {0, 0, 0, 0, "  0L ,     0B ,    0/    0 ]"},
      {296, 999999, 2, 99999, "296L ,999999B ,    2/99999 ]"},
      {12, 1234567, 2, 150000, " 12L , 1234kB ,    2/ 150k ]"},
      {1, 3000000000LL, 123456, 6000000, "  1L , 3000MB , 123k/6000k ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    test::fresh_session(in);
    // The bar is drawn first, because bar_size and bar_counter then fill in their own fields on
    // it. The last check shows that they leave the name field alone.
    bar_with("KT0101.LOG");
    bar_size(c.lines, c.bytes);
    bar_counter(c.shown, c.total);
    EXPECT_EQ(row_bytes(1).substr(49, 28), c.fields);
    EXPECT_EQ(row_bytes(1).substr(34, 14), "KT0101.LOG   ,");
  }
}

// A log line with escapes in it looks the same whichever way a message row is drawn.
TEST_F(ShownTextTest, BothWaysOfDrawingARowShowTheSame) {
  // The second copy is drawn on row 27, so this session is set up with 30.
  test::fresh_session(in, 30);
  std::strcpy(buff[1], "a\x1b[H\x1b[2Jb\x1b[>5lc\rd\x1b[7;31me");
  std_out("\x1b[7;37mstatus\x1b[m");
  locate(2, 0);
  disp(1);
  locate(27, 0);
  disp2(1);
  EXPECT_EQ(row_bytes(2), row_bytes(27));
  EXPECT_EQ(row_text(1), "status");
  // Cell 20 lies inside the text's own 7;31 sequence, which must appear as plain cells and not
  // switch on reverse.
  EXPECT_EQ(test::cell_attr(27, 20), kAttrNormal);
}

TEST_F(ShownTextTest, MessageThatIsOnlyAHeaderHasNoLines) {
  struct Case {
    const char* name;
    std::string log;
  };
  // In the first log the next header comes straight after the first one, and in the second the log
  // ends there. Both ways of ending a message must give zero lines.
  const Case cases[] = {
      {"board header followed by another header",
       "Message  #   1          ID01 one\r\nMessage  #   2          ID02 two\r\nx\r\n"},
      {"mail header at the end of the log", "Private Message   From : ID03     x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles files;
    test::fresh_session(in);
    files.index(c.log);
    rcount = 0;
    file_seek(1, 1);
    mesread(0, 0);
    EXPECT_EQ(btm, 2);  // the header row alone
    EXPECT_EQ(row_bytes(1).substr(49, 4), "  0L");
    // The log is closed within the loop, before this case's LogFiles object goes out of scope and
    // the next case opens its own.
    test::LogFiles::close();
  }
}

TEST_F(ShownTextTest, TheMessageFileThatCannotBeWrittenIsNamedAsText) {
  test::LogFiles files;
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before the next line opens it for reading.
  std::ofstream(files.dir() + "/log", std::ios::binary)
      << "Message  #   1          ID01 one\r\nline2\r\nbody\r\n";
  log = TextFile::open(files.dir() + "/log", "r").release();
  // On Linux /dev/full can be opened, but writes to it fail as if the disk were full. This brings
  // logcut to its write error without filling anything; systems without the device skip the test.
  wri = test::open_text("/dev/full", "r+").release();
  pnt = test::open_text(files.dir() + "/p", "w+").release();
  if (!wri)
    GTEST_SKIP() << "no /dev/full";
  sv.w_tmp = "a\x1b[2Jb";
  // Under test the program's exit arrives as an exception, so the screen can still be read
  // afterwards. The message takes its name from sv.w_tmp, not from the file really opened.
  EXPECT_THROW(logcut(), test::ExitCalled);
  std::string want = sj("テンポラリファイル a") + "\x1b[2Jb" + sj(" に書き込めにゃい;_;");
  EXPECT_EQ(row_bytes(1).substr(0, want.size()), want);
  test::LogFiles::close();
}

}  // namespace
