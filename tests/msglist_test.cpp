// The message list: what it reads of each message (the reader's fields and line count, through
// the pointer file, the viewer's files left where they are), its rows, and the screen: the
// shown message selected, moving by keys and the mouse, opening a message, and ESC or the
// right button giving the view back exactly.
#include "core/msglist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compose/upload.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/find.h"
#include "core/viewer.h"
#include "log/reader.h"
#include "log/summary.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/checked_input.h"
#include "support/log_files.h"
#include "support/log_text.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::marked_row;
using test::row_text;
using test::sj;

namespace {

struct ListTest : ::testing::Test {
  test::ScriptedInput in;
  test::LogFiles files;

  void SetUp() override { start(25); }
  void TearDown() override { test::LogFiles::close(); }
  // The source of the keys, clicks and checks.
  virtual test::ScriptedInput& input() { return in; }
  void start(int rows) {
    test::LogFiles::close();
    test::fresh_session(input(), rows);
    find_reset();
    clockflg = 0;
  }
  void index(const std::string& log) {
    files.index(log);
    rcount = 0;
    locate(0, 0);
    menu("log");
  }
  // Sixty board messages, message k with k body lines up to 30.
  void sixty() {
    std::string log;
    for (int k = 1; k <= 60; k++) {
      std::string body;
      for (int j = 1; j <= std::min(k, 30); j++)
        body += sj("本文 ") + std::to_string(k) + "-" + std::to_string(j) + "\r\n";
      log += test::board_message(k, body, k % 12 + 1);
    }
    index(test::session_log(log));
  }
  // The key, after what is left of the script (a click's release).
  void press(int code) {
    input().key(code);
    while (!input().events.empty())
      viewer_pass();
  }

