// The texts searched for, kept across runs: where the file is, what it holds (UTF-8, one a
// line, the oldest first), the limit of SEARCH_HISTORY, what another run added meanwhile, the
// lines it cannot take, and a file that cannot be read or written, which is left alone.
#include "core/search_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "session/state.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

struct HistoryTest : ::testing::Test {
  test::ScriptedInput in;
  test::TempDir tmp;
  std::optional<std::string> old_xdg, old_home;
  std::string file;

  static std::optional<std::string> env(const char* n) {
    const char* v = getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* n, const std::optional<std::string>& v) {
    if (v)
      setenv(n, v->c_str(), 1);
    else
      unsetenv(n);
  }
  void SetUp() override {
    old_xdg = env("XDG_STATE_HOME");
    old_home = env("HOME");
    setenv("XDG_STATE_HOME", tmp.path("state").c_str(), 1);
    setenv("HOME", tmp.path("home").c_str(), 1);
    file = tmp.path("state/pamu/search-history");
    next_run();
  }
  void TearDown() override {
    restore("XDG_STATE_HOME", old_xdg);
    restore("HOME", old_home);
    search_history_reset();
  }
  // A new run of the reader, with SEARCH_HISTORY `n`.
  void next_run(int n = 50) {
    test::fresh_session(in);
    srch_hist = n;
    search_history_reset();
  }
  void put(const std::string& bytes) {
    ::mkdir(tmp.path("state").c_str(), 0700);
    ::mkdir(tmp.path("state/pamu").c_str(), 0700);
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::vector<std::string> utf8(const std::vector<std::string>& cp932) {
    std::vector<std::string> out;
    for (const std::string& t : cp932)
      out.push_back(test::utf8(t));
    return out;
  }
};

TEST_F(HistoryTest, WhereTheFileIs) {
  EXPECT_EQ(search_history_path(), file);
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: not taken
  EXPECT_EQ(search_history_path(), tmp.path("home/.local/state/pamu/search-history"));
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(search_history_path(), tmp.path("home/.local/state/pamu/search-history"));
  unsetenv("HOME");
  EXPECT_EQ(search_history_path(), "");
  search_history_add(sj("目印"));  // nowhere to keep it: this run's only
  EXPECT_EQ(utf8(search_history()), std::vector<std::string>{"目印"});
}

TEST_F(HistoryTest, TextsAreKeptAcrossRunsNewestFirst) {
  EXPECT_TRUE(search_history().empty());
  search_history_add(sj("目印"));
  search_history_add("abc");
  search_history_add(sj("目印"));  // again: first, once
  EXPECT_EQ(utf8(search_history()), (std::vector<std::string>{"目印", "abc"}));
  EXPECT_EQ(test::file_bytes(file), "abc\n目印\n");
  struct stat st;
  ASSERT_EQ(::stat(tmp.path("state/pamu").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  next_run();
  EXPECT_EQ(utf8(search_history()), (std::vector<std::string>{"目印", "abc"}));
}

TEST_F(HistoryTest, TheLimitAndNone) {
  next_run(3);
  for (const char* t : {"a", "b", "c", "d", "e"})
    search_history_add(t);
  EXPECT_EQ(search_history(), (std::vector<std::string>{"e", "d", "c"}));
  EXPECT_EQ(test::file_bytes(file), "c\nd\ne\n");
  next_run(2);  // a smaller limit than the file's
  EXPECT_EQ(search_history(), (std::vector<std::string>{"e", "d"}));
  // 0 keeps none: the file is neither read nor written.
  next_run(0);
  EXPECT_TRUE(search_history().empty());
  search_history_add("f");
  EXPECT_TRUE(search_history().empty());
  EXPECT_EQ(test::file_bytes(file), "c\nd\ne\n");
}

// Two runs at once: each one's rewrite keeps what the other added meanwhile.
TEST_F(HistoryTest, WhatAnotherRunAddedStays) {
  EXPECT_TRUE(search_history().empty());
  put("other\n");
  search_history_add("mine");
  EXPECT_EQ(test::file_bytes(file), "other\nmine\n");
  EXPECT_EQ(search_history(), (std::vector<std::string>{"mine", "other"}));
}

TEST_F(HistoryTest, LinesItCannotTakeArePassedOver) {
  put("good\n"                    // kept
      "\xff\xfe bad bytes\n"      // not UTF-8
      "emoji \xf0\x9f\x98\x80\n"  // no CP932 form
      "tab\there\n"               // a control byte
      "\n" +                      // empty
      std::string(61, 'x') +
      "\n"        // longer than the prompt's field
      "crlf\r\n"  // a CR LF line end is a line end
      "最後");    // a last line without its line end
  EXPECT_EQ(utf8(search_history()), (std::vector<std::string>{"最後", "crlf", "good"}));
}

// What stands at the file's name and cannot be read or written is left as it is; the texts of
// the run are still recalled.
TEST_F(HistoryTest, AFileThatCannotBeReadOrWrittenIsLeftAlone) {
  // A FIFO: never opened for long, never replaced.
  ::mkdir(tmp.path("state").c_str(), 0700);
  ::mkdir(tmp.path("state/pamu").c_str(), 0700);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(search_history().empty());
  search_history_add("a");
  struct stat st;
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(search_history(), std::vector<std::string>{"a"});
  ::unlink(file.c_str());

  // A file that a write cannot grow (a file-size limit, which binds root too).
  next_run();
  put("old\n");
  {
    test::FileSizeLimit limit(4);
    ASSERT_TRUE(limit.ok());
    search_history_add("new");
  }
  EXPECT_EQ(test::file_bytes(file), "old\n");
  EXPECT_EQ(search_history(), (std::vector<std::string>{"new", "old"}));

  // A state directory that cannot be made: a file in its place.
  next_run();
  setenv("XDG_STATE_HOME", tmp.path("plain").c_str(), 1);
  std::ofstream(tmp.path("plain")) << "x";
  search_history_add("b");
  EXPECT_EQ(test::file_bytes(tmp.path("plain")), "x");
  EXPECT_EQ(search_history(), std::vector<std::string>{"b"});
}

}  // namespace
