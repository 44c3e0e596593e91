// The files the user named keep their identity for the whole run: once the log is closed and
// deleted, or the upload file is replaced by a rewrite (E), the system may give the freed inode
// number to the next new file (ext4 does so at once), and that file (the edit file, a cut file,
// a record file made anew) must not count as the user's: it was refused, and the reader ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "session/workfiles.h"
#include "session/writer.h"
#include "support/temp_dir.h"

using namespace pamu;

namespace {

struct UserFileIdentityTest : ::testing::Test {
  test::TempDir tmp;
  void SetUp() override { working_files_reset(); }
  void TearDown() override { working_files_reset(); }
  std::string put(const std::string& name, const std::string& bytes) {
    std::string p = tmp.path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // New files made one after another where the freed number is given out: none is the user's,
  // each is taken as a working file.
  void new_files_are_not_the_users() {
    for (int k = 0; k < 4; k++) {
      std::string work = tmp.path("pamu_e" + std::to_string(k) + ".tmp");
      EXPECT_TRUE(write_working_file(work, "")) << work;
      std::string cut = put("cut" + std::to_string(k), "x");
      EXPECT_FALSE(is_user_file(cut)) << cut;
    }
  }
};

TEST_F(UserFileIdentityTest, TheLogClosedAndDeleted) {
  std::string log = put("KT.LOG", "log text\r\n");
  int fd = ::open(log.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  user_file_note_fd(fd);
  ::close(fd);  // indexed
  ASSERT_EQ(::unlink(log.c_str()), 0);
  new_files_are_not_the_users();
}

TEST_F(UserFileIdentityTest, TheUploadFileReplacedByARewrite) {
  std::string up = put("UPLOAD.TXT", "EW12\r\n");
  user_file_note_path(up);
  std::string fresh = put("UPLOAD.TXT.new", "EW12\r\nmore\r\n");
  ASSERT_EQ(::rename(fresh.c_str(), up.c_str()), 0);
  new_files_are_not_the_users();
}

// What the identity is kept for still holds: the file under another name is the user's.
TEST_F(UserFileIdentityTest, TheFileUnderAnotherNameStaysTheUsers) {
  std::string up = put("UPLOAD.TXT", "EW12\r\n");
  std::string link = tmp.path("other-name");
  ASSERT_EQ(::link(up.c_str(), link.c_str()), 0);
  user_file_note_path(up);
  ASSERT_EQ(::unlink(up.c_str()), 0);
  EXPECT_TRUE(is_user_file(link));
  EXPECT_FALSE(write_working_file(link, ""));
}

}  // namespace