  // The message number at the start of screen row r of the list, 0 for a blank row.
  static long number_on(int r) {
    const std::string t = row_text(r);
    const size_t d = t.find_first_of("0123456789");
    return d == std::string::npos || d >= 7 ? 0 : std::stol(t.substr(d));
  }
  // The page as shown: rows 3 to the last row of the area hold consecutive messages from the
  // first one, exactly one of them selected (all of its row, 80 columns); returns the first
  // and sets `selected`.
  long page(long& selected) {
    const long first = number_on(3);
    selected = 0;
    for (int r = 3; r <= exline + 24; r++) {
      SCOPED_TRACE("row " + std::to_string(r));
      const long n = number_on(r);
      if (n != 0) {
        EXPECT_EQ(n, first + r - 3);
      }
      const std::string m = marked_row(r);
      if (m.rfind("[", 0) == 0) {
        EXPECT_EQ(selected, 0) << "two rows selected";
        selected = n;
        EXPECT_EQ(test::cell_attr(r, 80), kAttrReverse | 7);
      } else {
        EXPECT_EQ(m.find('['), std::string::npos);
      }
    }
    return first;
  }
};

// Every message of the sample session and of a log of awkward messages: the fields and the
// line count the list reads are those the reader takes when the message is shown.
TEST_F(ListTest, ItReadsWhatTheReaderTakes) {
  const std::string awkward = test::session_log(
      test::board_message(1, "", 3, "LONGID0001  two blanks") +
      test::mail_message(sj("題"), sj("From a@b.c (x)\r\n"), "Internet") +
      test::mail_message("t", "From member@x\r\n", "KTBB0002") +
      test::board_message(2, std::string(400, 'x') + "\r\n" + std::string(30000, 'y') + "\r\n"));
  for (const std::string& log : {test::repo_file("sample/sample.log"), awkward}) {
    index(log);
    ASSERT_GT(mcount, 3);
    SummaryReader reader(*wri, *pnt);
    ASSERT_EQ(reader.count(), mcount);
    for (int n = 1; n <= mcount; n++) {
      SCOPED_TRACE("message " + std::to_string(n));
      MessageSummary m;
      ASSERT_TRUE(reader.read(n, m));
      message_jump(n);
      EXPECT_EQ(m.number, n);
      EXPECT_EQ(m.kind, mess_flg == 1 ? 'W' : 'M');
      EXPECT_EQ(m.fields.id, id);
      EXPECT_EQ(m.fields.rows, btm - 1);
      EXPECT_EQ(m.lines, std::max(btm - 3, 0));
      if (m.kind == 'W') {
        EXPECT_EQ(m.fields.mess_no, mess_no);
        EXPECT_EQ(m.fields.handle, handle);
        EXPECT_EQ(m.fields.b_no, b_no);
      } else {
        EXPECT_EQ(m.fields.title, title);
        EXPECT_EQ(m.fields.inet, inet);
        EXPECT_EQ(m.fields.address, address);
      }
    }
    MessageSummary none;
    EXPECT_FALSE(reader.read(mcount + 1, none));
    EXPECT_FALSE(reader.read(0, none));
  }
}

TEST_F(ListTest, ReadingLeavesTheViewersFilesAndFields) {
  index(test::repo_file("sample/sample.log"));
  message_jump(3);
  const int64_t w = wri->tell(), p = pnt->tell();
  const std::string fields[] = {mess_no, id, handle, b_no, title, address};
  SummaryReader reader(*wri, *pnt);
  MessageSummary m;
  for (int n = mcount; n >= 1; n--)
    ASSERT_TRUE(reader.read(n, m));
  EXPECT_EQ(wri->tell(), w);
  EXPECT_EQ(pnt->tell(), p);
  const std::string now[] = {mess_no, id, handle, b_no, title, address};
  for (int k = 0; k < 6; k++)
    EXPECT_EQ(now[k], fields[k]);
  // The next message is the fourth.
  press(kKeyRight);
  EXPECT_EQ(rcount, 4);
  const std::string shown = row_text(2);
  message_jump(4);
  EXPECT_EQ(row_text(2), shown);
}

// A board message's summary, and a mail's (from the Internet when it has an address).
MessageSummary board_summary(long n,
                             int lines,
                             const char* b,
                             const char* no,
                             const char* from,
                             const std::string& handle) {
  MessageSummary m;
  m.number = n;
  m.kind = 'W';
  m.lines = lines;
  m.fields.kind = 'W';
  m.fields.b_no = b;
  m.fields.mess_no = no;
  m.fields.id = from;
  m.fields.handle = handle;
  return m;
}
MessageSummary dated(MessageSummary m, int year, int month, int day) {
  m.dated = true;
  m.date.year = year;
  m.date.month = month;
  m.date.day = day;
  return m;
}
MessageSummary mail_summary(long n,
                            int lines,
                            const std::string& t,
                            const char* from,
                            const std::string& address = "") {
  MessageSummary m;
  m.number = n;
  m.kind = 'M';
  m.lines = lines;
  m.fields.kind = 'M';
  m.fields.title = t;
  m.fields.id = from;
  m.fields.inet = address.empty() ? 0 : 1;
  m.fields.address = address;
  return m;
}

TEST_F(ListTest, Rows) {
  const struct {
    const char* name;
    MessageSummary m;
    const char* utf8;  // trailing blanks dropped
    bool answered = false;
  } cases[] = {
      {"board message", board_summary(12, 7, "03", "1234", "SORA0001", sj("そらきん")),
       "     12 ボード 03 #1234                     SORA0001 そらきん                 7L"},
      {"mail: its title without the line end, no handle",
       mail_summary(3, 1, sj("お元気ですか") + "\n", "NEKO0123"),
       "      3 メール お元気ですか                 NEKO0123                          1L"},
      {"Internet mail: the address for the handle",
       mail_summary(4, 12, "Re: hi\n", "Internet", "taro@example.ac.jp"),
       "      4 メール Re: hi                       Internet taro@example.ac.jp      12L"},
      {"wide numbers", board_summary(1500000, 296, "99", "9999", "X", "h"),
       "1500000 ボード 99 #9999                     X        h                      296L"},
      {"dated: the header's date as the host writes it",
       dated(board_summary(12, 7, "03", "1234", "SORA0001", sj("そらきん")), 1994, 12, 20),
       "     12 ボード 03 #1234            94/12/20 SORA0001 そらきん                 7L"},
      {"answered", mail_summary(3, 1, sj("お元気ですか") + "\n", "NEKO0123"),
       "      3 メール お元気ですか                 NEKO0123                    済    1L", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string row = message_list_row(c.m, c.answered);
    EXPECT_EQ(row.size(), size_t{kCols});
    std::string got = test::utf8(row);
    while (!got.empty() && got.back() == ' ')
      got.pop_back();
    EXPECT_EQ(got, c.utf8);
  }
  // The host's colours in the fields are not shown, as on the message's rows; with LOG_COLOUR=0
  // their bytes are, as placeholders on the screen.
  const MessageSummary coloured =
      board_summary(12, 7, "03", "1234", "\x1b[1mSORA0001", "\x1b[32m" + sj("そらきん") + "\x1b[m");
  std::string shown = test::utf8(message_list_row(coloured));
  EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1),
            "     12 ボード 03 #1234                     SORA0001 そらきん                 7L");
  log_col = 0;
  EXPECT_NE(message_list_row(coloured).find("\x1b[32m"), std::string::npos);
  log_col = 1;
  // Too long for their fields: cut with the mark, the row still 80 columns, the line count in
  // its place.
  const std::string row = message_list_row(
      mail_summary(5, 3, std::string(40, 't') + "\n", "ABCDEFGHIJ", std::string(40, 'a')));
  EXPECT_EQ(row.size(), size_t{kCols});
  EXPECT_EQ(row.substr(75), "   3L");
  EXPECT_EQ(test::utf8(message_list_head()),
            "   番号 種類   ボード #番号/題名   日付     ID       ハンドル/アドレス      行数");
}

