// Help and panic screen: their texts at their rows and columns, and the message view given back
// afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/handover.h"
#include "console/input.h"
#include "core/help.h"
#include "core/panic.h"
#include "core/shell.h"
#include "messages.h"
#include "session/state.h"
#include "support/fake_runner.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::row_bytes;
using test::row_text;
using test::sj;

namespace {

struct ScreensTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override { start(25); }
  // Apart from SetUp so that a test can begin again with another screen height. The clock is off
  // by default, since it would draw over rows the tests compare.
  void start(int rows) {
    test::fresh_session(in, rows);
    clockflg = 0;
  }
  void show_view() {
    std_out("\x1b[2J");
    locate(1, 0);
    std_out("\x1b[7;37mstatus bar\x1b[m");
    for (int r = 2; r <= exline + 24; r++) {
      locate(r, 0);
      std_out("view row " + std::to_string(r));
    }
    // Hides the cursor; expect_view requires it to be hidden again after a command has shown it.
    std_out("\x1b[>5h");
  }
  void expect_view() {
    EXPECT_EQ(row_text(1), "status bar");
    // The 7 is the white of the 37 in show_view's escape sequence.
    EXPECT_EQ(test::cell_attr(1, 1), kAttrReverse | 7);
    for (int r = 2; r <= 24; r++)
      EXPECT_EQ(row_text(r), "view row " + std::to_string(r)) << "row " << r;
    EXPECT_FALSE(screen().cursor_shown);
  }
  // Runs `cmd` until it waits for the key that ends it.
  template <class F>
  void while_waiting(F cmd) {
    in.idle_limit = 3;
    in.idle = 0;
    EXPECT_THROW(cmd(), test::ScriptExhausted);
    in.idle_limit = 1000;
  }
  // `utf8` stands at row `row`, 1-based column `col`.
  void expect_at(int row, int col, const std::string& utf8) {
    std::string want = sj(utf8);
    // In CP932 a double-width character takes two bytes as well as two columns, so a column is
    // also a byte position: column 8 starts at byte 7.
    EXPECT_EQ(row_bytes(row).substr(col - 1, want.size()), want) << "row " << row;
  }
};

TEST_F(ScreensTest, HelpTextsAtTheirPlaces) {
  // Row 20 shows the name of the user's shell, so it is fixed here; zsh is expected there.
  setenv("SHELL", "/usr/bin/zsh", 1);
  show_view();
  while_waiting(help_screen);
  struct {
    int row, col;
    const char* text;
  } const texts[] = {
      {2, 1, "[ぱむちゃん操作ガイド]"},
      {2, 54, "キーかマウスを押して下さい"},
      {4, 8, "→, 6, RET, (Right):次の書き込みに進む"},
      {5, 8, "←, 4, BS , (Left) :前の書き込みに戻る"},
      {6, 8, "↑, 8, (Up)        :書き込みを上へスクロール(23行以上ある場合)"},
      {7, 8, "↓, 2, (Down)      :書き込みを下へスクロール(23行以上ある場合)"},
      {12, 8, "Z                  :ボード選択後、メールやボードへ新規書き込み"},
      {19, 8, "Help               :ヘルプの表示"},
      {20, 8, "!                  :shell (zshの起動)"},
      {21, 8, "Home-CLR           :ぱにっくもーど(^^;"},
      {22, 8, "ESC                :ぱむちゃんの終了"},
      {23, 52, "カッコ内はマウスの操作です."},
      {24, 38, "コマンドは大文字の部分をタイプして下さい."},
  };
  for (const auto& t : texts)
    expect_at(t.row, t.col, t.text);
  // The key part of every command row is 19 columns wide: the colon stands in column 27.
  for (int r = 4; r <= 22; r++)
    EXPECT_EQ(row_bytes(r)[26], ':') << "row " << r;
  // The view had text in these rows, so blank ones show that the help cleared them. Row 1 keeps
  // the status bar.
  EXPECT_EQ(row_text(3), "");
  EXPECT_EQ(row_text(25), "");
  EXPECT_EQ(row_text(1), "status bar");
}

TEST_F(ScreensTest, HelpEndsOnAKeyOrClickAndGivesTheViewBack) {
  show_view();
  in.key('x');
  help_screen();
  expect_view();
  // The key that ends the help must be used up, or the reader would take it as a command.
  EXPECT_TRUE(in.events.empty());

  // The same again with a click, for which both the input and the reader's flag must have the
  // mouse on.
  in.mouse = true;
  mouseflg = 1;
  in.click(0);
  help_screen();
  expect_view();
}

