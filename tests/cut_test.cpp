// Cut to file: the prompt, the file it writes (in the user's character set, LF line ends), and
// the names it cannot write.
#include "output/cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "console/console.h"
#include "platform/charset.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/workfiles.h"
#include "support/file_size_limit.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "support/text_file_open.h"

using namespace pamu;
using pamu::test::file_bytes;
using pamu::test::row_text;
using pamu::test::sj;

namespace {

// The message as the file must hold it: an empty first line, then every line, in UTF-8.
const char kMessageFile[] = "\n１行目 日本語\nsecond line\nｱｲｳ 半角\n";

void set_message() {
  std::memset(buff, 0, sizeof buff);
  std::strcpy(buff[1], sj("１行目 日本語").c_str());
  std::strcpy(buff[2], "second line");
  std::strcpy(buff[3], sj("ｱｲｳ 半角").c_str());
  btm = 4;
  top = 1;
  rcount = mcount = 1;
}

struct CutTest : ::testing::Test {
  test::ScriptedInput in;
  test::TempDir dir;  // the current directory while the test runs
  std::string cwd;

  void SetUp() override {
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    cwd = here;
    ASSERT_EQ(chdir(dir.path("").c_str()), 0);
    set_user_charset(UserCharset::Utf8);
  }
  void TearDown() override {
    close_file(wri);
    EXPECT_EQ(chdir(cwd.c_str()), 0);
  }

  // The viewer's screen with a message, then C with `keys`; nothing when the command was still
  // waiting for keys after the last one.
  std::optional<bool> run(const std::string& keys) {
    close_file(wri);
    test::fresh_session(in);
    if (session)
      session();
    if (hold_message_file)
      wri = test::open_text("pamu_w.tmp", "r+").release();
    in.idle_limit = 5;
    clockflg = 0;
    d_cutf = cut_default;
    set_message();
    locate(2, 0);
    std_out("the view");
    in.text(keys);
    try {
      text_cut();
      return true;
    } catch (const test::ScriptExhausted&) {
      return std::nullopt;
    }
  }

  bool exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
  }

  std::string cut_default = "cut.txt";
  std::function<void()> session;   // sets up the session's files after the fresh start
  bool hold_message_file = false;  // the session has pamu_w.tmp open as its message file
};

TEST_F(CutTest, PromptStartsWithTheDefault) {
  ASSERT_EQ(run(""), std::nullopt);
  EXPECT_EQ(row_text(2),
            "[書き込みカット]  (ESC:取り消し, HOME-CLR:入力文字クリア, *:デフォルトファイル)");
  EXPECT_EQ(row_text(3), "");
  EXPECT_EQ(row_text(4), "           ______________________________");
  EXPECT_EQ(row_text(5), "ファイル名>cut.txt");
  EXPECT_TRUE(screen().cursor_shown);
}