struct ListScreenTest : ListTest {
  test::CheckedInput checked;
  test::ScriptedInput& input() override { return checked; }
  void with_mouse() {
    mouseflg = 1;
    checked.mouse = true;
    mousemove = 3;
    mouse_set(320, 200);
  }
  // The page shows `selected` selected and `first` on its first row.
  void expect_page(long selected, long first) {
    long sel = 0;
    EXPECT_EQ(page(sel), first);
    EXPECT_EQ(sel, selected);
  }
};

TEST_F(ListScreenTest, TheShownMessageSelectedThenKeysAndTheMouseMove) {
  sixty();
  message_jump(30);
  with_mouse();
  checked.key('L');
  checked.check([&] {
    EXPECT_EQ(row_text(2).substr(0, 9), "   番号");
    EXPECT_NE(row_text(25).find("RET(Left):表示"), std::string::npos);
    expect_page(30, 30);
    EXPECT_EQ(row_text(3).substr(0, 20), "     30 ボード 07");
  });
  enum How { Key, WheelDown, WheelUp, StepDown, StepUp };
  const struct {
    const char* name;
    How how;
    int code;
    long selected, first;
  } steps[] = {
      {"down", Key, kKeyDown, 31, 30},
      {"up", Key, kKeyUp, 30, 30},
      {"up past the page's top scrolls it by one", Key, kKeyUp, 29, 29},
      {"page down takes the page along, within the list", Key, kKeyPageDown, 51, 39},
      {"end", Key, kKeyEnd, 60, 39},
      {"down at the end", Key, kKeyDown, 60, 39},
      {"page up", Key, kKeyPageUp, 38, 17},
      {"home", Key, kKeyHome, 1, 1},
      {"page up at the start", Key, kKeyPageUp, 1, 1},
      {"wheel down", WheelDown, 0, 2, 1},
      {"wheel up", WheelUp, 0, 1, 1},
      {"mouse step down", StepDown, 0, 2, 1},
      {"mouse step up", StepUp, 0, 1, 1},
      {"2 is no key of the list", Key, '2', 1, 1},
  };
  for (const auto& st : steps) {
    switch (st.how) {
      case Key:
        checked.key(st.code);
        break;
      case WheelDown:
      case WheelUp:
        checked.wheel(st.how == WheelDown);
        break;
      case StepDown:
      case StepUp:
        checked.move(40, 12).move(40, st.how == StepDown ? 13 : 12);
        break;
    }
    checked.check([&, st] {
      SCOPED_TRACE(st.name);
      expect_page(st.selected, st.first);
    });
  }
  checked.key(kKeyEsc);
  viewer_pass();
  EXPECT_TRUE(checked.events.empty());
  EXPECT_EQ(rcount, 30);
}

