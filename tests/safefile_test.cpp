// The user's files that change: the lock two readers share, and the rewrite that is whole (or,
// where a rename will not do, in place with the old content put back on failure).
#include "session/writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "session/workfiles.h"
#include "support/file_size_limit.h"
#include "support/lock_wait.h"
#include "support/log_files.h"
#include "support/temp_dir.h"

using namespace pamu;
using pamu::test::file_bytes;

namespace {

// These tests run LockedFile and replace_locked against real files in a fresh temporary directory,
// then check bytes, inode, mode and directory listing from outside. Most put a file at path, open
// it with an exclusive lock and hand replace_locked a callback that makes the new content. The
// members are initialised in the order declared, so dir needs tmp, and path needs dir. The lock
// wait and the working-file list live outside the fixture, so SetUp and TearDown reset them
// between tests.
struct SafeFileTest : ::testing::Test {
  test::TempDir tmp;
  std::string dir = tmp.path("");
  std::string path = dir + "/up.txt";
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    working_files_reset();
  }
  void TearDown() override {
    // One test shortens the wait to 50 ms; this keeps that from reaching later tests.
    set_lock_wait_ms(10000);
    working_files_reset();
  }
  void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Lists hidden names too, so a leftover new file shows whatever it is called. The sort is needed
  // because readdir promises no order.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        out.push_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Follows symbolic links, and gives 0 when the name cannot be read.
  ino_t inode(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

// The lambda keeps its own copy of s, since the returned function outlives a temporary argument.
MakeContent bytes_of(const std::string& s) {
  return [s](const PutBytes& put) { return put(s); };
}

}  // namespace

TEST_F(SafeFileTest, WhatCanBeOpened) {
  struct Case {
    const char* name;
    std::function<void(SafeFileTest&)> setup;
    bool create;
    bool opens;
    bool created;
  };
  const Case cases[] = {
      {"missing", [](SafeFileTest&) {}, false, false, false},
      {"missing, made", [](SafeFileTest&) {}, true, true, true},
      {"there", [](SafeFileTest& t) { t.put(t.path, "x"); }, true, true, false},
      // A FIFO would block the open, or never end the read.
      {"a FIFO", [](SafeFileTest& t) { ASSERT_EQ(mkfifo(t.path.c_str(), 0600), 0); }, true, false,
       false},
      {"a directory", [](SafeFileTest& t) { ASSERT_EQ(mkdir(t.path.c_str(), 0700), 0); }, true,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a FIFO or a directory at path, so a plain rm -f would not do.
    std::string cmd = "rm -rf '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    c.setup(*this);
    for (LockMode mode : {LockMode::Shared, LockMode::Exclusive}) {
      LockedFile f;
      // A file is asked for only under the exclusive lock. For "missing, made", Shared gives
      // create false and so opens false; Exclusive gives create, opens and created all true.
      // "there" opens in both modes and is never reported as created.
      bool create = c.create && mode == LockMode::Exclusive;
      bool opens = c.opens && (create || !c.created);
      EXPECT_EQ(f.open(path, mode, create, FileRole::Upload), opens);
      EXPECT_EQ(f.created(), opens && c.created && create);
      f.discard_if_created();  // the made file goes again: the next mode finds none
    }
  }
}

TEST_F(SafeFileTest, ALockHeldByAnotherReaderIsWaitedForABoundedTime) {
  put(path, "x");
  // Both opens below must run out their wait, so it is kept short.
  set_lock_wait_ms(50);
  LockedFile holder;
  // Holder and waiter are in the same process, so this passes only if the lock belongs to the open
  // file and not to the process.
  ASSERT_TRUE(holder.open(path, LockMode::Exclusive, false, FileRole::Upload));
  for (LockMode mode : {LockMode::Shared, LockMode::Exclusive}) {
    LockedFile other;
    EXPECT_FALSE(other.open(path, mode, false, FileRole::Upload));
    EXPECT_EQ(errno, EWOULDBLOCK);
  }
  holder.close();
  // Readers share.
  LockedFile r1, r2;
  EXPECT_TRUE(r1.open(path, LockMode::Shared, false, FileRole::Upload));
  EXPECT_TRUE(r2.open(path, LockMode::Shared, false, FileRole::Upload));
}

TEST_F(SafeFileTest, TheLockIsTakenOnceTheOtherReaderLetsGo) {
  put(path, "x");
  LockedFile holder;
  ASSERT_TRUE(holder.open(path, LockMode::Exclusive, false, FileRole::Upload));
  // The holder lets go only once this reader is seen waiting for the lock.
  std::thread other([&] {
    // Without this check the holder could let go before the main thread asks, and the open would
    // succeed without ever waiting.
    EXPECT_TRUE(test::seen_waiting_for_lock(getpid(), path));
    holder.close();
  });
  LockedFile f;
  EXPECT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  // The thread uses holder by reference, so it must end before holder goes out of scope.
  other.join();
}

TEST_F(SafeFileTest, ALockOnAFileThatWasReplacedMeanwhileIsTakenAgainOnTheNewOne) {
  put(path, "old");
  // This descriptor stays on the old inode after the rename below, while path names the new one.
  // lock_named is expected to answer 0 for such a pair.
  int fd = ::open(path.c_str(), O_RDWR);
  // Another reader's rewrite puts a new file in its place before this one gets the lock.
  put(dir + "/new", "new");
  ASSERT_EQ(::rename((dir + "/new").c_str(), path.c_str()), 0);
  EXPECT_EQ(lock_named(fd, path, LockMode::Exclusive), 0);
  ::close(fd);
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  // The locked file must be the one the name leads to now; a lock on the old inode would guard
  // nothing that others open by name.
  EXPECT_EQ(f.st().st_ino, inode(path));
  std::string got;
  ASSERT_TRUE(f.read_all(got));
  EXPECT_EQ(got, "new");
}

TEST_F(SafeFileTest, RewriteKeepsWhatTheFileIs) {
  struct Case {
    const char* name;
    const char* open_as;  // the name the file is opened by
    bool renamed;         // a new file took its place (else rewritten in place)
  };
  const Case cases[] = {
      {"a plain file: a new file renamed into place", "up.txt", true},
      {"through a symbolic link: the file it leads to is replaced, the link stays", "link", true},
      {"a file with a second name: rewritten in place, both names see it", "second", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The star stands outside the quotes so that the shell expands it; -f keeps an empty directory
    // from being an error.
    std::string cmd = "rm -f '" + dir + "'/*";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    put(path, "old content\r\n");
    // Set explicitly, so the mode checked at the end does not depend on the umask.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::vector<std::string> want_names = {"up.txt"};
    if (std::string(c.open_as) == "link") {
      ASSERT_EQ(symlink("up.txt", (dir + "/link").c_str()), 0);
      want_names = {"link", "up.txt"};
    } else if (std::string(c.open_as) == "second") {
      // Renaming a new file over one of two hard links would leave the other with the old content,
      // so this case has to keep the inode.
      ASSERT_EQ(link(path.c_str(), (dir + "/second").c_str()), 0);
      want_names = {"second", "up.txt"};
    }
    ino_t before = inode(path);
    LockedFile f;
    ASSERT_TRUE(f.open(dir + "/" + c.open_as, LockMode::Exclusive, false, FileRole::Upload));
    ASSERT_TRUE(replace_locked(f, bytes_of("new\r\n")));
    f.close();
    EXPECT_EQ(file_bytes(path), "new\r\n");
    EXPECT_EQ(file_bytes(dir + "/" + c.open_as), "new\r\n");
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number.
    EXPECT_EQ(inode(path) != before, c.renamed);
    struct stat st;
    // lstat looks at the link itself, where the stat below follows it to the file.
    ASSERT_EQ(lstat((dir + "/" + c.open_as).c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), std::string(c.open_as) == "link");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), want_names);  // no new file left behind
  }
}

// The old content is 3002 bytes and the new 20002, with a limit of 8192. The rewrite therefore
// fails partway, yet the old content still fits under the limit when it has to be put back in
// place.
TEST_F(SafeFileTest, RewritePastTheFileSizeLimitKeepsTheOldFileWhole) {
  const std::string old = std::string(3000, 'o') + "\r\n";
  const std::string grown = std::string(20000, 'n') + "\r\n";
  for (bool second_name : {false, true}) {
    SCOPED_TRACE(second_name ? "in place" : "renamed");
    std::string cmd = "rm -f '" + dir + "'/*";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    put(path, old);
    if (second_name) {
      ASSERT_EQ(link(path.c_str(), (dir + "/second").c_str()), 0);
    }
    LockedFile f;
    ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
    bool ok = true;
    int why = 0;
    {
      test::FileSizeLimit limit(8192);
      ok = replace_locked(f, bytes_of(grown));
      // errno is saved inside the block, before the limit's destructor can change it.
      why = errno;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(why, EFBIG);
    EXPECT_EQ(file_bytes(path), old);
    if (second_name) {
      EXPECT_EQ(file_bytes(dir + "/second"), old);
    }
    EXPECT_EQ(names().size(), second_name ? 2u : 1u);
  }
}

// SIGKILL cannot be caught, so no cleanup code runs in the child and the old file must survive by
// the order of the steps alone. The directory listing is not checked here.
TEST_F(SafeFileTest, ARewriteKilledMidwayLeavesTheOldFile) {
  const std::string old = "ER3;1234\r\nY\r\nold\r\n//\r\nS\r\n";
  put(path, old);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    LockedFile f;
    // The child leaves through _exit, so it neither runs the parent's exit handlers nor destroys
    // the fixture. Codes 2 and 3 are normal exits, which the WIFSIGNALED check below turns into a
    // failure.
    if (!f.open(path, LockMode::Exclusive, false, FileRole::Upload))
      _exit(2);
    replace_locked(f, [](const PutBytes& put) {
      put(std::string(3 << 20, 'n'));  // more than one block is out
      raise(SIGKILL);
      return true;
    });
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(file_bytes(path), old);
}

TEST_F(SafeFileTest, TheNewFileIsAWorkingFileUntilItIsInPlace) {
  put(path, "old");
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  std::string seen;
  bool ok = replace_locked(f, [&](const PutBytes& put) {
    // The callback runs while the new file exists beside the old one, so the one name other than
    // up.txt is the new file.
    for (const std::string& n : names())
      if (n != "up.txt")
        seen = dir + "/" + n;
    EXPECT_TRUE(working_file_is_ours(seen)) << seen;
    // A signal exit now removes it; the rewrite then cannot finish, and the file stays.
    working_files_remove_all_async_safe();
    return put("new");
  });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(file_bytes(path), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"up.txt"});
}

TEST_F(SafeFileTest, ContentThatCannotBeMadeKeepsTheOldFile) {
  put(path, "old");
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  // Some bytes are already out when the callback returns false; that result alone must make the
  // rewrite give up and remove them.
  EXPECT_FALSE(replace_locked(f, [](const PutBytes& put) {
    put("half");
    return false;
  }));
  EXPECT_EQ(file_bytes(path), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"up.txt"});
}

