// Whole writes to a descriptor and the file-name helpers of the platform layer.
#include "platform/fdio.h"
#include "platform/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/log_files.h"
#include "support/temp_dir.h"

using namespace pamu;

namespace {

TEST(FdioTest, WritesWholeOrSaysHowFarItGot) {
  test::TempDir dir;
  const std::string f = dir.path("f");
  int fd = ::open(f.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(write_all(fd, "hello world"));
  // At an offset: the bytes there are overwritten, the descriptor's position stays.
  EXPECT_EQ(pwrite_full(fd, "W", 1, 6), 1u);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 11);
  ::close(fd);
  EXPECT_EQ(test::file_bytes(f), "hello World");

  // A full disk takes nothing.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_EQ(write_full(full, "abc", 3), 0u);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(write_all(full, "abc"));
  ::close(full);

  // A pipe that does not wait takes what it has room for: the count says how much.
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
  const std::string big(1 << 20, 'x');
  errno = 0;
  size_t got = write_full(p[1], big.data(), big.size());
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, big.size());
  EXPECT_EQ(errno, EAGAIN);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(FdioTest, OpenRegularTakesOnlyARegularFileAndDoesNotWait) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);  // no writer: an open would wait
  struct stat st;
  for (const std::string& other : {dir.path("fifo"), dir.path(""), std::string("/dev/null")}) {
    SCOPED_TRACE(other);
    errno = 0;
    EXPECT_EQ(open_regular(other, O_RDONLY, st), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(open_regular(dir.path("missing"), O_RDONLY, st), -1);
  EXPECT_EQ(errno, ENOENT);
  int fd = open_regular(dir.path("new"), O_RDWR | O_CREAT, st, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // waits as usual from now on
  ::close(fd);
}

TEST(PathTest, DirOf) {
  struct Case {
    const char* path;
    const char* dir;
    const char* in_dir;  // "x" in that directory
  } cases[] = {
      {"UPLOAD.TXT", ".", "./x"},
      {"/UPLOAD.TXT", "/", "/x"},
      {"/home/u/UPLOAD.TXT", "/home/u", "/home/u/x"},
      {"a/b/", "a/b", "a/b/x"},
      {"C:\\UP.TXT", ".", "./x"},  // a backslash is a character of the name here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dir_of(c.path), c.dir);
    EXPECT_EQ(in_dir(dir_of(c.path), "x"), c.in_dir);
  }
}

}  // namespace
