// The log file selector: which files it lists and how, moving through the list with keys and
// the mouse, the chosen path, and the ways it ends the program.
#include "log/filer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "messages.h"
#include "platform/charset.h"
#include "session/state.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::row_bytes;
using test::row_text;
using test::sj;

namespace {

// Every test gets an empty directory and a new 25-row session. The selector reads its settings
// from globals such as logdir, logexp and sizeflg, so a test changes them after start(), which
// sets them back.
struct FilerTest : ::testing::Test {
  test::ScriptedInput in;
  test::TempDir tmp;
  // Has to stay below tmp, whose path() its initialiser calls. It holds no trailing slash, so
  // users add one.
  std::string dir = tmp.path("");
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    set_user_charset(UserCharset::Utf8);
    start(25);
  }
  // May be called again within a test: the session and settings start over, while the files
  // already made stay in the directory.
  void start(int rows) {
    test::fresh_session(in, rows);
    clockflg = 0;
    tcol = 6;
    logexp = "log";
    logdir = dir + "/";
    sizeflg = 0;
  }
  void make(const std::string& name, size_t size = 0) {
    std::ofstream(dir + "/" + name, std::ios::binary) << std::string(size, 'x');
  }
  // Keeps the order list_logs() gives, so comparing the result checks the sorting as well as the
  // choice of files.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const LogEntry& e : list_logs(dir + "/", logexp))
      out.push_back(e.name);
    return out;
  }
  // Runs the selector with the keys given; it must end by choosing.
  std::string choose() {
    filer();
    return logfile;
  }
  // Runs it until it waits for input.
  void until_waiting() {
    // With no keys left the selector would wait for ever; the idle limit makes the input throw,
    // and the screen stays as drawn for the test to read.
    in.idle_limit = 3;
    in.idle = 0;
    EXPECT_THROW(filer(), test::ScriptExhausted);
  }
};

TEST_F(FilerTest, ListsRegularVisibleLogsSortedByName) {
  for (const char* n : {"b.log", "A.LOG", "c.Log", "a.log", "d.txt", ".hidden.log", "e.log.bak",
                        "x y.log", "noext"})
    make(n);
  // Both names end in .log, so only the file type can keep them out of the list.
  mkdir((dir + "/dir.log").c_str(), 0700);
  mkfifo((dir + "/fifo.log").c_str(), 0600);
  // A link counts by what it points to: this one leads to a regular file and is listed under its
  // own name, the dangling one below is left out.
  symlink((dir + "/a.log").c_str(), (dir + "/link.log").c_str());
  symlink((dir + "/missing").c_str(), (dir + "/dangling.log").c_str());
  EXPECT_EQ(names(),
            (std::vector<std::string>{"A.LOG", "a.log", "b.log", "c.Log", "link.log", "x y.log"}));
  // The configured extension is compared without regard to case too, so the same six files match.
  logexp = "LOG";
  EXPECT_EQ(names().size(), 6u);
}

