// The working files: which files may be taken over and emptied, and which ones a quit deletes.
#include "session/workfiles.h"
#include "session/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "session/userfile.h"
#include "support/log_files.h"
#include "support/temp_dir.h"

using namespace pamu;
using pamu::test::file_bytes;

namespace {

// A table test starts each case afresh with TearDown and SetUp: a new directory each time.
struct WorkFilesTest : ::testing::Test {
  // Held in an optional so that a case can drop its directory and get a new one in the middle of a
  // test; it has a value from SetUp until TearDown.
  std::optional<test::TempDir> tmp;
  std::string dir;
  void SetUp() override {
    // The functions under test take no object that could hold their records, so what one case
    // recorded is cleared here and again in TearDown.
    working_files_reset();
    tmp.emplace();
    dir = tmp->path("");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    working_files_reset();
    tmp.reset();
  }
  std::string at(const char* name) const { return dir + "/" + name; }
  void put(const char* name, const std::string& bytes) const {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the bytes are there for the next call. A file already at that name loses its old
    // contents.
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
};

TEST_F(WorkFilesTest, WhatIsTakenOverAndWhatIsRefused) {
  struct Case {
    const char* name;
    std::function<void(WorkFilesTest&)> setup;  // plants something at "w"
    WorkRefusal want;
    const char* keep;  // a file whose bytes must stay "precious" ("" for none)
  };
  const Case cases[] = {
      {"missing: created", [](WorkFilesTest&) {}, WorkRefusal::None, ""},
      {"own leftover: emptied", [](WorkFilesTest& t) { t.put("w", "old run"); }, WorkRefusal::None,
       ""},
      {"symbolic link",
       [](WorkFilesTest& t) {
         t.put("victim", "precious");
         // The target is a bare name, which the system resolves from the directory of the link
         // itself, so "w" leads to the victim whatever the current directory is.
         ASSERT_EQ(symlink("victim", t.at("w").c_str()), 0);
       },
       WorkRefusal::Unusable, "victim"},
      {"hard link",
       [](WorkFilesTest& t) {
         t.put("victim", "precious");
         // Both names now stand for one inode: emptying the file through "w" would empty the
         // victim too.
         ASSERT_EQ(link(t.at("victim").c_str(), t.at("w").c_str()), 0);
       },
       WorkRefusal::Unusable, "victim"},
      {"directory", [](WorkFilesTest& t) { ASSERT_EQ(mkdir(t.at("w").c_str(), 0700), 0); },
       WorkRefusal::Unusable, ""},
      {"FIFO", [](WorkFilesTest& t) { ASSERT_EQ(mkfifo(t.at("w").c_str(), 0600), 0); },
       WorkRefusal::Unusable, ""},
      {"the log the user named",
       [](WorkFilesTest& t) {
         t.put("w", "precious");
         int fd = open(t.at("w").c_str(), O_RDONLY);
         // The descriptor is closed again before the working file is asked for, so the refusal has
         // to rest on a note about the file, not on a descriptor still open.
         user_file_note_fd(fd);
         close(fd);
       },
       WorkRefusal::Unusable, "w"},
      {"the upload file the user named",
       [](WorkFilesTest& t) {
         t.put("w", "precious");
         user_file_note_path(t.at("w"));
       },
       WorkRefusal::Unusable, "w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once before the body, so each case first takes down what
    // stands; the last case is taken down by the framework.
    TearDown();
    SetUp();
    // A failed ASSERT inside a setup returns from that lambda only; the case then still runs.
    c.setup(*this);
    // Starts as a value that no case wants, so the comparison below also proves that the call sets
    // the reason, on success as well as on refusal.
    WorkRefusal why = WorkRefusal::InUse;
    int fd = working_file_open(at("w"), true, &why);
    EXPECT_EQ(why, c.want);
    if (c.want == WorkRefusal::None) {
      ASSERT_GE(fd, 0);
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      EXPECT_EQ(st.st_size, 0);
      EXPECT_TRUE(working_file_is_ours(at("w")));
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      // A refused file must not be recorded either, or a later sweep could delete what belongs to
      // the user.
      EXPECT_FALSE(working_file_is_ours(at("w")));
    }
    if (*c.keep) {
      EXPECT_EQ(file_bytes(at(c.keep)), "precious");
    }
  }
}

// What an earlier run left at a working file's name is not emptied in place: the name is given
// to a new file (ext4 writes back a file emptied and written again when it is closed). An empty
// one is used as it is.
TEST_F(WorkFilesTest, AStaleWorkingFileIsMadeAnewAnEmptyOneKept) {
  for (const char* left : {"what an earlier run wrote", ""}) {
    SCOPED_TRACE(*left ? "stale" : "empty");
    TearDown();
    SetUp();
    put("w", left);
    struct stat before, now;
    ASSERT_EQ(stat(at("w").c_str(), &before), 0);
    WorkRefusal why = WorkRefusal::InUse;
    const int fd = working_file_open(at("w"), true, &why);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(why, WorkRefusal::None);
    ASSERT_EQ(fstat(fd, &now), 0);
    EXPECT_EQ(now.st_size, 0);
    // One line checks both cases: for the stale file both sides are false, as the name must lead
    // to another inode, and for the empty one both are true.
    EXPECT_EQ(now.st_ino == before.st_ino, *left == '\0');
    EXPECT_TRUE(working_file_is_ours(at("w")));
    close(fd);
  }
}

TEST_F(WorkFilesTest, AFileLockedByAnotherReaderIsInUseAndKept) {
  put("w", "theirs");
  int other = open(at("w").c_str(), O_RDWR);
  // A flock lock belongs to the open file description, so a second open conflicts with it even
  // within one process, and the test can play both readers itself.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  WorkRefusal why;
  EXPECT_EQ(working_file_open(at("w"), true, &why), -1);
  EXPECT_EQ(why, WorkRefusal::InUse);
  EXPECT_EQ(file_bytes(at("w")), "theirs");
  close(other);
}

TEST_F(WorkFilesTest, OnlyTheFilesThisRunMadeAreDeleted) {
  ASSERT_TRUE(write_working_file(at("made"), ""));
  ASSERT_TRUE(write_working_file(at("replaced"), ""));
  ASSERT_TRUE(write_working_file(at("removed"), ""));
  // The user puts a file of their own where a working file was.
  put("mine", "precious");
  // The rename keeps the recorded name but puts another inode behind it, so a sweep that went by
  // name alone would delete the user's file.
  ASSERT_EQ(rename(at("mine").c_str(), at("replaced").c_str()), 0);
  // A file at a working file's name that this run never opened.
  put("never", "precious");
  EXPECT_FALSE(working_file_remove(at("never")));
  EXPECT_TRUE(working_file_remove(at("removed")));
  EXPECT_FALSE(working_file_remove(at("removed")));  // forgotten once deleted

  working_files_remove_all();
  EXPECT_NE(access(at("made").c_str(), F_OK), 0);
  EXPECT_EQ(file_bytes(at("replaced")), "precious");
  EXPECT_EQ(file_bytes(at("never")), "precious");
}

// A signal handler may call only async-signal-safe functions, so it has a sweep of its own. It is
// called directly here and must spare a replaced file just as the ordinary one does.
TEST_F(WorkFilesTest, TheSignalHandlersWayDeletesTheSame) {
  ASSERT_TRUE(write_working_file(at("made"), ""));
  ASSERT_TRUE(write_working_file(at("replaced"), ""));
  put("mine", "precious");
  ASSERT_EQ(rename(at("mine").c_str(), at("replaced").c_str()), 0);
  working_files_remove_all_async_safe();
  EXPECT_NE(access(at("made").c_str(), F_OK), 0);
  EXPECT_EQ(file_bytes(at("replaced")), "precious");
}

TEST_F(WorkFilesTest, TheEditFileWrittenInTheUsersCharacterSetIsRecordedToo) {
  ASSERT_TRUE(write_user_lines(at("edit"), {"quote"}));
  EXPECT_TRUE(working_file_is_ours(at("edit")));
  // The log the user named is never written as a working file.
  put("log", "precious");
  int fd = open(at("log").c_str(), O_RDONLY);
  user_file_note_fd(fd);
  close(fd);
  EXPECT_FALSE(write_user_lines(at("log"), {"quote"}));
  EXPECT_EQ(file_bytes(at("log")), "precious");
  // The refused write must have left no record of the log, since this sweep would then take it
  // along with the edit file.
  working_files_remove_all();
  EXPECT_NE(access(at("edit").c_str(), F_OK), 0);
  EXPECT_EQ(file_bytes(at("log")), "precious");
}

}  // namespace

namespace {

TEST_F(WorkFilesTest, OneFileByIdentityOrByThePlaceItWouldBeMadeAt) {
  struct Case {
    const char* name;
    std::function<void(WorkFilesTest&)> setup;
    const char* a;
    const char* b;
    bool same;
  };
  auto plain = [](WorkFilesTest& t) { t.put("f", "x"); };
  // Names are relative to the case's directory. "d/../up" needs d to exist because the system
  // walks through it, and "up" itself is not made in any case, so only the place it would have can
  // be compared.
  const Case cases[] = {
      {"one missing name", [](WorkFilesTest&) {}, "up", "up", true},
      {"spelled otherwise", [](WorkFilesTest& t) { mkdir(t.at("d").c_str(), 0700); }, "d/../up",
       "./up", true},
      {"one existing name", plain, "f", "f", true},
      {"hard link",
       [](WorkFilesTest& t) {
         t.put("f", "x");
         ASSERT_EQ(link(t.at("f").c_str(), t.at("g").c_str()), 0);
       },
       "g", "f", true},
      {"link to a file",
       [](WorkFilesTest& t) {
         t.put("f", "x");
         ASSERT_EQ(symlink("f", t.at("l").c_str()), 0);
       },
       "l", "f", true},
      {"link whose target is still to be made",
       [](WorkFilesTest& t) { ASSERT_EQ(symlink("up", t.at("l").c_str()), 0); }, "l", "up", true},
      {"relative link in another directory, two hops",
       [](WorkFilesTest& t) {
         mkdir(t.at("d").c_str(), 0700);
         // Read from d, "../l2" leads to l2 beside d, and l2 leads to "up", which does not exist.
         // So "d/l1" and "up" name one place, provided each link is resolved from its own
         // directory.
         ASSERT_EQ(symlink("../l2", t.at("d/l1").c_str()), 0);
         ASSERT_EQ(symlink("up", t.at("l2").c_str()), 0);
       },
       "d/l1", "up", true},
      {"other names", [](WorkFilesTest&) {}, "up", "down", false},
      {"other files",
       [](WorkFilesTest& t) {
         t.put("f", "x");
         // The same byte as in "f", so equal contents must not count as being the same file.
         t.put("g", "x");
       },
       "f", "g", false},
      {"same name in other directories", [](WorkFilesTest& t) { mkdir(t.at("d").c_str(), 0700); },
       "d/up", "up", false},
      {"a directory that is not there", [](WorkFilesTest&) {}, "nodir/up", "nodir/up", false},
      {"a loop of links",
       [](WorkFilesTest& t) {
         // Each link leads to the other, so neither name ever arrives at a file or a place, and
         // the answer must be false instead of an endless walk.
         ASSERT_EQ(symlink("l2", t.at("l1").c_str()), 0);
         ASSERT_EQ(symlink("l1", t.at("l2").c_str()), 0);
       },
       "l1", "l2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.setup(*this);
    EXPECT_EQ(same_file_or_place(at(c.a), at(c.b)), c.same);
    // Asked both ways round, since the answer must not depend on which of the two names is the
    // link.
    EXPECT_EQ(same_file_or_place(at(c.b), at(c.a)), c.same);
  }
  EXPECT_FALSE(same_file_or_place("", ""));  // no name is no file
}

TEST_F(WorkFilesTest, AWorkingFileIsKnownByItsIdentityUntilItIsRemoved) {
  ASSERT_TRUE(write_working_file(at("edit"), ""));
  struct stat st;
  ASSERT_EQ(stat(at("edit").c_str(), &st), 0);
  EXPECT_TRUE(is_working_file(st.st_dev, st.st_ino));
  ASSERT_TRUE(working_file_remove(at("edit")));
  // The numbers in st outlive the file, so the question can still be asked. The system may give
  // the inode number to a new file, which a record left behind would wrongly claim.
  EXPECT_FALSE(is_working_file(st.st_dev, st.st_ino));
}

}  // namespace