TEST_F(CutTest, WritesTheMessage) {
  struct Case {
    const char* name;
    std::string def;
    std::string keys;
    std::string file;  // the file that must hold the message
  } cases[] = {
      {"RET takes the default", "cut.txt", "\r", "cut.txt"},
      {"a typed name", "cut.txt",
       "\x1a"
       "out.txt\r",
       "out.txt"},
      {"a Japanese name reaches the file system in its spelling", "cut.txt",
       "\x1a" + sj("記録.txt") + "\r", "記録.txt"},
      {"* brings the default back", "cut.txt",
       "\x1a"
       "xy*\r",
       "cut.txt"},
      {"a default longer than the field is taken whole", "a-rather-long-default-cut-name.txt", "\r",
       "a-rather-long-default-cut-name.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(c.file) << "an older file of that name\n";
    cut_default = c.def;
    ASSERT_EQ(run(c.keys), true);
    EXPECT_EQ(file_bytes(c.file), kMessageFile);
    EXPECT_EQ(row_text(2), "the view");
    EXPECT_EQ(row_text(5), "");
    EXPECT_FALSE(screen().cursor_shown);
    ::unlink(c.file.c_str());
  }
}

TEST_F(CutTest, EscWritesNothing) {
  ASSERT_EQ(run("\x1b"), true);
  EXPECT_FALSE(exists("cut.txt"));
  EXPECT_EQ(row_text(2), "the view");
  EXPECT_FALSE(screen().cursor_shown);
}

TEST_F(CutTest, EveryLineAlsoThoseScrolledOff) {
  set_message();
  std::string want = "\n";
  for (int i = 1; i < 60; i++) {
    std::snprintf(buff[i], kBuffCols, "line %d", i);
    want += "line " + std::to_string(i) + "\n";
  }
  btm = 60;
  top = 30;
  ASSERT_TRUE(write_cut_file("long.txt"));
  EXPECT_EQ(file_bytes("long.txt"), want);
}

TEST_F(CutTest, NamesThatCannotBeWritten) {
  // The message file of the session, in the current directory as without TMP.
  std::ofstream("pamu_w.tmp") << "messages";
  hold_message_file = true;
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  struct Case {
    const char* name;
    std::string def;
    std::string keys;
    const char* shown;  // the name in the message
    rlim_t limit = 0;   // the file-size limit while the cut runs, 0 for none
  } cases[] = {
      {"a directory that does not exist", "cut.txt",
       "\x1a"
       "nodir/x.txt\r",
       "nodir/x.txt"},
      {"a full disk", "/dev/full", "\r", "/dev/full"},
      {"past the file-size limit", "cut.txt", "\r", "cut.txt", 10},
      {"a FIFO that nobody reads", "fifo", "\r", "fifo"},
      {"the message file of the session", "cut.txt",
       "\x1a"
       "pamu_w.tmp\r",
       "pamu_w.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cut_default = c.def;
    std::optional<test::FileSizeLimit> limit;
    if (c.limit)
      limit.emplace(c.limit);
    ASSERT_EQ(run(c.keys), std::nullopt) << "no key was waited for";
    EXPECT_EQ(row_text(2), std::string("ファイル ") + c.shown + " がオープンできにゃい;_;");
    EXPECT_FALSE(screen().cursor_shown);

    ASSERT_EQ(run(c.keys + " "), true);
    EXPECT_EQ(row_text(2), "the view");
    limit.reset();
    EXPECT_FALSE(exists("nodir"));
    EXPECT_FALSE(exists("cut.txt")) << "a file made by the cut and left half-written";
    EXPECT_EQ(file_bytes("pamu_w.tmp"), "messages");
  }
}

TEST_F(CutTest, TheSessionsOwnFilesAreNeverReplaced) {
  std::ofstream("test.log") << "the log";
  std::ofstream("UPLOAD.TXT") << "ER1;1\r\n";
  std::ofstream("pamu.dat") << "KT test.log 1\n";
  ASSERT_EQ(::link("test.log", "log-link"), 0);
  ASSERT_EQ(::symlink("UPLOAD.TXT", "up-link"), 0);
  ASSERT_EQ(::symlink("NEW_UP.TXT", "new-up-link"), 0);
  std::ofstream("indexed.log") << "read at start-up";
  struct Case {
    const char* name;
    const char* upload;
    const char* typed;
  } cases[] = {
      {"the log", "UPLOAD.TXT", "test.log"},
      {"another name of the log", "UPLOAD.TXT", "log-link"},
      {"the log, renamed since it was indexed", "UPLOAD.TXT", "moved.log"},
      {"the upload file", "UPLOAD.TXT", "UPLOAD.TXT"},
      {"a link to the upload file", "UPLOAD.TXT", "up-link"},
      {"the upload file still to be made", "NEW_UP.TXT", "NEW_UP.TXT"},
      {"a link to where it will be made", "NEW_UP.TXT", "new-up-link"},
      {"the record file", "UPLOAD.TXT", "pamu.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session = [&] {
      logfile = "test.log";
      sv.upfil = c.upload;
      memoryf = "pamu.dat";
      // The log indexed at start-up, closed since and then renamed.
      std::rename("moved.log", "indexed.log");
      int fd = ::open("indexed.log", O_RDONLY);
      user_file_note_fd(fd);
      ::close(fd);
      std::rename("indexed.log", "moved.log");
    };
    const std::string keys = "\x1a" + std::string(c.typed) + "\r";
    ASSERT_EQ(run(keys), std::nullopt) << "no key was waited for";
    EXPECT_EQ(row_text(2), std::string("ファイル ") + c.typed + " がオープンできにゃい;_;");
    EXPECT_EQ(file_bytes("test.log"), "the log");
    EXPECT_EQ(file_bytes("UPLOAD.TXT"), "ER1;1\r\n");
    EXPECT_EQ(file_bytes("pamu.dat"), "KT test.log 1\n");
    EXPECT_EQ(file_bytes("moved.log"), "read at start-up");
    EXPECT_FALSE(exists("NEW_UP.TXT"));
  }
  // Any other file is still replaced without a question.
  std::ofstream("other.txt") << "older";
  ASSERT_EQ(run("\x1a"
                "other.txt\r"),
            true);
  EXPECT_EQ(file_bytes("other.txt"), kMessageFile);
}

// An existing file is replaced whole: what cannot be written leaves the user's old file as it
// was, and what is not a regular file is never written into, even when someone reads it.
TEST_F(CutTest, AnExistingFileIsReplacedWholeOrNotAtAll) {
  const std::string older(40, 'o');
  ASSERT_EQ(::mkfifo("read-fifo", 0600), 0);
  int reader = ::open("read-fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct Case {
    const char* name;
    const char* file;
    rlim_t limit;  // the file-size limit while the cut runs, 0 for none
  } cases[] = {
      {"past the file-size limit", "older.txt", 30},
      {"a FIFO that someone reads", "read-fifo", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.limit)
      std::ofstream(c.file) << older;
    std::optional<test::FileSizeLimit> limit;
    if (c.limit)
      limit.emplace(c.limit);
    ASSERT_EQ(run("\x1a" + std::string(c.file) + "\r"), std::nullopt);
    limit.reset();
    EXPECT_EQ(row_text(2), std::string("ファイル ") + c.file + " がオープンできにゃい;_;");
    if (c.limit) {
      EXPECT_EQ(file_bytes(c.file), older);
    }
  }
  char got[8];
  EXPECT_LE(::read(reader, got, sizeof got), 0) << "the message went into the FIFO";
  ::close(reader);
  // Nothing was left beside the files either.
  DIR* d = ::opendir(".");
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.')
      entries++;
  ::closedir(d);
  EXPECT_EQ(entries, 2);
}

}  // namespace
