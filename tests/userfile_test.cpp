// The user's own text files: the character set and line ends on disk, the write modes, the
// refusals of a working file that is not its own, failed writes, and reading back.
#include "session/userfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "session/workfiles.h"
#include "support/file_size_limit.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::file_bytes;
using test::sj;

namespace {

// The character set is process-wide state that outlives a test, so it is put to UTF-8 both before
// and after each one. A case that stops half way in EUC-JP or CP932 then cannot change what a
// later test reads or writes.
struct UserFileTest : ::testing::Test {
  test::TempDir dir;
  void SetUp() override { set_user_charset(UserCharset::Utf8); }
  void TearDown() override { set_user_charset(UserCharset::Utf8); }
  // The stream is a temporary: it is flushed and closed at the end of the statement, so the bytes
  // are on disk before the next call opens the file. Binary mode keeps CR, LF and Ctrl-Z as given.
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path(name), std::ios::binary) << bytes;
  }
};

// Lines are CP932 in memory, whatever the set on disk. Each case writes the same lines, compares
// the raw bytes, then reads them back under the same set and must get the CP932 lines again with
// none reported as unmappable.
TEST_F(UserFileTest, WrittenInTheUsersCharacterSetWithLf) {
  const std::vector<std::string> lines = {"abc", sj("日本語のテキスト"), "", sj("ｶﾅ") + "\t!"};
  struct Case {
    UserCharset cs;
    std::string bytes;
  } cases[] = {
      {UserCharset::Utf8, "abc\n日本語のテキスト\n\nｶﾅ\t!\n"},
      {UserCharset::EucJp,
       "abc\n\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8\n\n\x8e\xb6\x8e\xc5"
       "\t!\n"},
      {UserCharset::Cp932, "abc\n" + sj("日本語のテキスト") + "\n\n" + sj("ｶﾅ") + "\t!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cs));
    set_user_charset(c.cs);
    std::string p = dir.path("out");
    ASSERT_TRUE(write_user_lines(p, lines));
    EXPECT_EQ(file_bytes(p), c.bytes);
    UserText back = read_user_lines(p);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.lines, lines);
    EXPECT_TRUE(back.unmappable_lines.empty());
  }
}

TEST_F(UserFileTest, AWorkingFileIsWrittenWhole) {
  std::string p = dir.path("f");
  // The old text is longer than the new one, so a write without truncation would leave its tail
  // behind "new\n".
  put("f", "old text that is longer\n");
  ASSERT_TRUE(write_user_lines(p, {"new"}));
  EXPECT_EQ(file_bytes(p), "new\n");
  std::string q = dir.path("fresh");
  ASSERT_TRUE(write_user_lines(q, {"x"}));
  EXPECT_EQ(file_bytes(q), "x\n");
}