TEST_F(FilerTest, DirectoryAsConfigured) {
  // Backslashes become slashes and a missing last separator is added, but an empty setting stays
  // empty: a slash added there would turn it into the root directory.
  const struct {
    const char* configured;
    const char* dir;
  } cases[] = {
      {"/var/log/kt/", "/var/log/kt/"},
      {"/var/log/kt", "/var/log/kt/"},
      {"logs\\kt\\", "logs/kt/"},
      {"logs\\kt", "logs/kt/"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(log_directory(c.configured), c.dir) << c.configured;
}

TEST_F(FilerTest, LineOfAFile) {
  const std::string kMark = msg::CUT_MARK;
  // Static: GCC's optimiser takes a large local table of strings for uninitialised.
  static const struct {
    const char* name;
    // A size of -1 means unknown, and the line then ends after the padded name even when sizes are
    // on.
    LogEntry e;
    bool sizes;
    // Bytes in CP932, which the padding counts: ログ.log is 10 bytes in UTF-8 but 8 here, so four
    // spaces fill it to 12. In the last case 77 + 4 bytes make 81, one more than the row holds.
    std::string shown;
  } cases[] = {
      {"padded to 12", {"LOG1.TXT", 123456}, false, "LOG1.TXT    "},
      {"with its size in 9", {"LOG1.TXT", 123456}, true, "LOG1.TXT       123456"},
      {"12 characters whole", {"KT950101.LOG", 5}, true, "KT950101.LOG        5"},
      {"longer names whole", {"kt-1995-01-01.log", 5}, true, "kt-1995-01-01.log        5"},
      {"no size known", {"a.log", -1}, true, "a.log       "},
      {"UTF-8 name in CP932", {"ログ.log", 1}, true, sj("ログ.log    ") + "        1"},
      {"invalid name shows placeholders", {"\xff\xfe.log", 1}, false, "??.log      "},
      {"control bytes kept for the screen", {"\x1b[2J.log", 1}, false, "\x1b[2J.log    "},
      {"never wider than the screen",
       {std::string(90, 'n'), 1},
       true,
       std::string(80 - kMark.size(), 'n') + kMark},
      {"cut at a character boundary",
       {std::string(77, 'n') + "ログ", 1},
       false,
       std::string(77, 'n') + kMark},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filer_line(c.e, c.sizes), c.shown) << c.name;
}

TEST_F(FilerTest, ScreenOfTheSelector) {
  // Made in reverse order, so that the rows below show the sorting.
  make("b.log", 10);
  make("a.log", 123456);
  sizeflg = 1;
  until_waiting();
  EXPECT_EQ(row_text(1).substr(0, 22), " PAMU v1.08 by Sorakin");
  // The selected file stands on row 13 and the list runs on from there; with the first file
  // selected nothing comes above it.
  for (int r = 2; r <= 12; r++)
    EXPECT_EQ(row_text(r), "") << "row " << r;
  EXPECT_EQ(row_text(13), "a.log          123456");
  EXPECT_EQ(test::cell_attr(13, 1), kAttrReverse | 7);
  EXPECT_EQ(test::cell_attr(13, 21), kAttrReverse | 7);
  // The bar covers the text only: 12 columns of name and 9 of size end at column 21.
  EXPECT_EQ(test::cell_attr(13, 22), kAttrNormal);
  EXPECT_EQ(row_text(14), "b.log              10");
  EXPECT_EQ(test::cell_attr(14, 1), kAttrNormal);
  EXPECT_EQ(row_text(15), "");
  EXPECT_EQ(row_text(25),
            "   [ '↑' '↓':ログファイル選択 , RET:ログファイル決定 , ESC:ぱむちゃん終了 ]");
  EXPECT_EQ(test::cell_attr(25, 1), kAttrReverse | 6);
}

TEST_F(FilerTest, MouseHelpBarOnATallScreen) {
  start(30);
  in.mouse = true;
  mouseflg = 1;
  make("a.log");
  until_waiting();
  // The help moves to the last row of the taller screen, while the selected file stays on row 13.
  EXPECT_EQ(row_text(30),
            "  [ ↑,↓(Up,Down):ログ選択 , RET(Left):ログ決定 , ESC(Right):ぱむちゃん終了 ]");
  EXPECT_EQ(row_text(13), "a.log");
}

TEST_F(FilerTest, MovingAndChoosing) {
  for (const char* n : {"1.log", "2.log", "3.log"})
    make(n);
  const struct {
    const char* name;
    std::vector<int> keys;
    const char* chosen;
  } cases[] = {
      {"RET takes the first", {}, "1.log"},
      {"down", {kKeyDown}, "2.log"},
      {"down stops at the last", {kKeyDown, kKeyDown, kKeyDown, kKeyDown}, "3.log"},
      {"up stops at the first", {kKeyUp, kKeyDown, kKeyUp, kKeyUp}, "1.log"},
      {"other keys do nothing", {'j', '2', kKeyRight, kKeyDown}, "2.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, so the selection begins at the first file again.
    start(25);
    in.gap();
    for (int k : c.keys)
      in.key(k);
    in.key(kKeyRet);
    EXPECT_EQ(choose(), dir + "/" + c.chosen);
  }
}

// After every move the rows show the list from `top` on, whichever way they were drawn.
TEST_F(FilerTest, RowsFollowTheSelection) {
  // Two digits keep the order by name the same as the order by number.
  for (int k = 1; k <= 30; k++) {
    char n[16];
    std::snprintf(n, sizeof n, "%02d.log", k);
    make(n);
  }
  in.gap();
  // From file 1, twenty steps down reach 21 and five up return to 16, so the list scrolls both
  // ways before the rows are checked.
  for (int k = 0; k < 20; k++)
    in.key(kKeyDown);
  for (int k = 0; k < 5; k++)
    in.key(kKeyUp);
  until_waiting();
  // Selected: file 16, on row 13; row r shows file 16 + r - 13.
  for (int r = 2; r <= 24; r++) {
    // Row 2 shows file 5 and row 24 file 27.
    int file = 16 + r - 13;
    char want[16] = "";
    if (file >= 1 && file <= 30)
      std::snprintf(want, sizeof want, "%02d.log", file);
    EXPECT_EQ(row_text(r), want) << "row " << r;
    EXPECT_EQ(test::cell_attr(r, 1), r == 13 ? kAttrReverse | 7 : kAttrNormal) << "row " << r;
  }
}

TEST_F(FilerTest, MouseMovesAndClicks) {
  for (const char* n : {"1.log", "2.log", "3.log"})
    make(n);
  in.mouse = true;
  mouseflg = 1;
  // A report where the pointer is, then one row down twice, one up, and a left click.
  in.gap().move(40, 12).gap().move(40, 13).gap().move(40, 14).gap().move(40, 13).gap().click(0);
  EXPECT_EQ(choose(), dir + "/2.log");
}

TEST_F(FilerTest, NamesChosenAsTheFileSystemSpellsThem) {
  // A space, a name over 12 characters and bytes that are not UTF-8: the last is displayed with
  // placeholders, yet the path must keep its real bytes.
  for (const std::string& n : {std::string("my log.log"), std::string("a-very-long-name.log"),
                               std::string("\xff\xfe.log")}) {
    SCOPED_TRACE(n);
    make(n);
    start(25);
    in.gap().key(kKeyRet);
    EXPECT_EQ(choose(), dir + "/" + n);
    // Leaves the next name alone in the directory, so that RET on the first entry picks it.
    std::remove((dir + "/" + n).c_str());
  }
}

TEST_F(FilerTest, MoreFilesThanTheOldListHeld) {
  for (int k = 1; k <= 300; k++) {
    char n[16];
    std::snprintf(n, sizeof n, "%03d.log", k);
    make(n);
  }
  in.gap();
  // Ten presses more than there are files; the selection has to stop at the last.
  for (int k = 0; k < 310; k++)
    in.key(kKeyDown);
  in.key(kKeyRet);
  EXPECT_EQ(choose(), dir + "/300.log");
}

TEST_F(FilerTest, DirectoryWithoutSeparatorGetsOne) {
  make("a.log");
  logdir = dir;
  in.gap().key(kKeyRet);
  EXPECT_EQ(choose(), dir + "/a.log");
}

TEST_F(FilerTest, EscAndRightClickEndTheProgram) {
  make("a.log");
  in.gap().key(kKeyEsc);
  EXPECT_THROW(filer(), test::ExitCalled);
  // The selector's screen is cleared before the program ends.
  EXPECT_EQ(row_text(1), "");
  start(25);
  in.mouse = true;
  mouseflg = 1;
  in.gap().click(2);
  EXPECT_THROW(filer(), test::ExitCalled);
}

TEST_F(FilerTest, NoLogFoundEndsTheProgram) {
  make("a.txt");
  logdir = dir;
  EXPECT_THROW(filer(), test::ExitCalled);
  EXPECT_EQ(row_text(1), dir + " のディレクトリを検索した結果、");
  EXPECT_EQ(row_text(2), "        .log の拡張子を持つファイルが見つかりませんでした;_;");
  start(25);
  // A directory that does not exist ends the same way as one without logs.
  logdir = dir + "/none";
  EXPECT_THROW(filer(), test::ExitCalled);
  EXPECT_EQ(row_text(1), dir + "/none のディレクトリを検索した結果、");
}

}  // namespace
