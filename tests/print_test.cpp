// Printing: the question, the command line handed to the shell, the print file the command
// sees, and the print files that are refused or left alone.
#include "output/print.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/handover.h"
#include "core/viewer.h"
#include "platform/charset.h"
#include "session/state.h"
#include "support/fake_runner.h"
#include "support/file_size_limit.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::file_bytes;
using pamu::test::row_text;
using pamu::test::sj;

namespace {

// The leading empty line is row 0 of buff, which run() leaves blank; the three texts follow from
// row 1. The rows are held in Shift-JIS and arrive here in the user's charset, UTF-8.
const char kMessageFile[] = "\n１行目 日本語\nsecond line\nthird\n";

// lstat does not follow links, so a symbolic link counts as existing even when its target does
// not.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// No shell is started: the fake runner records the argument list and calls child in place of the
// command. run() sets up the screen and message anew each time, so a test may call it repeatedly.
struct PrintTest : ::testing::Test {
  test::ScriptedInput in;
  test::FakeRunner runner;
  test::TempDir tmp;
  std::string prtf = tmp.path("pamu_o.tmp");
  std::optional<std::string> printed;  // the print file as the print command found it

  void SetUp() override {
    set_user_charset(UserCharset::Utf8);
    // This is the one moment when the print file can be seen, since printout deletes it once the
    // command is done. printed stays empty if the file was not there.
    runner.child = [this](const std::vector<std::string>&) {
      if (exists(prtf))
        printed = file_bytes(prtf);
      in.key('q');  // typed while the print program runs
    };
    set_process_runner(&runner);
  }
  // The runner is a member of the fixture, so the global pointer must be cleared before the
  // fixture is destroyed.
  void TearDown() override { set_process_runner(nullptr); }

  // The viewer's screen with a message of three lines, then P with `keys`; false when the
  // command was still waiting for keys after the last one.
  bool run(const std::string& keys) {
    test::fresh_session(in);
    // Makes a command that still wants a key throw ScriptExhausted instead of waiting for ever;
    // run() turns that into false.
    in.idle_limit = 5;
    clockflg = 0;
    print.prt_flg = 1;
    print.prt_prg = "lpr -P office";
    std::memset(buff, 0, sizeof buff);
    std::strcpy(buff[1], sj("１行目 日本語").c_str());
    std::strcpy(buff[2], "second line");
    std::strcpy(buff[3], "third");
    // btm is one past the last row in use, so rows 0 to 3 are printed.
    btm = 4;
    top = 1;
    rcount = mcount = 1;
    locate(2, 0);
    std_out("the view");
    in.gap().text(keys);  // typed once the question is up
    try {
      printout(prtf);
      return true;
    } catch (const test::ScriptExhausted&) {
      return false;
    }
  }
};

TEST_F(PrintTest, QuestionWithNPreselected) {
  ASSERT_FALSE(run(""));
  EXPECT_EQ(row_text(2), "[書き込みプリントアウト]  (ESC:取り消し)");
  EXPECT_EQ(row_text(13), "                              |  印刷しますか？  |");
  EXPECT_EQ(row_text(14), "                              |  Y:確認  N:中止  |");
  EXPECT_NE(test::cell_attr(14, 41), 0) << "N is highlighted";
}

TEST_F(PrintTest, AnswersThatPrintNothing) {
  // Return prints nothing because N is preselected, and ESC still cancels after a backspace.
  for (const char* keys : {"\r", "n", "\x1b", "\b\x1b"}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(run(keys));
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_FALSE(exists(prtf));
    EXPECT_EQ(row_text(2), "the view");
    EXPECT_FALSE(screen().cursor_shown);
  }
}

TEST_F(PrintTest, YesPrintsTheMessageAndDeletesTheFile) {
  ASSERT_TRUE(run("y"));
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0],
            (std::vector<std::string>{"/bin/sh", "-c", "lpr -P office '" + prtf + "'"}));
  EXPECT_EQ(printed, kMessageFile) << "a message of three lines is printed as four";
  EXPECT_FALSE(exists(prtf));
  // The child queued a 'q' during the run; an empty queue shows that it was thrown away and cannot
  // reach the viewer as a command.
  EXPECT_TRUE(in.events.empty()) << "keys typed while printing were kept";
  EXPECT_EQ(row_text(2), "the view");
  EXPECT_EQ(row_text(14), "");
  EXPECT_FALSE(screen().cursor_shown);
}