// The name is what follows the last slash, turned from UTF-8 into CP932 and held to 24 bytes: the
// 30 characters of the last case lose their end, and the cut mark counts towards the 24. Unset and
// empty both give "sh". Control bytes stay in the name.
TEST_F(ScreensTest, ShellNameOnTheHelpRow) {
  const struct {
    const char* shell;  // nullptr: unset
    std::string shown;
  } cases[] = {
      {nullptr, "sh"},
      {"", "sh"},
      {"/bin/bash", "bash"},
      {"fish", "fish"},
      {"/opt/\x1b]0;x\x07sh", "\x1b]0;x\x07sh"},
      {"/opt/\xe3\x81\x97\xe3\x81\x87\xe3\x82\x8b", sj("しぇる")},
      {"/x/abcdefghijklmnopqrstuvwxyz0123",
       std::string("abcdefghijklmnopqrstuvwx").substr(0, 24 - std::string(msg::CUT_MARK).size()) +
           msg::CUT_MARK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    if (c.shell)
      setenv("SHELL", c.shell, 1);
    else
      unsetenv("SHELL");
    EXPECT_EQ(shell_display_name(), c.shown);
  }
  unsetenv("SHELL");
  EXPECT_EQ(shell_program(), "/bin/sh");
}

// The shell runs through the hand-over with the banner for the terminal's own screen; one that
// cannot be started is reported and the reader goes on.
struct ShellTest : ScreensTest {
  test::FakeRunner runner;
  void SetUp() override {
    ScreensTest::SetUp();
    // Stands in for starting real processes, so no shell is run by these tests.
    set_process_runner(&runner);
  }
  void TearDown() override {
    // The runner is a member and goes with the test; the global pointer must be cleared before
    // that.
    set_process_runner(nullptr);
    unsetenv("SHELL");
  }
};

TEST_F(ShellTest, RunsTheShellAndGivesTheViewBack) {
  setenv("SHELL", "/bin/sh", 1);
  show_view();
  bool cursor_in_child = false;
  std::string row2_in_child, row4_in_child;
  // Called in place of the child process, so it sees the screen as the shell would find it. The
  // values are copied out because the view is back by the time shell_command returns.
  runner.child = [&](const std::vector<std::string>&) {
    cursor_in_child = screen().cursor_shown;
    row2_in_child = row_text(2);
    row4_in_child = row_text(4);
  };
  runner.status = 130;  // a child ended by SIGINT is no failure of the reader
  shell_command();
  ASSERT_EQ(runner.runs.size(), 1u);
  const std::vector<std::string>& argv = runner.runs[0];
  ASSERT_EQ(argv.size(), 6u);
  EXPECT_EQ(argv[0], "/bin/sh");
  EXPECT_EQ(argv[1], "-c");
  EXPECT_EQ(argv[3], "/bin/sh");  // the shell is an argument, never part of the command text
  // With sh -c, the arguments after the command text become $0, $1 and so on, so the banner too
  // reaches the child as data. Joining the two leaves open where the text is split. Its two line
  // ends put the second sentence on row 4, two below "shell...".
  EXPECT_EQ(argv[4] + argv[5], "shell...\n\nType 'exit' to return to PAMUchan...\n");
  EXPECT_TRUE(cursor_in_child);
  EXPECT_EQ(row2_in_child, "shell...");
  EXPECT_EQ(row4_in_child, "Type 'exit' to return to PAMUchan...");
  expect_view();
  EXPECT_FALSE(screen().fnkey_line);
}

TEST_F(ShellTest, ShellThatCannotStartIsReported) {
  const struct {
    const char* name;
    const char* shell;
    int status;
  } cases[] = {
      {"no such program", "/nonexistent/shell", 0},
      {"the start fails", "/bin/sh", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("SHELL", c.shell, 1);
    runner.status = c.status;
    show_view();
    in.gap(3);
    in.idle_limit = 3;
    in.idle = 0;
    EXPECT_THROW(shell_command(), test::ScriptExhausted);
    EXPECT_EQ(row_text(5), std::string("シェル ") + c.shell +
                               " を起動できましぇん;_;  キーかマウスを押してください.");
    // Run once more, now with a key, to see that the key ends the message and the view returns.
    in.idle_limit = 1000;
    show_view();
    in.key('x');
    shell_command();
    expect_view();
  }
}

// The panic screen, in a directory of its own.
struct PanicTest : ScreensTest {
  test::TempDir tmp;
  // Built from tmp, which must therefore be declared before it.
  std::string dir = tmp.path(""), here;
  void SetUp() override {
    ScreensTest::SetUp();
    ASSERT_FALSE(dir.empty());
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    here = cwd;
    // The panic file is looked for in the current directory by its bare name, so the tests must
    // not run where a real one could lie.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    old_path = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override {
    // Leave the directory first: tmp is destroyed after TearDown, and the next test must not start
    // in a directory that is gone.
    EXPECT_EQ(chdir(here.c_str()), 0);
    setenv("PATH", old_path.c_str(), 1);
  }
  void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string old_path;
};

TEST_F(PanicTest, FileFoundHereOrAlongPath) {
  // The double colon makes an empty element between a and b. The steps below add candidates one at
  // a time: b's file is found, a directory of that name in a does not hide it, and a file in the
  // current directory goes before b's.
  setenv("PATH", (dir + "/a::" + dir + "/b").c_str(), 1);
  mkdir((dir + "/a").c_str(), 0700);
  mkdir((dir + "/b").c_str(), 0700);
  EXPECT_EQ(find_panic_file(), "");
  write(dir + "/b/pamu.pnc", "b");
  EXPECT_EQ(find_panic_file(), dir + "/b/pamu.pnc");
  mkdir((dir + "/a/pamu.pnc").c_str(), 0700);  // not a regular file: passed over
  EXPECT_EQ(find_panic_file(), dir + "/b/pamu.pnc");
  write("pamu.pnc", "here");
  EXPECT_EQ(find_panic_file(), "pamu.pnc");
}

// Line ends become a plain \n, but a lone \r stays. A tab fills up to the next multiple of 8:
// after "ab" that is six spaces, so "c" stands in the ninth column.
TEST_F(PanicTest, TextAsTheScreenShowsIt) {
  const struct {
    const char* name;
    std::string file;
    std::string shown;
  } cases[] = {
      {"CP932 as it is", sj("編集中\r\n") + "line 2\r\n", sj("編集中\n") + "line 2\n"},
      {"UTF-8 converted", "編集中\nline 2\n", sj("編集中\n") + "line 2\n"},
      {"control bytes left for the screen", "a\x1b[2Jb\x07\rc\n", "a\x1b[2Jb\x07\rc\n"},
      {"tabs to the next stop of 8", "ab\tc\n", "ab      c\n"},
      {"Ctrl-Z ends the text", "shown\n\x1ahidden\n", "shown\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panic_text(c.file), c.shown);
  }
}

TEST_F(PanicTest, ShowsTheFileTheBarAndTheCursor) {
  for (int rows : {25, 30}) {
    SCOPED_TRACE(rows);
    // A fresh session of this height, in place of the 25 rows from SetUp.
    start(rows);
    write("pamu.pnc", "#include <stdio.h>\n\x1b[31mint main()\n{\n");
    show_view();
    while_waiting(panic_screen);
    EXPECT_EQ(row_text(1), "#include <stdio.h>");
    // The escape sequence has to appear as characters; carried out, it would vanish from the row
    // and colour the text.
    EXPECT_EQ(row_text(2), "\x1b[31mint main()");
    EXPECT_EQ(row_text(3), "{");
    EXPECT_EQ(row_text(4), "");
    int bar = exline + 24;
    EXPECT_EQ(row_text(bar),
              "     保存   読込   検索   置換   複写      copy   file   disk   exec   終了");
    // The first label takes columns 5 to 10, one blank on each side of its four columns of text;
    // column 11 is the plain gap before the next label.
    EXPECT_EQ(test::cell_attr(bar, 5), kAttrReverse | 7);
    EXPECT_EQ(test::cell_attr(bar, 10), kAttrReverse | 7);
    EXPECT_EQ(test::cell_attr(bar, 11), kAttrNormal);
    // The cursor's place does not depend on the screen height, unlike the bar's.
    EXPECT_EQ(screen().row, 9);
    EXPECT_EQ(screen().col, 26);
    EXPECT_TRUE(screen().cursor_shown);
  }
}

TEST_F(PanicTest, TheClockStaysOffItsText) {
  clockflg = 1;
  // Static, so the lambda can use it without a capture.
  static long now;
  now = 1000000L;
  // Each reading is one later than the last, so the clock has a new time to draw whenever it is
  // asked. That would spoil row 1 if the panic screen let it.
  input_set_clock([] { return now++; });
  for (bool found : {true, false}) {
    SCOPED_TRACE(found);
    if (found)
      write("pamu.pnc", "int main(void) { return 0; }\n");
    else
      ::unlink("pamu.pnc");
    // Nothing can be found along this path, so the first round also shows that the current
    // directory is searched without being named in PATH.
    setenv("PATH", "/nonexistent", 1);
    show_view();
    while_waiting(panic_screen);
    EXPECT_EQ(row_text(1),
              found ? "int main(void) { return 0; }" : "pamu.pncが見つかりましぇん;_;");
  }
  // Takes the counter out again; it would otherwise stay for later tests.
  input_set_clock(nullptr);
}

TEST_F(PanicTest, NotFoundSaysSo) {
  setenv("PATH", "/nonexistent", 1);
  show_view();
  while_waiting(panic_screen);
  EXPECT_EQ(row_text(1), "pamu.pncが見つかりましぇん;_;");
  EXPECT_EQ(row_text(2), "キーかマウスを押してください.");
  EXPECT_EQ(row_text(3), "");
}

TEST_F(PanicTest, KeyGivesTheViewBack) {
  write("pamu.pnc", "text\n");
  show_view();
  // The gap makes the key arrive after the screen is up; keys that come before it are dropped.
  in.gap().key(kKeyHome);
  panic_screen();
  expect_view();
  EXPECT_TRUE(in.events.empty());
}

TEST_F(PanicTest, KeysTypedBeforeItAreDropped) {
  write("pamu.pnc", "text\n");
  show_view();
  // 'a' is typed ahead and 'b' comes after the pause. If 'a' were taken as the ending key, 'b'
  // would still be in the queue and the last check would fail.
  in.key('a').gap().key('b');
  panic_screen();
  expect_view();
  EXPECT_TRUE(in.events.empty());
}

}  // namespace