TEST_F(SafeFileTest, OwnerAndGroupAreKept) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file away";
  put(path, "old");
  // Numeric ids need no matching accounts, and they differ from root's own, so a new file left
  // with its maker's ids would be noticed.
  ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  ASSERT_TRUE(replace_locked(f, bytes_of("new")));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(file_bytes(path), "new");
}

TEST_F(SafeFileTest, InPlaceWhereNoNewFileCanBeMadeBesideIt) {
  // No file can be made (a directory the user may not write to; here, so that it binds root
  // too, no descriptor left for one): the file itself is rewritten.
  put(path, "old");
  ino_t before = inode(path);
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  // dup returns the lowest free descriptor. If that is 5, then 0 to 4 are in use, and a limit of 5
  // allows no number above 4, so any further open fails. f is opened beforehand because it needs a
  // descriptor itself.
  int next = dup(0);
  ASSERT_GE(next, 0);
  close(next);
  struct rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit none = saved;
  // Only the soft limit is lowered; the hard one stays, so the old value can be set again without
  // privilege.
  none.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  bool ok = replace_locked(f, bytes_of("new content"));
  // Restored before the checks, since reading the file and listing the directory need descriptors.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(ok);
  f.close();
  EXPECT_EQ(file_bytes(path), "new content");
  // The same inode shows that the file itself was rewritten and not replaced.
  EXPECT_EQ(inode(path), before);
  EXPECT_EQ(names(), std::vector<std::string>{"up.txt"});
}