TEST_F(UserFileTest, WorkingFileThatIsNotItsOwnIsLeftAlone) {
  put("victim", "precious\n");
  std::string victim = dir.path("victim");
  ASSERT_EQ(symlink(victim.c_str(), dir.path("sym").c_str()), 0);
  ASSERT_EQ(link(victim.c_str(), dir.path("hard").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
  // The victim is compared after every refusal, because both the symbolic and the hard link lead
  // to its bytes. The fifo has no reader, so an open that waited for one would hang the test.
  for (const char* name : {"sym", "hard", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(write_user_lines(dir.path(name), {"x"}));
    EXPECT_EQ(file_bytes(victim), "precious\n");
  }
}

TEST_F(UserFileTest, FullDiskIsAFailure) {
  {
    // The line needs 20 bytes with its LF, ten times the limit. The block ends the limit's
    // lifetime before the next check, which must fail for its missing directory instead.
    test::FileSizeLimit limit(2);
    ASSERT_TRUE(limit.ok());
    errno = 0;
    EXPECT_FALSE(write_user_lines(dir.path("big"), {"more than two bytes"}));
    EXPECT_EQ(errno, EFBIG);
  }
  EXPECT_FALSE(write_user_lines(dir.path("no/such/dir"), {"x"}));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(UserFileTest, ReadingLineEndsAndCtrlZ) {
  // `ended` tells whether the last line kept had a line end; an empty file counts as ended. In
  // "a\r\r\nb" the first CR ends "a", the CR LF ends an empty line, and "b" stays open. Ctrl-Z
  // drops itself and all after it, so "b" before it is unended too.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    bool ended;
  } cases[] = {
      {"empty", "", {}, true},
      {"lf", "a\nb\n", {"a", "b"}, true},
      {"last line without its end", "a\nb", {"a", "b"}, false},
      {"cr lf from another editor", "a\r\nb\r\n", {"a", "b"}, true},
      {"a lone cr ends a line", "a\rb\n", {"a", "b"}, true},
      {"cr only line ends", "a\r//\rb\r", {"a", "//", "b"}, true},
      {"a lone cr before cr lf", "a\r\r\nb", {"a", "", "b"}, false},
      {"lf cr is two line ends", "a\n\rb\n", {"a", "", "b"}, true},
      {"empty lines kept", "\n\na\n", {"", "", "a"}, true},
      {"ctrl-z ends the text",
       "a\nb\x1a"
       "c\nd\n",
       {"a", "b"},
       false},
      {"ctrl-z after a line end", "a\n\x1a", {"a"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("r", c.bytes);
    UserText t = read_user_lines(dir.path("r"));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.lines, c.lines);
    EXPECT_EQ(t.last_line_ended, c.ended);
  }
}

TEST_F(UserFileTest, UnmappableCharactersAreReportedByLine) {
  put("u", "fine\n😀 smile\nbroken \xff byte\n日本語\n");
  UserText t = read_user_lines(dir.path("u"));
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.unmappable_lines, (std::vector<int>{2, 3}));
  ASSERT_EQ(t.lines.size(), 4u);
  EXPECT_EQ(t.lines[1], "? smile");
  EXPECT_EQ(t.lines[2], "broken ? byte");
  EXPECT_EQ(t.lines[3], sj("日本語"));
}

TEST_F(UserFileTest, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);  // no writer: open must not wait
  mkdir(dir.path("d").c_str(), 0700);
  for (const char* name : {"fifo", "d"}) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_FALSE(read_user_lines(dir.path(name)).ok);
    EXPECT_EQ(errno, EINVAL);
  }
  // A device is refused as well; reading this one to its end would never finish.
  EXPECT_FALSE(read_user_lines("/dev/zero").ok);
  errno = 0;
  EXPECT_FALSE(read_user_lines(dir.path("missing")).ok);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(UserFileTest, AWorkingFileIsReadBackOnlyAsAPlainFileOfItsOwn) {
  put("secret", "root:x:0:0\n");
  put("log", "the log\n");
  int fd = open(dir.path("log").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The reset comes before the note, since it would otherwise forget the log just named. The note
  // is taken from the descriptor and must still hold after the close.
  working_files_reset();
  user_file_note_fd(fd);  // the log the user named
  close(fd);
  ASSERT_EQ(symlink("secret", dir.path("link").c_str()), 0);
  // The second name raises the link count of "secret" to two, which is why "hard" is refused
  // although it is a regular file.
  ASSERT_EQ(link(dir.path("secret").c_str(), dir.path("hard").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
  put("plain", "mine\n");
  struct Case {
    const char* name;
    int err;  // 0: read
  } cases[] = {
      {"plain", 0}, {"link", ELOOP}, {"hard", EPERM}, {"log", EPERM}, {"fifo", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that an error left by the previous one cannot pass for this one's.
    errno = 0;
    UserText t = read_user_lines(dir.path(c.name), UserFileKind::Working);
    EXPECT_EQ(t.ok, c.err == 0);
    if (c.err) {
      EXPECT_EQ(errno, c.err);
    }
  }
  // A file the user named is read through its link.
  EXPECT_EQ(read_user_lines(dir.path("link")).lines, std::vector<std::string>{"root:x:0:0"});
  working_files_reset();
}

}  // namespace
