// Start-up: the upload file for a log, the log's base name, the working file names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/startup.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/workfiles.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;

namespace {

struct StartupTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override { test::fresh_session(in); }
};

// Slash and backslash both separate, and the last of either kind counts. A drive letter is no
// separator, so "A:KT0101.LOG" comes back whole.
TEST_F(StartupTest, BaseName) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\LOG\\KT0101.LOG", "KT0101.LOG"}, {"KT0101.LOG", "KT0101.LOG"},
      {"A:KT0101.LOG", "A:KT0101.LOG"},      {"logs/kt/KT0101.LOG", "KT0101.LOG"},
      {"/abs\\mixed/KT.LOG", "KT.LOG"},
  };
  for (auto [path, base] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(base_name(path), base);
  }
}

// choose_upload compares the start of the log's name with the prefixes in i_name, in order and
// ignoring case, and takes the upload name at the same index in o_name. KT0101.LOG fits both "kt"
// and "KT01", and entry 0 wins although entry 1 is longer.
TEST_F(StartupTest, UploadFileChoice) {
  struct Case {
    const char* log;
    const char* upload;
    int index;
  };
  // The number of entries in use. It is also the index returned when none matches, which goes with
  // defname.
  cfgb = 3;
  i_name[0] = "kt";
  o_name[0] = "KTUP.TXT";
  i_name[1] = "KT01";
  o_name[1] = "X.TXT";
  i_name[2] = "ABC";
  o_name[2] = "ABC_UP.TXT";
  defname = "DEFAULT.TXT";
  const Case cases[] = {
      {"KT0101.LOG", "KTUP.TXT", 0},  // case ignored, first match wins
      {"kt0101.log", "KTUP.TXT", 0}, {"aBc.LOG", "ABC_UP.TXT", 2},
      {"XYZ.LOG", "DEFAULT.TXT", 3}, {"K", "DEFAULT.TXT", 3},  // shorter than the prefix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    std::string up;
    EXPECT_EQ(choose_upload(c.log, up), c.index);
    EXPECT_EQ(up, c.upload);
  }
}

// A prefix of length zero fits any log name, so entries behind it are not reached, even "KT" for a
// KT log.
TEST_F(StartupTest, EmptyPrefixMatchesEveryName) {
  cfgb = 2;
  i_name[0] = "";
  o_name[0] = "ALL.TXT";
  i_name[1] = "KT";
  o_name[1] = "KT.TXT";
  std::string up;
  EXPECT_EQ(choose_upload("KT0101.LOG", up), 0);
  EXPECT_EQ(up, "ALL.TXT");
}

// working_names puts the directory in front of four fixed names and turns backslashes into
// slashes. Null and the empty string both mean the current directory.
TEST_F(StartupTest, WorkingFileNames) {
  ASSERT_TRUE(working_names(nullptr));
  EXPECT_EQ(sv.w_tmp, "pamu_w.tmp");
  EXPECT_EQ(sv.point, "pamu_p.tmp");
  EXPECT_EQ(sv.editf, "pamu_e.tmp");
  EXPECT_EQ(sv.prntf, "pamu_o.tmp");
  ASSERT_TRUE(working_names("C:\\TMP\\"));
  EXPECT_EQ(sv.w_tmp, "C:/TMP/pamu_w.tmp");
  ASSERT_TRUE(working_names("/tmp/"));
  EXPECT_EQ(sv.prntf, "/tmp/pamu_o.tmp");
  ASSERT_TRUE(working_names(""));  // an empty TMP is no TMP
  EXPECT_EQ(sv.editf, "pamu_e.tmp");
  // Nothing is inserted between directory and name, so without a closing separator they would run
  // together as "/tmppamu_w.tmp". Such a directory is refused.
  EXPECT_FALSE(working_names("C:\\TMP"));
  EXPECT_FALSE(working_names("/tmp"));
}

// The upload file at start-up, next to a log and the working files of a TMP directory.
struct UploadFileTest : StartupTest {
  test::TempDir dir;
  std::string at(const std::string& name) const { return dir.path(name); }
  // Binary mode keeps the bytes as given, and the unnamed stream closes with the statement, so the
  // file is complete when put returns.
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  void SetUp() override {
    StartupTest::SetUp();
    put("test.log", "the log\r\n");
    logfile = at("test.log");
    // This only builds names, so it succeeds before the directory is made on the next line.
    ASSERT_TRUE(working_names((at("tmp") + "/").c_str()));
    ASSERT_EQ(mkdir(at("tmp").c_str(), 0700), 0);
    memoryf = at("pamu.dat");
  }
  // Also called by hand between cases, when no stream may be open.
  void TearDown() override {
    close_file(log);
    close_file(wri);
    close_file(pnt);
  }
};