TEST_F(PrintTest, PathIsOneWordOfTheCommand) {
  ASSERT_EQ(::mkdir(tmp.path("my tmp's $HOME").c_str(), 0700), 0);
  prtf = tmp.path("my tmp's $HOME/pamu_o.tmp");
  ASSERT_TRUE(run("y"));
  ASSERT_EQ(runner.runs.size(), 1u);
  // Single quotes keep the blank and $HOME literal. A quote within the path has to close the
  // quoting, add an escaped quote and open it again, so tmp's becomes tmp'\''s.
  EXPECT_EQ(runner.runs[0][2],
            "lpr -P office '" + tmp.path("") + "/my tmp'\\''s $HOME/pamu_o.tmp'");
  EXPECT_EQ(printed, kMessageFile);
}

TEST_F(PrintTest, ProgramThatCannotStartIsNotReported) {
  runner.status = -1;
  // True means that printout returned without waiting for a key, so no message was put up.
  ASSERT_TRUE(run("y"));
  EXPECT_EQ(row_text(2), "the view");
  EXPECT_FALSE(exists(prtf));
}

TEST_F(PrintTest, PrintFilesThatAreRefused) {
  const std::string other = tmp.path("other");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string path;
    rlim_t limit = 0;  // the file-size limit while printing, 0 for none
  } cases[] = {
      {"a directory that does not exist", [] {}, tmp.path("missing/pamu_o.tmp")},
      {"a symbolic link", [&] { ASSERT_EQ(::symlink(other.c_str(), prtf.c_str()), 0); }, prtf},
      {"a hard link", [&] { ASSERT_EQ(::link(other.c_str(), prtf.c_str()), 0); }, prtf},
      {"past the file-size limit", [] {}, prtf, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(other) << "not to be printed";
    // Runs while prtf still has its usual name, which is where the links are made, and before the
    // size limit is in force.
    c.prepare();
    prtf = c.path;
    std::optional<test::FileSizeLimit> limit;
    if (c.limit)
      limit.emplace(c.limit);
    // The first run stops at the message so that the screen can be read. The second has one more
    // key, which dismisses the message and must bring the view back.
    ASSERT_FALSE(run("y")) << "no key was waited for";
    // With the path in it the message may be wider than the screen, so two rows are joined.
    EXPECT_EQ(row_text(2) + row_text(3), "テンポラリファイル " + c.path + " がオープンできない;_;");
    EXPECT_TRUE(runner.runs.empty());
    ASSERT_TRUE(run("y "));
    limit.reset();
    EXPECT_EQ(row_text(2), "the view");
    if (c.limit) {
      EXPECT_FALSE(exists(prtf)) << "half a message is left";
    }
    // Writing through either link would have changed this file.
    EXPECT_EQ(file_bytes(other), "not to be printed");
    ::unlink(prtf.c_str());
    prtf = tmp.path("pamu_o.tmp");
  }
}

TEST_F(PrintTest, AFilePutInItsPlaceMeanwhileIsLeftAlone) {
  // Replaces the fixture's child: while the command runs, a rename puts a different file under the
  // same name. The clean-up must therefore check that the file is still its own and not delete by
  // name alone.
  runner.child = [this](const std::vector<std::string>&) {
    std::ofstream(prtf + ".new") << "someone else's";
    ASSERT_EQ(::rename((prtf + ".new").c_str(), prtf.c_str()), 0);
  };
  ASSERT_TRUE(run("y"));
  EXPECT_EQ(file_bytes(prtf), "someone else's");
}

// The viewer runs C only while a message is shown, and P only then and with printing on.
TEST(OutputKeys, RunOnlyWhenTheyApply) {
  struct Case {
    int code, rcount, prt_flg;
    bool runs;
  } cases[] = {
      {'c', 0, 1, false}, {'C', 1, 0, true}, {'p', 0, 1, false},
      {'p', 1, 0, false}, {'P', 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, char(c.code)) + " rcount " + std::to_string(c.rcount) +
                 " PRINTOR " + std::to_string(c.prt_flg));
    test::ScriptedInput in;
    test::fresh_session(in);
    in.idle_limit = 5;
    clockflg = 0;
    rcount = c.rcount;
    mcount = 1;
    btm = 2;
    print.prt_flg = c.prt_flg;
    locate(2, 0);
    std_out("the view");
    in.key(c.code);
    // A key that does not apply lets viewer_pass return. One that does opens a screen that runs
    // out of keys, so the exception tells the two apart, and row 2 confirms it.
    bool waited = false;
    try {
      viewer_pass();
    } catch (const test::ScriptExhausted&) {
      waited = true;  // the command's own screen is up, waiting for keys
    }
    EXPECT_EQ(waited, c.runs);
    EXPECT_EQ(row_text(2) == "the view", !c.runs);
  }
}

}  // namespace