TEST_F(ListScreenTest, RetAndTheLeftButtonOpenTheSelectedMessage) {
  for (bool click : {false, true}) {
    SCOPED_TRACE(click ? "left button" : "RET");
    start(25);
    sixty();
    with_mouse();
    message_jump(30);
    checked.key('L').key(kKeyDown).key(kKeyDown);
    if (click)
      checked.click(0);
    else
      checked.key(kKeyRet);
    viewer_pass();
    EXPECT_EQ(rcount, 32);
    // As the jump to a saved position shows it.
    const std::vector<std::string> opened = test::screen_planes();
    const int t = top, b = btm;
    message_jump(32);
    EXPECT_EQ(test::screen_planes(), opened);
    EXPECT_EQ(top, t);
    EXPECT_EQ(btm, b);
    // And the viewer goes on from there.
    press(kKeyRight);
    EXPECT_EQ(rcount, 33);
    EXPECT_EQ(row_text(2).substr(0, 14), "Message  #  33");
  }
}

TEST_F(ListScreenTest, EscAndTheRightButtonGiveTheViewBackExactly) {
  const struct {
    const char* name;
    int rows;
    int message;  // shown, scrolled down once when long
    bool click;
  } cases[] = {
      {"ESC, a long message", 25, 40, false},
      {"right button, a long message", 25, 40, true},
      {"ESC on 30 rows, a long message", 30, 40, false},
      {"ESC on 30 rows, a short message", 30, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.rows);
    sixty();
    with_mouse();
    message_jump(c.message);
    find_text(sj("本文").c_str());  // marks on the screen, in rows 2 to the last
    press(kKeyDown);
    const std::vector<std::string> before = test::screen_planes();
    const int r = rcount, t = top, b = btm;
    const int64_t w = wri->tell(), p = pnt->tell();
    const std::vector<RowMark> marks = row_marks(3);
    ASSERT_FALSE(marks.empty());
    checked.key('L').key(kKeyDown).key(kKeyPageDown);
    if (c.click)
      checked.click(2);
    else
      checked.key(kKeyEsc);
    viewer_pass();
    EXPECT_EQ(test::screen_planes(), before);
    EXPECT_EQ(rcount, r);
    EXPECT_EQ(top, t);
    EXPECT_EQ(btm, b);
    EXPECT_EQ(wri->tell(), w);
    EXPECT_EQ(pnt->tell(), p);
    EXPECT_EQ(row_marks(3).size(), marks.size());
    // The viewer's next and previous go on from the message shown.
    press(kKeyBs);
    EXPECT_EQ(rcount, r - 1);
  }
}