// Comparing paths is not enough: a hard or symbolic link reaches the log under a different name,
// so the check gets the open log's descriptor as well. The working files' names are refused even
// while those files do not exist. Anything but a regular file is refused too.
TEST_F(UploadFileTest, WhichUploadFilesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(UploadFileTest&)> setup;  // plants what is needed
    std::string upload;                          // relative to the directory
    bool usable;
  };
  auto none = [](UploadFileTest&) {};
  const Case cases[] = {
      {"a new file", none, "UPLOAD.TXT", true},
      {"an existing file", [](UploadFileTest& t) { t.put("UPLOAD.TXT", "ER1;1\r\n"); },
       "UPLOAD.TXT", true},
      {"the log by its name", none, "test.log", false},
      {"the log by another spelling", none, "tmp/../test.log", false},
      {"a hard link to the log",
       [](UploadFileTest& t) { ASSERT_EQ(link(t.at("test.log").c_str(), t.at("UP").c_str()), 0); },
       "UP", false},
      {"a symbolic link to the log",
       [](UploadFileTest& t) { ASSERT_EQ(symlink("test.log", t.at("UP").c_str()), 0); }, "UP",
       false},
      {"a FIFO", [](UploadFileTest& t) { ASSERT_EQ(mkfifo(t.at("UP").c_str(), 0600), 0); }, "UP",
       false},
      {"a directory", [](UploadFileTest& t) { ASSERT_EQ(mkdir(t.at("UP").c_str(), 0700), 0); },
       "UP", false},
      {"a device",
       [](UploadFileTest& t) { ASSERT_EQ(symlink("/dev/null", t.at("UP").c_str()), 0); }, "UP",
       false},
      {"the message file's name", none, "tmp/pamu_w.tmp", false},
      {"the pointer file's name", none, "tmp/pamu_p.tmp", false},
      {"the edit file's name", none, "tmp/pamu_e.tmp", false},
      {"the print file's name", none, "tmp/pamu_o.tmp", false},
      {"a working file's name spelled otherwise", none, "./tmp//pamu_e.tmp", false},
      {"a link to where a working file will be",
       [](UploadFileTest& t) { ASSERT_EQ(symlink("tmp/pamu_e.tmp", t.at("UP").c_str()), 0); }, "UP",
       false},
      {"another name of a leftover working file",
       [](UploadFileTest& t) {
         // Neither path gives this away: UP is a second name of the same file, which shows only by
         // comparing the files themselves.
         t.put("tmp/pamu_o.tmp", "left over");
         ASSERT_EQ(link(t.at("tmp/pamu_o.tmp").c_str(), t.at("UP").c_str()), 0);
       },
       "UP", false},
      {"the record file", none, "pamu.dat", false},
      {"a working file's name in another directory", none, "pamu_e.tmp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters. Streams are closed first, then the whole directory goes, because a
    // leftover UP would make the next link or mkfifo fail. The directory itself has to be made
    // again before SetUp can put the log and tmp into it.
    TearDown();
    std::filesystem::remove_all(dir.path(""));
    ASSERT_EQ(mkdir(dir.path("").c_str(), 0700), 0);
    SetUp();
    // A failed ASSERT inside one of these functions returns from that function alone, and the case
    // still goes on to its check.
    c.setup(*this);
    int fd = open(logfile.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(upload_file_usable(at(c.upload), fd), c.usable);
    close(fd);
  }
}

// The upload file must be checked before open_files makes its working files or writes anything. So
// the test looks for three things after the exit: the message on the screen, the log's bytes
// unchanged and no message file on disk.
TEST_F(UploadFileTest, AnUploadFileThatIsTheLogEndsTheRunBeforeAnythingIsTouched) {
  ASSERT_EQ(symlink("test.log", at("UP").c_str()), 0);
  sv.upfil = at("UP");
  EXPECT_THROW(open_files(), test::ExitCalled);
  bool shown = false;
  // The message may stand on any row, so all 25 are searched.
  for (int r = 1; r <= 25; r++)
    shown = shown || test::row_text(r) == "UPLOADファイルが開けない;_;";
  EXPECT_TRUE(shown);
  EXPECT_EQ(test::file_bytes(at("test.log")), "the log\r\n");
  EXPECT_FALSE(std::filesystem::exists(sv.w_tmp));  // no working file made
}

// The answer to overwrite an existing upload file deletes it; when it cannot be deleted the run
// ends with the upload file's message rather than appending to the old file against the answer.
TEST_F(UploadFileTest, OverwriteAnswerThatCannotDeleteTheFileEndsTheRun) {
  struct Case {
    const char* name;
    char answer;
    // Stands in for the delete call; nullptr selects the real one. The replacements set errno and
    // return -1 without touching the file.
    UnlinkCall unlink;
    // kept describes the disk, not the outcome: with ENOENT the run goes on as if the file were
    // deleted, yet it is still there because the replacement removed nothing.
    bool ends, kept;
  };
  const Case cases[] = {
      {"deleted", 'y', nullptr, false, false},
      {"not deleted", 'y', [](const char*) { return errno = EBUSY, -1; }, true, true},
      {"gone meanwhile", 'y', [](const char*) { return errno = ENOENT, -1; }, false, true},
      {"appended to", 'n', [](const char*) { return errno = EBUSY, -1; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    put("UP", "ER1;1\r\n");
    sv.upfil = at("UP");
    set_upload_unlink(c.unlink);
    // The answer has to be queued before the question is asked, since ask_upload_overwrite reads
    // it from the script.
    in.gap().key(c.answer);
    if (c.ends) {
      EXPECT_THROW(ask_upload_overwrite(), test::ExitCalled);
      EXPECT_EQ(test::row_text(1), "UPLOADファイルが開けない;_;");
    } else {
      EXPECT_NO_THROW(ask_upload_overwrite());
    }
    // The replacement is global, so it is taken out again before the next test can delete through
    // it.
    set_upload_unlink(nullptr);
    EXPECT_EQ(std::filesystem::exists(at("UP")), c.kept);
    if (c.kept) {
      EXPECT_EQ(test::file_bytes(at("UP")), "ER1;1\r\n");
    }
  }
}

}  // namespace
