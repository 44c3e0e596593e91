// The user's files that change: the lock two readers share, and the rewrite that is whole (or,
// where a rename will not do, in place with the old content put back on failure).
#include "session/writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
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

struct WriterTest : ::testing::Test {
  test::TempDir tmp;
  std::string dir = tmp.path("");
  std::string path = dir + "/up.txt";
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    working_files_reset();
  }
  void TearDown() override {
    set_lock_wait_ms(10000);
    working_files_reset();
  }
  void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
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
  ino_t inode(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

int g_signal = 0;

MakeContent bytes_of(const std::string& s) {
  return [s](const PutBytes& put) { return put(s); };
}

}  // namespace

TEST_F(WriterTest, WhatCanBeOpened) {
  struct Case {
    const char* name;
    std::function<void(WriterTest&)> setup;
    bool create;
    bool opens;
    bool created;
  };
  const Case cases[] = {
      {"missing", [](WriterTest&) {}, false, false, false},
      {"missing, made", [](WriterTest&) {}, true, true, true},
      {"there", [](WriterTest& t) { t.put(t.path, "x"); }, true, true, false},
      // The file is made where the link leads, as an append would make it.
      {"a symbolic link to a file still to be made",
       [](WriterTest& t) { ASSERT_EQ(symlink("target", t.path.c_str()), 0); }, true, true, true},
      // A FIFO would block the open, or never end the read.
      {"a FIFO", [](WriterTest& t) { ASSERT_EQ(mkfifo(t.path.c_str(), 0600), 0); }, true, false,
       false},
      {"a directory", [](WriterTest& t) { ASSERT_EQ(mkdir(t.path.c_str(), 0700), 0); }, true, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cmd = "rm -rf '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    c.setup(*this);
    for (LockMode mode : {LockMode::Shared, LockMode::Exclusive}) {
      LockedFile f;
      bool create = c.create && mode == LockMode::Exclusive;
      bool opens = c.opens && (create || !c.created);
      EXPECT_EQ(f.open(path, mode, create, FileRole::Upload), opens);
      EXPECT_EQ(f.created(), opens && c.created && create);
      f.discard_if_created();  // the made file goes again: the next mode finds none
    }
  }
}

TEST_F(WriterTest, ALockHeldByAnotherReaderIsWaitedForABoundedTime) {
  put(path, "x");
  set_lock_wait_ms(50);
  LockedFile holder;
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

TEST_F(WriterTest, TheLockIsTakenOnceTheOtherReaderLetsGo) {
  put(path, "x");
  LockedFile holder;
  ASSERT_TRUE(holder.open(path, LockMode::Exclusive, false, FileRole::Upload));
  // The holder lets go only once this reader is seen waiting for the lock.
  std::thread other([&] {
    EXPECT_TRUE(test::seen_waiting_for_lock(getpid(), path));
    holder.close();
  });
  LockedFile f;
  EXPECT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  other.join();
}

TEST_F(WriterTest, ALockOnAFileThatWasReplacedMeanwhileIsTakenAgainOnTheNewOne) {
  put(path, "old");
  int fd = ::open(path.c_str(), O_RDWR);
  // Another reader's rewrite puts a new file in its place before this one gets the lock.
  put(dir + "/new", "new");
  ASSERT_EQ(::rename((dir + "/new").c_str(), path.c_str()), 0);
  EXPECT_EQ(lock_named(fd, path, LockMode::Exclusive), 0);
  ::close(fd);
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  EXPECT_EQ(f.st().st_ino, inode(path));
  std::string got;
  ASSERT_TRUE(f.read_all(got));
  EXPECT_EQ(got, "new");
}

TEST_F(WriterTest, RewriteKeepsWhatTheFileIs) {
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
    std::string cmd = "rm -f '" + dir + "'/*";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    put(path, "old content\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::vector<std::string> want_names = {"up.txt"};
    if (std::string(c.open_as) == "link") {
      ASSERT_EQ(symlink("up.txt", (dir + "/link").c_str()), 0);
      want_names = {"link", "up.txt"};
    } else if (std::string(c.open_as) == "second") {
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
    EXPECT_EQ(inode(path) != before, c.renamed);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/" + c.open_as).c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), std::string(c.open_as) == "link");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), want_names);  // no new file left behind
  }
}

TEST_F(WriterTest, RewritePastTheFileSizeLimitKeepsTheOldFileWhole) {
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

TEST_F(WriterTest, ARewriteKilledMidwayLeavesTheOldFile) {
  const std::string old = "ER3;1234\r\nY\r\nold\r\n//\r\nS\r\n";
  put(path, old);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    LockedFile f;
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

TEST_F(WriterTest, TheNewFileIsAWorkingFileUntilItIsInPlace) {
  put(path, "old");
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  std::string seen;
  bool ok = replace_locked(f, [&](const PutBytes& put) {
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

TEST_F(WriterTest, ContentThatCannotBeMadeKeepsTheOldFile) {
  put(path, "old");
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  EXPECT_FALSE(replace_locked(f, [](const PutBytes& put) {
    put("half");
    return false;
  }));
  EXPECT_EQ(file_bytes(path), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"up.txt"});
}

TEST_F(WriterTest, OwnerAndGroupAreKept) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file away";
  put(path, "old");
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

TEST_F(WriterTest, InPlaceWhereNoNewFileCanBeMadeBesideIt) {
  // No file can be made (a directory the user may not write to; here, so that it binds root
  // too, no descriptor left for one): the file itself is rewritten.
  put(path, "old");
  ino_t before = inode(path);
  LockedFile f;
  ASSERT_TRUE(f.open(path, LockMode::Exclusive, false, FileRole::Upload));
  int next = dup(0);
  ASSERT_GE(next, 0);
  close(next);
  struct rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  bool ok = replace_locked(f, bytes_of("new content"));
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(ok);
  f.close();
  EXPECT_EQ(file_bytes(path), "new content");
  EXPECT_EQ(inode(path), before);
  EXPECT_EQ(names(), std::vector<std::string>{"up.txt"});
}

// A termination signal that comes while a file with two names is rewritten in place waits until
// the file holds the new content whole: the host never gets new text followed by old bytes.
TEST_F(WriterTest, ASignalDuringAnInPlaceRewriteEndsTheWriterOnlyOnceTheFileIsWhole) {
  const std::string old = std::string(5 << 20, 'o');  // five blocks of old content
  const std::string shorter = std::string(2 << 20, 'n') + "\r\n";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::string cmd = "rm -f '" + dir + "'/*";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    put(path, old);
    ASSERT_EQ(link(path.c_str(), (dir + "/second").c_str()), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(sig, SIG_DFL);
      LockedFile f;
      if (!f.open(path, LockMode::Exclusive, false, FileRole::Upload))
        _exit(2);
      // The signal comes after the first block of the new content is in the file.
      g_signal = sig;
      set_in_place_hook([] { raise(g_signal); });
      replace_locked(f, bytes_of(shorter));
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(file_bytes(path), shorter);
    EXPECT_EQ(file_bytes(dir + "/second"), shorter);
  }
}

// The session's other files, by identity at the moment of writing: a name that became a link
// to the log after start-up (a symbolic link, a hard link, a file renamed into place) is
// refused by the append, the rewrite and the write of a named file, and the log stays.
TEST_F(WriterTest, ANameThatCameToLeadToTheLogIsNeverWritten) {
  const std::string log = dir + "/test.log";
  const std::string text = "Message  #   1 94/12/20 SORA0001 sora\r\nthe log\r\n";
  put(log, text);
  int lfd = ::open(log.c_str(), O_RDONLY);
  ASSERT_GE(lfd, 0);
  user_file_note_fd(lfd, UserFile::Log);
  ::close(lfd);
  const std::string name = dir + "/UPLOAD.TXT";
  struct How {
    const char* name;
    std::function<void()> make;
  } hows[] = {
      {"symbolic link", [&] { ASSERT_EQ(symlink("test.log", name.c_str()), 0); }},
      {"hard link", [&] { ASSERT_EQ(link(log.c_str(), name.c_str()), 0); }},
      {"renamed into place",
       [&] {
         put(name, "an upload file");
         ASSERT_EQ(link(log.c_str(), (dir + "/other").c_str()), 0);
         ASSERT_EQ(rename((dir + "/other").c_str(), name.c_str()), 0);
       }},
  };
  for (const How& h : hows) {
    SCOPED_TRACE(h.name);
    ::unlink(name.c_str());
    h.make();
    errno = 0;
    EXPECT_EQ(append_whole(name, append_open(name), "ER3;1\r\nY\r\nx\r\n//\r\nS\r\n"),
              Appended::Dropped);
    EXPECT_EQ(errno, EPERM);
    for (FileRole role : {FileRole::Upload, FileRole::Record, FileRole::Named}) {
      errno = 0;
      EXPECT_FALSE(write_whole(name, role, bytes_of("rewritten")));
      EXPECT_EQ(errno, EPERM);
    }
    EXPECT_EQ(file_bytes(log), text);
  }
}

// An append that fails and cannot be cut back says so, and from which byte part of it stays.
TEST_F(WriterTest, AnAppendThatCannotBeTakenBackIsReportedWithItsPlace) {
  put(path, "old\r\n");
  set_append_calls(
      [](int fd, const void* buf, unsigned long n) -> long { return ::write(fd, buf, n / 2); },
      [](int, off_t) -> int {
        errno = EIO;
        return -1;
      });
  int64_t at = -1;
  EXPECT_EQ(append_whole(path, append_open(path), "ER3;1234\r\nY\r\n", &at), Appended::Partial);
  set_append_calls(nullptr, nullptr);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(file_bytes(path), "old\r\nER3;12");
}

// What a killed rewrite left beside a file goes at the next start, but only a file of the
// writer's own naming, this user's, with one name, that no running writer holds.
TEST_F(WriterTest, StaleTemporariesAreRemovedAndNothingElse) {
  put(path, "up");
  put(dir + "/.pamu_tmp.Ab12Cd", "left by a killed rewrite");
  put(dir + "/.pamu_tmp.short", "not a name the writer makes");
  put(dir + "/.pamu_tmp.Held01", "a rewrite under way");
  put(dir + "/victim", "precious");
  ASSERT_EQ(symlink("victim", (dir + "/.pamu_tmp.Link01").c_str()), 0);
  ASSERT_EQ(link((dir + "/victim").c_str(), (dir + "/.pamu_tmp.Hard01").c_str()), 0);
  int held = ::open((dir + "/.pamu_tmp.Held01").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  remove_stale_temporaries(path);
  ::close(held);
  EXPECT_EQ(names(),
            (std::vector<std::string>{".pamu_tmp.Hard01", ".pamu_tmp.Held01", ".pamu_tmp.Link01",
                                      ".pamu_tmp.short", "up.txt", "victim"}));
  EXPECT_EQ(file_bytes(dir + "/victim"), "precious");
}

TEST_F(WriterTest, PrivateDirectoriesLeftByEarlierRuns) {
  for (const char* d : {"pamu_u.Empty1", "pamu_u.Copy01", "pamu_u.InUse1", "pamu_u.x"})
    ASSERT_EQ(mkdir((dir + "/" + d).c_str(), 0700), 0);
  put(dir + "/pamu_u.Copy01/UPLOAD.TXT", "an edit");
  put(dir + "/pamu_u.InUse1/UPLOAD.TXT", "another reader's edit");
  int in_use = ::open((dir + "/pamu_u.InUse1").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(in_use, 0);
  ASSERT_EQ(flock(in_use, LOCK_EX), 0);
  EXPECT_EQ(leftover_private_dirs(dir, "pamu_u."),
            std::vector<std::string>{dir + "/pamu_u.Copy01"});
  ::close(in_use);
  EXPECT_EQ(names(), (std::vector<std::string>{"pamu_u.Copy01", "pamu_u.InUse1", "pamu_u.x"}));
}

// A working file of another reader that runs (its message file, its pointer file) is refused
// at once to a file the user names here (the export's output, a cut): never written, never
// waited on.
TEST_F(WriterTest, ARunningReadersWorkingFileIsRefusedAtOnce) {
  const std::string w = dir + "/pamu_w.tmp";
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = working_file_open(w, true);
    if (fd < 0 || ::write(fd, "messages", 8) != 8 || ::write(ready[1], "r", 1) != 1)
      _exit(2);
    char c;
    (void)!::read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  errno = 0;
  EXPECT_FALSE(write_whole(w, FileRole::Named, bytes_of("an mbox")));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(file_bytes(w), "messages");
  ASSERT_EQ(write(done[1], "d", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]})
    close(fd);
  // Once the reader has gone, the file is anybody's.
  EXPECT_TRUE(write_whole(w, FileRole::Named, bytes_of("an mbox")));
  EXPECT_EQ(file_bytes(w), "an mbox");
}