// "&" limits the list to the messages that hold a text (those whose number ends in 5 hold
// "5-1"): L then lists only those, under a line that says so with their count, the first of
// them from the shown message on selected; an empty "&" lists every message again, and a text
// found nowhere leaves the limit as it was.
TEST_F(ListScreenTest, AndLimitsTheListToTheMessagesThatHoldAText) {
  sixty();
  auto notice = [] { return test::utf8(test::row_bytes(1).substr(22, 10)); };
  auto limit = [&](const std::string& text) {
    checked.key('&').text(sj(text)).key(kKeyRet);
    viewer_pass();
  };
  const std::vector<long> holding = {5, 15, 25, 35, 45, 55};
  auto expect_limited = [&](long selected) {
    EXPECT_EQ(row_text(2), "[絞り込み] 「5-1」を含む書き込み 6 / 60 件");
    EXPECT_EQ(row_text(3).substr(0, 9), "   番号");
    for (size_t k = 0; k < holding.size(); k++) {
      SCOPED_TRACE(holding[k]);
      EXPECT_EQ(number_on(4 + static_cast<int>(k)), holding[k]);
      EXPECT_EQ(marked_row(4 + static_cast<int>(k)).rfind("[", 0) == 0, holding[k] == selected);
    }
    EXPECT_EQ(row_text(10), "");
  };
  limit("5-1");
  EXPECT_EQ(notice(), " 6件      ");
  EXPECT_TRUE(message_list_limited());
  checked.key('L');
  checked.check([&] { expect_limited(5); }).key(kKeyEsc);
  viewer_pass();
  EXPECT_EQ(rcount, 0);

  message_jump(30);
  checked.key('L');
  checked.check([&] { expect_limited(35); }).key(kKeyDown).key(kKeyRet);
  viewer_pass();
  EXPECT_EQ(rcount, 45);

  limit("見当たらない");
  EXPECT_EQ(notice(), " 該当なし ");
  EXPECT_TRUE(message_list_limited());

  checked.key('&').key(kKeyRet);
  viewer_pass();
  EXPECT_EQ(notice(), " 全件表示 ");
  EXPECT_FALSE(message_list_limited());
  checked.key('L');
  checked.check([&] { expect_page(45, 39); }).key(kKeyEsc);  // the page as far as the end lets it
  viewer_pass();
}

TEST_F(ListScreenTest, NothingShownSelectsTheFirst) {
  sixty();
  checked.key('L');
  checked.check([&] { expect_page(1, 1); }).key(kKeyEsc);
  viewer_pass();
  EXPECT_TRUE(checked.events.empty());
  EXPECT_EQ(rcount, 0);
}

// The messages that an entry of the upload file answers by name carry the mark: a board reply
// names the board and the number, a mail reply the sender and the title. A message of another
// board with the same number, a mail of the same title from someone else, and the messages only
// posted about are not marked. Without an upload file nothing is.
TEST_F(ListScreenTest, TheMessagesTheUploadFileAnswersAreMarked) {
  index(test::session_log(test::board_message(7, "x\r\n", 3) + test::board_message(8, "x\r\n", 3) +
                          test::mail_message(sj("題"), "x\r\n", "NEKO0123") +
                          test::mail_message(sj("題"), "x\r\n", "SORA0001") +
                          test::board_message(7, "x\r\n", 5) +
                          test::mail_message("Hi", "From a@b.jp (A)\r\nx\r\n", "Internet")));
  ASSERT_EQ(mcount, 6);
  SummaryReader reader(*wri, *pnt);
  MessageSummary m1, m2, m3, m6;
  ASSERT_TRUE(reader.read(1, m1) && reader.read(2, m2) && reader.read(3, m3) && reader.read(6, m6));
  ASSERT_EQ(m6.fields.address, "a@b.jp");
  test::TempDir tmp;
  sv.upfil = tmp.path("UPLOAD.TXT");
  const std::string upload =
      entry_bytes(entry_header(EntryKind::BoardReply, m1.fields.b_no, m1.fields.mess_no), "h",
                  "x\n") +
      entry_bytes(entry_header(EntryKind::NewPost, m2.fields.b_no, "abc"), "", "") +
      entry_bytes(entry_header(EntryKind::MailReply, m3.fields.id, m3.fields.title), "", "") +
      entry_bytes(entry_header(EntryKind::InetReply, m6.fields.address, m6.fields.title), "", "") +
      test::crlf("G3\n");
  // The mark's columns: after the number, kind, subject, ID and handle.
  auto marked = [](int r) { return test::row_bytes(r).substr(72, 2) == sj("済"); };
  for (bool with_file : {true, false}) {
    SCOPED_TRACE(with_file);
    if (with_file)
      std::ofstream(sv.upfil, std::ios::binary) << upload;
    else
      std::remove(sv.upfil.c_str());
    checked.key('L');
    checked.check([&] {
      const bool want[] = {true, false, true, false, false, true};
      for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(marked(3 + k), with_file && want[k]);
      }
    });
    checked.key(kKeyEsc);
    viewer_pass();
    EXPECT_TRUE(checked.events.empty());
  }
}

}  // namespace
