// The board chooser and its two composers: which board the keys and the mouse choose, what the
// chooser shows, and the entries of a post or mail after the choice and of a moved reply.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compose/board.h"
#include "console/handover.h"
#include "platform/charset.h"
#include "session/state.h"
#include "support/fake_runner.h"
#include "support/log_files.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::file_bytes;
using pamu::test::sj;

namespace {

// Keeps the screen as it was when each key was taken (keep_screens is set).
using PeekInput = test::ScriptedInput;

void set_board(int row, int no, const std::string& name) {
  blist.board_no[row] = no;
  std::snprintf(blist.board_str[row], sizeof blist.board_str[row], "%s", name.c_str());
}

struct BoardTest : ::testing::Test {
  PeekInput in;
  test::LogFiles files;
  test::FakeEditor ed;  // adds the line "x"
  std::string f, u;
  void SetUp() override {
    test::fresh_session(in);
    in.keep_screens = true;
    ed.added = "x\n";
    set_user_charset(UserCharset::Utf8);
    set_process_runner(&ed);
    editor = "ed";
    quot = "> ";
    f = files.dir() + "/pamu_e.tmp";
    u = files.dir() + "/UPLOAD.TXT";
    sv.editf = f;
    sv.upfil = u;
    blist.max_blist = 3;
    set_board(0, 0, sj("メール"));
    set_board(1, 5, "General\r\n");  // a short board line keeps its line end
    set_board(2, 12, sj("雑談ボード"));
    // The shown message: board message 1234 of board 3 by foo.
    mess_flg = 1;
    std::strcpy(b_no, "3");
    std::strcpy(mess_no, "1234");
    std::strcpy(id, "SYS01234");
    std::strcpy(handle, "foo");
    std::strcpy(buff[1], "Message  #1234 95/01/05 SYS01234 foo");
    std::strcpy(buff[2], "hello");
    btm = 3;
    rcount = 1;
  }
  void TearDown() override {
    set_process_runner(nullptr);
    ::unlink(f.c_str());
    ::unlink(u.c_str());
  }
  std::string upload() { return file_bytes(u); }
};

}  // namespace

