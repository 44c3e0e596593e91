// The message reader: moving through the pointer file, the header fields, the rows of buff and
// what is shown on the screen and in the status bar.
#include "log/reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "log/logcut.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/log_files.h"
#include "support/test_console.h"

using namespace pamu;
using test::repo_file;
using test::row_bytes;
using test::row_text;
using test::sj;

namespace {

// Each test writes a small log with index(), moves with next(), back() or message_jump(), then
// checks the same globals the viewer uses: the header fields, the rows in buff from 1 to btm - 1,
// and the drawn screen. Since that state outlives a single move, a field can carry over from the
// message read before, and several tests depend on it.
struct ReaderTest : ::testing::Test {
  test::ScriptedInput in;
  test::LogFiles files;
  void SetUp() override { start(25); }
  // The log files of the session before are closed first, so that the new session does not begin
  // with them open. Tests may call this again in mid-course for another screen height.
  void start(int rows) {
    test::LogFiles::close();
    test::fresh_session(in, rows);
  }
  void TearDown() override { test::LogFiles::close(); }
  // rcount has to go back to 0 with each new log: the first next() then counts message 1, whatever
  // the log before it had reached.
  void index(const std::string& bytes) {
    files.index(bytes);
    rcount = 0;
  }
  // The calls of the viewer's commands.
  void next() {
    // The pointer file moves first, then the message is read, and rcount changes last. The status
    // bar is drawn before that change and already shows the new number: 1 after the first next(),
    // while rcount was still 0.
    file_seek(1, 1);
    mesread(0, 0);
    rcount++;
  }
  void back() {
    // The mirror of next(), with 1 as the first argument of mesread. Here too the bar is drawn
    // before rcount changes: going back from message 2 it reads 1 while rcount is still 2.
    file_seek(1, 0);
    mesread(1, 0);
    rcount--;
  }
  // Columns 50 to 75 of the status bar: line count, byte count, number and total.
  std::string bar() { return row_bytes(1).substr(49, 26); }
  // The format is 26 characters wide, as is the slice bar() takes. The line count with its L fills
  // the first 4, and number and total begin at offset 15, which is why other tests compare
  // substr(0, 4) or substr(15) alone.
  static std::string bar_of(int lines, long bytes, int n, int total) {
    char b[64];
    std::snprintf(b, sizeof b, "%3dL ,%6ld   %5d/%5d", lines, bytes, n, total);
    return b;
  }
};

TEST_F(ReaderTest, HeaderFieldsThroughTheSampleSession) {
  index(repo_file("sample/sample.log"));
  ASSERT_EQ(mcount, 12);
  struct Want {
    int flg;
    const char* mess_no;
    const char* id;
    const char* handle;
    const char* b_no;
    const char* title;
    int inet;
    const char* address;
    int rows;  // btm - 1
  };
  // The rows stand in file order and must be read in that order: a mail does not set mess_no, b_no
  // or handle, so the four mails at the end repeat the values of the last board message, 108.
  const Want want[] = {
      {1, "12", "SORA0001", "そらきん", "01", "", 0, "", 9},
      {1, "13", "NEKO0123", "ねこまた", "02", "", 0, "", 6},
      {1, "14", "TARO0456", "たろう  ", "02", "", 0, "", 36},
      {1, "15", "KTBB0002", "ぱむ", "03", "", 0, "", 8},  // one line takes two rows
      {1, "3", "MIKA0789", "みか", "07", "", 0, "", 5},
      {1, "16", "NEKO0123", "ねこまた", "02", "", 0, "", 2},
      {1, "17", "MIKA0789", "みか", "02", "", 0, "", 5},
      {1, "108", "SORA0001", "", "12", "", 0, "", 3},
      // Mails keep the board fields; a member's "From " line is no address.
      {2, "108", "SORA0001", "", "12", "先日の件\n", 0, "", 7},
      {2, "108", "NEKO0123", "", "12", "お返事ありがとう\n", 0, "", 6},
      {2, "108", "MIKA0789", "", "12", "本の話\n", 0, "", 5},
      {2, "108", "Internet", "", "12", "Re: meeting\n", 1, "taro@example.ac.jp", 9},
  };
  for (int k = 0; k < 12; k++) {
    SCOPED_TRACE(k + 1);
    next();
    const Want& w = want[k];
    EXPECT_EQ(mess_flg, w.flg);
    EXPECT_EQ(mess_no, sj(w.mess_no));
    EXPECT_EQ(id, sj(w.id));
    EXPECT_EQ(handle, sj(w.handle));
    EXPECT_EQ(b_no, sj(w.b_no));
    EXPECT_EQ(title, sj(w.title));
    EXPECT_EQ(inet, w.inet);
    EXPECT_EQ(address, sj(w.address));
    // btm is one past the last stored row. Rows are counted from 1, and buff[0] stays empty.
    EXPECT_EQ(btm - 1, w.rows);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(buff[0][0], 0);
  }
  // A board message after the mails keeps the last mail's title.
  message_jump(1);
  EXPECT_EQ(title, sj("Re: meeting\n"));
  // Unlike the title, these two are cleared by a board message; the Internet mail read just before
  // had set both.
  EXPECT_EQ(inet, 0);
  EXPECT_EQ(address, std::string());
  // Row 1 of the screen is the status bar, so buff[n] stands on screen row n + 1.
  EXPECT_EQ(row_text(2), "Message  #  12 94/12/18 SORA0001 そらきん");
  EXPECT_EQ(row_text(4), "");
  EXPECT_EQ(row_text(5), "  システム管理者のそらきんです。");
}

// The field is the four characters after the "#". Its end is taken back to the nearest blank or
// "#", so " 1 2" gives "2"; a field that itself ends in one of these is kept whole, as "12##" is.
TEST_F(ReaderTest, MessageNumberTrimming) {
  const std::pair<const char*, const char*> cases[] = {
      {"  12", "12"}, {"1234", "1234"}, {"12  ", "12  "}, {"   7", "7"},    {" # 5", "5"},
      {"##12", "12"}, {"12##", "12##"}, {" 1 2", "2"},    {"    ", "    "},
  };
  for (auto [field, want] : cases) {
    SCOPED_TRACE(field);
    index(std::string("Message  #") + field + "          ID01 handle\r\nline2\r\n");
    next();
    EXPECT_EQ(std::string(mess_no), want);
  }
}

// Exactly one blank parts the ID from the handle: a second one belongs to the handle, and a blank
// before the ID stays in the ID.
TEST_F(ReaderTest, SenderFields) {
  struct Case {
    std::string line1;
    const char* id;
    // Null stands for the handle of 60 letters, which is compared separately below.
    const char* handle;
  };
  const std::string pre = "Message  #   1          ";  // 24 characters before the sender
  const Case cases[] = {
      {pre + "ABCD taro", "ABCD", "taro"},
      {pre + "ABCD  two blanks", "ABCD", " two blanks"},
      {pre + "ABCD", "ABCD", ""},
      {pre + " LEAD x", " LEAD", "x"},
      {pre + "ID01 " + std::string(60, 'h'), "ID01", nullptr},  // a long line: handle kept whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line1);
    index(c.line1 + "\r\n" + std::string(32, '-') + "05:board\r\n");
    next();
    EXPECT_STREQ(id, c.id);
    if (c.handle)
      EXPECT_STREQ(handle, c.handle);
    else
      EXPECT_EQ(std::string(handle), std::string(60, 'h'));
    EXPECT_STREQ(b_no, "05");
  }
  // The board number field is cut at its ":".
  index(pre + "ID01 h\r\n" + std::string(32, '-') + "5:\r\n");
  next();
  EXPECT_STREQ(b_no, "5");
}

TEST_F(ReaderTest, MailFieldsAndAddress) {
  struct Case {
    std::string body;
    const char* sender;
    int inet;
    const char* address;
  };
  // An address is looked for only when the sender is spelled exactly "Internet". The first body
  // line that begins with "From " gives it, up to the next blank; a further blank right after
  // "From " is kept as part of the address.
  const Case cases[] = {
      {"From a@b.jp (A)\r\nFrom c@d.jp\r\n", "Internet", 1, "a@b.jp"},
      {"x From no@where\r\nFrom yes@here\r\n", "Internet", 1, "yes@here"},
      {"From  lead@blank x\r\n", "Internet", 1, " lead@blank"},
      {"From whole@line\r\n", "Internet", 1, "whole@line"},
      {"From a@b.jp\r\n", "INTERNET", 0, ""},
      {"From a@b.jp\r\n", "KTBB0002", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string l1 = "Private Message   From : " + std::string(c.sender) + "  94/12/20";
    index(l1 + "\r\nline two\r\nTitle:subject\r\n" + c.body);
    next();
    EXPECT_STREQ(id, c.sender);
    EXPECT_EQ(inet, c.inet);
    EXPECT_STREQ(address, c.address);
    // The CR LF of the title line is reduced to a single line feed, which stays in the field.
    EXPECT_STREQ(title, "subject\n");
    EXPECT_EQ(mess_flg, 2);
  }
  // The ID is cut at its first blank, and never runs past character 33.
  index("Private Message   From : AB CD    xyz\r\n2\r\n3\r\n");
  next();
  EXPECT_STREQ(id, "AB");
  // 25 characters stand before the sender, so only 8 of these ten letters fit up to character 33.
  index("Private Message   From : ABCDEFGHIJ\r\n2\r\n3\r\n");
  next();
  EXPECT_STREQ(id, "ABCDEFGH");
}

TEST_F(ReaderTest, HeaderRightAfterAShortHeader) {
  // The indexer ends a message at the next header, even inside the header lines.
  index(
      "Message  #   1\r\nMessage  #   2\r\n" + std::string(32, '-') +
      "05:\r\n"
      "Private Message   From : ABCD\r\nMessage  #   3\r\nl2\r\n"
      "Private Message   From : EFGH\r\nl2\r\nPrivate Message   From : IJKL\r\nl2\r\nTitle:t\r\n");
  ASSERT_EQ(mcount, 6);
  const struct {
    int rows;
    const char* mess_no;
    const char* b_no;
    const char* id;
    const char* title;
  } want[] = {{1, "1", "", "", ""},   {2, "2", "05", "", ""},     {1, "2", "05", "ABCD", "\n"},
              {2, "3", "", "", "\n"}, {2, "3", "", "EFGH", "\n"}, {3, "3", "", "IJKL", "t\n"}};
  for (int k = 0; k < 6; k++) {
    SCOPED_TRACE(k + 1);
    next();
    EXPECT_EQ(btm - 1, want[k].rows);
    EXPECT_STREQ(mess_no, want[k].mess_no);
    EXPECT_STREQ(b_no, want[k].b_no);
    EXPECT_STREQ(id, want[k].id);
    EXPECT_STREQ(title, want[k].title);
  }
}

TEST_F(ReaderTest, RowsOfLongLines) {
  const std::string H = "Message  #   1\r\nline2\r\n";
  std::string x78(78, 'x'), x79(79, 'x');
  index(H + x79 + "\r\n" + x78 + "\r\n" + x78 + "\x82\xa0" + "\r\n" + std::string(200, 'y') +
        "\r\nend\r\n");
  next();
  // Two header rows, then 2 for the 79 bytes, 1 for the 78, 2 for the 80, 3 for the 200 (79 + 79 +
  // 42) and 1 for "end" make rows 1 to 11.
  ASSERT_EQ(btm, 12);
  EXPECT_EQ(std::string(buff[3]), x79);  // 79 characters: a full row, then an empty one
  EXPECT_EQ(std::string(buff[4]), "");
  EXPECT_EQ(std::string(buff[5]), x78);
  EXPECT_EQ(std::string(buff[6]), x78 + "\x82");  // a row may end in a lead byte
  EXPECT_EQ(std::string(buff[7]), "\xa0");
  EXPECT_EQ(std::string(buff[8]), std::string(79, 'y'));
  EXPECT_EQ(std::string(buff[9]), std::string(79, 'y'));
  EXPECT_EQ(std::string(buff[10]), std::string(42, 'y'));
  EXPECT_EQ(std::string(buff[11]), "end");
  EXPECT_EQ(row_text(3 + 1), x79);
  EXPECT_EQ(row_text(9 + 1), std::string(79, 'y'));
}

TEST_F(ReaderTest, LongHeaderLinesGoOnInTheNextRows) {
  // Header line 2 of a board message and lines 2 and 3 of a mail are read 79 bytes a row like
  // body lines; header line 1 is read whole and shows its first 79 bytes only.
  const std::string line1 = "Message  #  12 94/12/20 SORA0001 sora" + std::string(60, 'h');
  const std::string board2 = std::string(32, '-') + "07:" + std::string(65, 'b');  // 100 bytes
  const std::string mail1 = "Private Message   From : NEKO0123";
  const std::string mail2 = std::string(170, 't');
  const std::string title3 = "Title:" + std::string(94, 'T');  // 100 bytes
  struct Case {
    const char* name;
    std::string log;
    std::vector<std::string> rows;  // rows 1 to btm - 1
    // The stored rows less two, for boards and mails alike: 4 rows give 2, and the mail's 7 give
    // 5, its title rows included.
    int lines;                      // the status bar's line count
  };
  const Case cases[] = {
      {"board line 2 of 100 bytes",
       line1 + "\r\n" + board2 + "\r\nbody\r\n",
       {line1.substr(0, 79), board2.substr(0, 79), board2.substr(79), "body"},
       2},
      {"board line 2 of 79 bytes: a full row, then an empty one",
       line1 + "\r\n" + board2.substr(0, 79) + "\r\nbody\r\n",
       {line1.substr(0, 79), board2.substr(0, 79), "", "body"},
       2},
      {"mail lines 2 and 3 longer than a row",
       mail1 + "\r\n" + mail2 + "\r\n" + title3 + "\r\nbody\r\n",
       {mail1, mail2.substr(0, 79), mail2.substr(79, 79), mail2.substr(158), title3.substr(0, 79),
        title3.substr(79), "body"},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second message shows that extra header rows do not upset the move to the next one.
    index(c.log + "Message  #  13\r\nline2\r\n");
    next();
    ASSERT_EQ(btm - 1, static_cast<int>(c.rows.size()));
    for (size_t r = 0; r < c.rows.size(); r++) {
      EXPECT_EQ(std::string(buff[r + 1]), c.rows[r]) << "row " << r + 1;
      EXPECT_EQ(row_text(static_cast<int>(r) + 2), c.rows[r]) << "row " << r + 1;
    }
    EXPECT_EQ(bar().substr(0, 4),
              std::string(c.lines < 10 ? "  " : " ") + std::to_string(c.lines) + "L");
    // The fields come from the whole lines; the next message is found after them.
    if (mess_flg == 1) {
      EXPECT_STREQ(b_no, "07");
      EXPECT_STREQ(id, "SORA0001");
    } else {
      EXPECT_STREQ(id, "NEKO0123");
      // The title is cut at 80 of its 94 letters and still ends in a line feed.
      EXPECT_EQ(std::string(title), std::string(80, 'T') + "\n");
    }
    next();
    EXPECT_STREQ(mess_no, "13");
  }
}

TEST_F(ReaderTest, LongLineContinuationIsNeverAnEndLine) {
  // The indexer kept this line whole in the body; the reader must not stop at its pieces.
  std::string line = std::string(79, 'a') + "[RET]:next" + std::string(69, 'b') + "Message  #   9";
  // The line breaks after 79 and 158 bytes, so its second piece begins with "[RET]:next" and its
  // third with "Message  #", just the texts that must not end the message here.
  index("Message  #   1\r\nline2\r\n" + line + "\r\ntail\r\nMessage  #   2\r\nl2\r\n");
  EXPECT_EQ(mcount, 2);
  next();
  // Two header rows, three pieces of the long line and "tail".
  EXPECT_EQ(btm - 1, 6);
  EXPECT_EQ(std::string(buff[6]), "tail");
  next();
  EXPECT_STREQ(mess_no, "2");
}

TEST_F(ReaderTest, NulBytesShowAsBlanks) {
  // The length is given because the literal would otherwise end at its NUL: 16 + 7 + 7 bytes.
  index(std::string("Message  #   1\r\nline2\r\nab\0cd\r\n", 30));
  next();
  EXPECT_EQ(std::string(buff[3]), "ab cd");
}

TEST_F(ReaderTest, RowLimitThenNextStillFound) {
  std::string log = "Message  #   1\r\nline2\r\n";
  for (int k = 0; k < 400; k++)
    log += "body " + std::to_string(k) + "\r\n";
  log += "Message  #   2\r\nline2\r\nlast\r\n";
  index(log);
  next();
  // 298 rows are kept at most. Two go to the header, leaving 296 for the body, numbered 0 to 295.
  EXPECT_EQ(btm, 299);
  EXPECT_EQ(std::string(buff[298]), "body 295");
  // The byte count stops at the last row read.
  int64_t bytes = 7;
  // The 7 to start with is "line2" and its CR LF; each body line adds "body ", its digits and CR
  // LF. The sum is 7 + 2072 + 778 = 2857.
  for (int k = 0; k < 296; k++)
    bytes += 7 + std::to_string(k).size();
  char want[40];
  std::snprintf(want, sizeof want, "296L ,%6lld", static_cast<long long>(bytes));
  EXPECT_EQ(bar().substr(0, 12), want);
  // The 104 body lines that were not read do not matter here: the move goes by the pointer file,
  // not by where reading stopped.
  next();
  EXPECT_STREQ(mess_no, "2");
  EXPECT_EQ(btm - 1, 3);
}

TEST_F(ReaderTest, StatusBarCounts) {
  index(
      "Message  #   1\r\nline two\r\n"              // no body
      "Private Message\r\nline two\r\nTitle:t\r\n"  // no body
      "Message  #   3\r\nline two\r\nab\r\nlast line\r\n");
  ASSERT_EQ(mcount, 3);
  next();
  EXPECT_EQ(bar(), bar_of(0, 10, 1, 3));  // header line 2 and its CR LF
  EXPECT_NE(test::cell_attr(1, 50), 0);
  next();
  EXPECT_EQ(bar(), bar_of(1, 19, 2, 3));
  next();
  EXPECT_EQ(bar(), bar_of(2, 25, 3, 3));  // to the end of the file
  EXPECT_EQ(row_text(4), "ab");
  EXPECT_EQ(row_text(5), "last line");
  EXPECT_EQ(row_text(6), "");
}

TEST_F(ReaderTest, BackAndJump) {
  std::string log;
  for (int k = 1; k <= 50; k++)
    log += "Message  #" + std::string(k < 10 ? "   " : "  ") + std::to_string(k) +
           "\r\nline2\r\nbody of " + std::to_string(k) + "\r\n[RET]:next\r\n";
  index(log);
  ASSERT_EQ(mcount, 50);
  next();
  next();
  back();
  EXPECT_STREQ(mess_no, "1");
  EXPECT_EQ(rcount, 1);
  EXPECT_EQ(bar().substr(15), "    1/   50");
  next();
  EXPECT_STREQ(mess_no, "2");

  // The repeated numbers jump to the message already shown; the others go forward, back to the
  // first and on to the last.
  for (int n : {37, 37, 1, 50, 50}) {
    SCOPED_TRACE(n);
    message_jump(n);
    EXPECT_EQ(std::string(mess_no), std::to_string(n));
    EXPECT_EQ(std::string(buff[3]), "body of " + std::to_string(n));
    EXPECT_EQ(bar().substr(15), (n < 10 ? "    " : "   ") + std::to_string(n) + "/   50");
  }
  // A jump must leave the pointer file and rcount so that single steps go on from there, in both
  // directions.
  message_jump(49);
  next();
  EXPECT_STREQ(mess_no, "50");
  back();
  EXPECT_STREQ(mess_no, "49");

  // A direct move by N records gives what N moves by one give.
  for (int n : {1, 2, 25, 50}) {
    SCOPED_TRACE(n);
    pnt->seek(0);
    // The values file_seek returns are compared, with the pointer file set back to its start
    // before each way of moving.
    long direct = file_seek(n, 1);
    pnt->seek(0);
    long stepped = 0;
    for (int k = 0; k < n; k++)
      stepped = file_seek(1, 1);
    EXPECT_EQ(direct, stepped);
  }
}

TEST_F(ReaderTest, ScreenRowsOnShortAndTallScreens) {
  std::string log = "Message  #   1\r\nline2\r\n";
  // Each body line carries its own index in buff, so a row shown in the wrong place is seen at
  // once.
  for (int k = 3; k <= 40; k++)
    log += "row " + std::to_string(k) + "\r\n";
  for (int rows : {25, 30}) {
    SCOPED_TRACE(rows);
    start(rows);
    index(log);
    // Text is put on the bottom row beforehand, so that finding it empty later shows the reader
    // cleared it.
    locate(rows, 0);
    std_out("bottom");
    next();
    // The last row shown is buff[23] on 25 lines and buff[28] on 30: the status bar and the empty
    // bottom row take the other two. All 40 rows are stored in either case.
    int last = 23 + (rows - 25);
    EXPECT_EQ(row_text(last + 1), "row " + std::to_string(last));
    EXPECT_EQ(row_text(last + 2), "");  // the bottom row: stored rows past it are not shown
    EXPECT_EQ(std::string(buff[last + 1]), "row " + std::to_string(last + 1));
    EXPECT_EQ(btm, 41);
  }
}

TEST_F(ReaderTest, MessageFileLargerThanSevenDigits) {
  std::string log = "Message  #   1\r\nline2\r\n";
  std::string line = std::string(98, 'z') + "\r\n";
  log.reserve(10600000);
  // The loop ends at 10500023 bytes, so the mail begins at an offset of eight digits and the
  // pointer records must be wider than seven.
  while (log.size() < 10500000)
    log += line;
  log += "Private Message   From : Internet\r\nl2\r\nTitle:big\r\nFrom big@log\r\n";
  index(log);
  ASSERT_EQ(mcount, 2);
  EXPECT_GT(pnt_digits, 7);
  message_jump(2);
  EXPECT_STREQ(id, "Internet");
  EXPECT_STREQ(address, "big@log");
  EXPECT_EQ(bar().substr(15), "    2/    2");
  message_jump(1);
  // The first message fills all the rows allowed, yet next() must still reach the mail some ten
  // million bytes on, and back() must return.
  EXPECT_EQ(btm, 299);
  next();
  EXPECT_STREQ(title, "big\n");
  back();
  EXPECT_STREQ(mess_no, "1");
}

}  // namespace