TEST_F(BoardTest, ZChoosesWithTheKeys) {
  struct {
    const char* name;
    std::vector<int> moves;  // arrow keys before RET
    std::string header;      // after the title abc (and the ID ABC00123 for row 0)
  } cases[] = {
      {"RET at once takes the mail row", {}, "EMABC00123\r\n0\r\nabc\r\nY\r\n"},
      {"two rows down", {kKeyDown, kKeyDown}, "EW12\r\nabc\r\nY\r\n"},
      {"no row past the last", {kKeyDown, kKeyDown, kKeyDown}, "EW12\r\nabc\r\nY\r\n"},
      {"no row before row 0", {kKeyUp, kKeyDown}, "EW5\r\nabc\r\nY\r\n"},
      {"back up", {kKeyDown, kKeyDown, kKeyUp}, "EW5\r\nabc\r\nY\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(u.c_str());
    for (int k : c.moves)
      in.key(k);
    in.key(kKeyRet).text("abc").key(kKeyRet);
    if (c.header[1] == 'M')
      in.text("ABC00123").key(kKeyRet);
    in.gap().key(kKeyRet);  // Y at the confirmation, which empties the key buffer first
    board_nwrite(f, u, "test.log", 1);
    EXPECT_EQ(upload(), c.header + "x\r\n//\r\nS\r\n");
    // A post starts from an empty edit file.
    ASSERT_FALSE(ed.seen.empty());
    EXPECT_EQ(ed.seen.back(), "");
  }
}

TEST_F(BoardTest, ChooserShowsOneRowAtATime) {
  in.key(kKeyDown).key(kKeyDown).key(kKeyEsc);
  board_nwrite(f, u, "test.log", 1);
  const std::vector<std::string> row4 = in.rows_seen(4);
  ASSERT_EQ(row4.size(), 3u);
  const std::string prompt = "'↑'と'↓'キーでボードの選択>";
  EXPECT_EQ(row4[0], prompt + "  0000 : メール");
  EXPECT_EQ(row4[1], prompt + "  0005 : General");
  EXPECT_EQ(row4[2], prompt + "  0012 : 雑談ボード");
  // ESC in the chooser: no editor, nothing written, the message view back.
  EXPECT_TRUE(ed.runs.empty());
  EXPECT_EQ(upload(), "");
}

TEST_F(BoardTest, MouseMovesTakesAndCancels) {
  in.mouse = true;
  mouseflg = 1;
  mousemove = 3;
  mousewait = 0;
  // One row down with the mouse, then a left click takes board 5.
  in.move(40, 12).move(40, 13).click(0).text("abc").key(kKeyRet).gap().key(kKeyRet);
  board_nwrite(f, u, "test.log", 1);
  EXPECT_EQ(upload(), "EW5\r\nabc\r\nY\r\nx\r\n//\r\nS\r\n");
  // A right click cancels.
  ::unlink(u.c_str());
  in.click(2);
  board_nwrite(f, u, "test.log", 1);
  EXPECT_EQ(upload(), "");
  EXPECT_EQ(ed.runs.size(), 1u);
}

TEST_F(BoardTest, ZCancelled) {
  struct {
    const char* name;
    std::function<void(PeekInput&)> keys;
    size_t editor_runs;
  } cases[] = {
      {"ESC at the title", [](PeekInput& i) { i.key(kKeyRet).text("ab").key(kKeyEsc); }, 0},
      {"ESC at the ID", [](PeekInput& i) { i.key(kKeyRet).text("abc").key(kKeyRet).key(kKeyEsc); },
       0},
      {"N at the confirmation",
       [](PeekInput& i) { i.key(kKeyDown).key(kKeyRet).text("abc").key(kKeyRet).gap().text("n"); },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ed.runs.clear();
    c.keys(in);
    board_nwrite(f, u, "test.log", 1);
    EXPECT_EQ(ed.runs.size(), c.editor_runs);
    EXPECT_EQ(upload(), "");
  }
}

TEST_F(BoardTest, MovedReply) {
  movetitle = "$b:$n $h";
  restitle = sj("$hさんの$nへ");
  const std::string quote = sj("> \r\n> Message  #1234 95/01/05 SYS01234 foo\r\n> hello\r\n");
  const std::string head = "foo" + sj("さんの") + "1234" + sj("へ") + "\r\n\r\n";
  struct {
    const char* name;
    std::function<void(PeekInput&)> keys;
    std::string expected;
  } cases[] = {
      {"the default title to board 5",
       [](PeekInput& i) { i.key(kKeyDown).key(kKeyRet).key(kKeyRet).gap().key(kKeyRet); },
       "EW5\r\n3:1234 foo\r\nY\r\n" + head + quote + "x\r\n//\r\nS\r\n"},
      {"the mail row: to the writer",
       [](PeekInput& i) { i.key(kKeyRet).key(kKeyRet).gap().key(kKeyRet); },
       "EMSYS01234\r\n0\r\n3:1234 foo\r\nY\r\n" + head + quote + "x\r\n//\r\nS\r\n"},
      {"* puts the default title back",
       [](PeekInput& i) {
         i.key(kKeyDown)
             .key(kKeyDown)
             .key(kKeyRet)
             .key(kKeyHome)
             .text("zz*")
             .key(kKeyRet)
             .gap()
             .key(kKeyRet);
       },
       "EW12\r\n3:1234 foo\r\nY\r\n" + head + quote + "x\r\n//\r\nS\r\n"},
      {"a typed title",
       [](PeekInput& i) {
         i.key(kKeyDown).key(kKeyRet).key(kKeyHome).text("new").key(kKeyRet).gap().key(kKeyRet);
       },
       "EW5\r\nnew\r\nY\r\n" + head + quote + "x\r\n//\r\nS\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(u.c_str());
    c.keys(in);
    board_nwrite(f, u, "test.log", 0);
    EXPECT_EQ(upload(), c.expected);
  }
}

TEST_F(BoardTest, MovedReplyTitleFieldStartsWithTheDefault) {
  movetitle = "$b:$n $h";
  in.key(kKeyRet).key(kKeyEsc);
  board_nwrite(f, u, "test.log", 0);
  const std::vector<std::string> row7 = in.rows_seen(7);
  ASSERT_EQ(row7.size(), 2u);
  EXPECT_EQ(row7[1], "タイトルをどうぞ>3:1234 foo");
  EXPECT_EQ(upload(), "");
}

TEST_F(BoardTest, MovedReplyWithoutReplyHeader) {
  movetitle = "Re";
  restitle = "";
  in.key(kKeyDown).key(kKeyRet).key(kKeyRet).gap().key(kKeyRet);
  board_nwrite(f, u, "test.log", 0);
  EXPECT_EQ(upload(), "EW5\r\nRe\r\nY\r\n" +
                          sj("> \r\n> Message  #1234 95/01/05 SYS01234 foo\r\n> hello\r\n") +
                          "x\r\n//\r\nS\r\n");
}
