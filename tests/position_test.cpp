// The saved reading position: the record file's rewrite and the look-up at start-up, the S and
// J prompts, and saves that fail without touching the old file.
#include "core/position.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "session/state.h"
#include "session/workfiles.h"
#include "session/writer.h"
#include "support/file_size_limit.h"
#include "support/lock_wait.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::file_bytes;
using test::row_text;

namespace {

// Every test starts from the same globals: memoryf names the record file, rcount is 57 and the log
// is /logs/KT0101.LOG, so a save with pair 0 writes "KT /logs/KT0101.LOG 57". The number given to
// point_w and point_lookup is an index into i_name.
struct PositionTest : ::testing::Test {
  test::ScriptedInput in;
  test::TempDir tmp;
  std::string dir = tmp.path("");
  std::string dat;

  void SetUp() override {
    test::fresh_session(in);
    ASSERT_FALSE(dir.empty());
    dat = dir + "/pamu.dat";
    // dat is the name the checks read and memoryf the name the save uses. A test that moves the
    // file has to set both; one that saves through a link changes memoryf alone.
    memoryf = dat;
    // Pairs KT, KTX and AB; the log matched KT.
    cfgb = 3;
    i_name[0] = "KT";
    i_name[1] = "KTX";
    i_name[2] = "AB";
    logfile = "/logs/KT0101.LOG";
    rcount = 57;
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next call reads it. Binary mode keeps CR LF and bare LF exactly as given.
  void write_dat(const std::string& bytes) { std::ofstream(dat, std::ios::binary) << bytes; }
  // Saves with the file-size limit at `bytes`: true when the save ended the program.
  bool save_ends_under_size_limit(rlim_t bytes) {
    // The limit lasts only as long as this object, so it covers the save and not the checks that
    // read the files afterwards.
    test::FileSizeLimit limit(bytes);
    try {
      point_w(0);
    } catch (const test::ExitCalled&) {
      return true;
    }
    return false;
  }
  // Names with a leading dot are listed too, so a hidden leftover of a save would show. The order
  // is that of readdir, so comparing the result with a fixed list works only for one name or none.
  std::vector<std::string> dir_names() {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' || (e->d_name[1] != 0 && e->d_name[1] != '.'))
        names.push_back(e->d_name);
    closedir(d);
    return names;
  }
};

// ZZ is none of the configured prefixes, so a save must keep all these lines. The first one is
// "ZZ1 /other/log1 1".
std::string lines_of(int n) {
  std::string s;
  for (int k = 1; k <= n; k++)
    s += "ZZ" + std::to_string(k) + " /other/log" + std::to_string(k) + " " + std::to_string(k) +
         "\r\n";
  return s;
}

struct SaveCase {
  const char* name;
  std::optional<std::string> before;  // none: no record file
  int pair;
  const char* log;
  std::string after;
};

// An old line is dropped when it begins with the saved pair's prefix, whatever the letter case.
// That is why saving KT also removes a KTX line, while saving KTX leaves a KT line alone. The
// other lines keep their order, get CR LF ends, and the new record comes last.
TEST_F(PositionTest, SaveRewritesTheRecordFile) {
  const std::string long_line = "AB /" + std::string(195, 'x') + " 1";  // 200 bytes
  const SaveCase cases[] = {
      {"no file: created with the record", std::nullopt, 0, "/logs/KT0101.LOG",
       "KT /logs/KT0101.LOG 57\r\n"},
      {"the prefix's record replaced, the new one last", "KT /logs/KT0099.LOG 3\r\nAB /b 7\r\n", 0,
       "/logs/KT0101.LOG", "AB /b 7\r\nKT /logs/KT0101.LOG 57\r\n"},
      {"KT also removes a KTX record", "KTX /x 3\r\nAB /b 7\r\n", 0, "/logs/KT0101.LOG",
       "AB /b 7\r\nKT /logs/KT0101.LOG 57\r\n"},
      {"KTX keeps a KT record", "KT /k 3\r\nAB /b 7\r\n", 1, "/logs/KTX01.LOG",
       "KT /k 3\r\nAB /b 7\r\nKTX /logs/KTX01.LOG 57\r\n"},
      {"prefix compared without letter case", "kt /k 3\r\nAb /b 7\r\n", 0, "/logs/KT0101.LOG",
       "Ab /b 7\r\nKT /logs/KT0101.LOG 57\r\n"},
      {"other lines kept in their order", "first\r\nKT /k 3\r\n\r\nAB /b 7\r\nlast\r\n", 0,
       "/logs/KT0101.LOG", "first\r\n\r\nAB /b 7\r\nlast\r\nKT /logs/KT0101.LOG 57\r\n"},
      {"a path with a space", "AB /b 7\r\n", 0, "/my logs/KT 01.LOG",
       "AB /b 7\r\nKT /my logs/KT 01.LOG 57\r\n"},
      {"a 200-byte line kept whole", long_line + "\r\n", 0, "/logs/KT0101.LOG",
       long_line + "\r\nKT /logs/KT0101.LOG 57\r\n"},
      {"30 lines kept", lines_of(30), 0, "/logs/KT0101.LOG",
       lines_of(30) + "KT /logs/KT0101.LOG 57\r\n"},
      {"no matching pair: lines kept, no record", "KT /k 3\r\nAB /b 7\r\n", 3, "/logs/XY.LOG",
       "KT /k 3\r\nAB /b 7\r\n"},
      {"a last line without its line end stays a line of its own", "AB /b 7", 0, "/logs/KT0101.LOG",
       "AB /b 7\r\nKT /logs/KT0101.LOG 57\r\n"},
      {"bare LF lines read as lines", "AB /b 7\nCD /d 8\n", 0, "/logs/KT0101.LOG",
       "AB /b 7\r\nCD /d 8\r\nKT /logs/KT0101.LOG 57\r\n"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed for each case, so that the one without a file really starts without it and no case
    // sees the lines of the one before.
    std::remove(dat.c_str());
    if (c.before)
      write_dat(*c.before);
    logfile = c.log;
    // Pair 3 equals cfgb, one past the last configured pair: the lines are written back but no
    // record is added.
    point_w(c.pair);
    EXPECT_EQ(file_bytes(dat), c.after);
    // The listing shows that the rewrite left no helper file beside the record file.
    EXPECT_EQ(dir_names(), std::vector<std::string>{"pamu.dat"});
  }
}

// The second save has to recognise the line written by the first: 60 replaces 57 instead of
// following it.
TEST_F(PositionTest, SavingTwiceLeavesOneRecord) {
  point_w(0);
  rcount = 60;
  point_w(0);
  EXPECT_EQ(file_bytes(dat), "KT /logs/KT0101.LOG 60\r\n");
}

struct LookupCase {
  const char* name;
  const char* file;
  int pair;
  const char* log;
  int jump;
};

// A stored path matches when it is a leading part of the log's path, so /logs/KT01 also fits
// /logs/KT0101.LOG and, being the later line, its 9 wins over 3. The path must be taken up to the
// number: cut at its first space, "/my logs/KT.LOG" would become "/my" and wrongly fit "/my
// other.LOG".
TEST_F(PositionTest, LookUpAtStartUp) {
  const std::string long_path = "/" + std::string(190, 'p');
  // The table holds only pointers, so this string and long_path must live as long as the loop
  // does.
  const std::string long_file = "KT " + long_path + " 44\r\n";
  const LookupCase cases[] = {
      {"the record of the prefix and log", "AB /b 7\r\nKT /logs/KT0101.LOG 57\r\n", 0,
       "/logs/KT0101.LOG", 57},
      {"letter case ignored in prefix and path", "kt /LOGS/kt0101.log 12\r\n", 0,
       "/logs/KT0101.LOG", 12},
      {"a stored leading part of the path matches", "KT C:\\LOG\\KT01 5\r\n", 0,
       "C:\\LOG\\KT0101.LOG", 5},
      {"another log of the same prefix: nothing", "KT /logs/KT0099.LOG 3\r\n", 0,
       "/logs/KT0101.LOG", 0},
      {"another prefix's record: nothing", "AB /logs/KT0101.LOG 3\r\n", 0, "/logs/KT0101.LOG", 0},
      {"a later record overrides", "KT /logs/KT0101.LOG 3\r\nKT /logs/KT01 9\r\n", 0,
       "/logs/KT0101.LOG", 9},
      {"a path with a space", "KT /my logs/KT 01.LOG 21\r\n", 0, "/my logs/KT 01.LOG", 21},
      {"a stored path is not cut at its space", "KT /my logs/KT.LOG 21\r\n", 0, "/my other.LOG", 0},
      {"a path longer than the old line limit", long_file.c_str(), 0, long_path.c_str(), 44},
      {"a line end of its own is no record", "KT\r\n\r\nKT \r\n", 0, "/logs/KT0101.LOG", 0},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_dat(c.file);
    logfile = c.log;
    // Cleared so that a case which finds nothing is not judged by the number the case before it
    // left.
    jump = 0;
    point_lookup(c.pair);
    EXPECT_EQ(jump, c.jump);
  }
}

// The save and the look-up must agree on where a path ends. The last path has double blanks and
// ends in a blank, so its record has two blanks in front of 57.
TEST_F(PositionTest, SavedPathsAreFoundAgain) {
  for (std::string log : {"/logs/KT0101.LOG", "/my logs/KT 01.LOG", "/a  b/KT  .LOG "}) {
    SCOPED_TRACE(log);
    std::remove(dat.c_str());
    logfile = log;
    point_w(0);
    jump = 0;
    point_lookup(0);
    EXPECT_EQ(jump, 57);
  }
}

TEST_F(PositionTest, NoRecordFileGivesNoPosition) {
  point_lookup(0);
  EXPECT_EQ(jump, 0);
}

TEST_F(PositionTest, RecordFileThatCannotBeReadEndsTheProgram) {
  // A directory in the file's place exists but cannot be read as a file, even by root, whom
  // permission bits would not stop. Unlike a missing file, this must end the program.
  ASSERT_EQ(mkdir(dat.c_str(), 0700), 0);
  EXPECT_THROW(point_lookup(0), test::ExitCalled);
  EXPECT_EQ(row_text(22), "ファイル " + dat + " が開けにゃい.");
  rmdir(dat.c_str());
}

// A save that cannot be completed ends the program with its message and leaves the old file as
// it was, with no new file left beside it.
TEST_F(PositionTest, FailedSaveKeepsTheOldFile) {
  // The first of the forty lines already takes 19 bytes, so the old content is far longer than the
  // 100 bytes allowed and the write must break off before it is complete.
  const std::string old = "AB /b 7\r\nKT /logs/KT0099.LOG 3\r\n" + lines_of(40);
  write_dat(old);
  // The message appears at the cursor, so this decides the row that is checked below.
  locate(5, 0);
  EXPECT_TRUE(save_ends_under_size_limit(100));  // the new file cannot grow to the old size
  EXPECT_EQ(row_text(5), "記録ファイル pamu.dat がオープンできましぇん;_;");
  EXPECT_EQ(file_bytes(dat), old);
  EXPECT_EQ(dir_names(), std::vector<std::string>{"pamu.dat"});
}

TEST_F(PositionTest, FailedFirstSaveLeavesNoFile) {
  // With no old file to copy, the record itself has to pass the limit: with this path it is 218
  // bytes long, line end included.
  logfile = "/logs/" + std::string(200, 'k') + ".LOG";
  EXPECT_TRUE(save_ends_under_size_limit(100));
  EXPECT_EQ(dir_names(), std::vector<std::string>{});
}

// A record file that is, under any name, the log or the upload file is never rewritten: the
// save ends with its message and the file keeps its bytes.
TEST_F(PositionTest, RecordFileThatIsAnotherSessionFileIsNotRewritten) {
  const std::string log = dir + "/KT0101.LOG", up = dir + "/UP.TXT";
  std::ofstream(log) << "Message  #   1 the log\r\n";
  std::ofstream(up) << "ER1;1\r\nY\r\n";
  struct Case {
    const char* name;
    std::string record;
    std::string file;  // the session file it is
  } cases[] = {
      {"the log by another name", dir + "/log-link", log},
      {"the upload file through a symbolic link", dir + "/up-link", up},
  };
  // A hard link shares the log's inode and a symbolic link leads to the upload file, so in neither
  // case would comparing names show that the record file is a session file.
  ASSERT_EQ(::link(log.c_str(), cases[0].record.c_str()), 0);
  ASSERT_EQ(::symlink(up.c_str(), cases[1].record.c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    // The descriptor is closed right after it is noted, so what identifies the log has to be taken
    // during that call; the save has no open file to compare with.
    int fd = ::open(log.c_str(), O_RDONLY);  // the log as start-up noted it
    user_file_note_fd(fd);
    ::close(fd);
    user_file_note_path(up);
    memoryf = c.record;
    i_name[0] = "KT";
    cfgb = 1;
    const std::string before = file_bytes(c.file);
    locate(5, 0);
    EXPECT_THROW(point_w(0), test::ExitCalled);
    EXPECT_EQ(row_text(5), "記録ファイル pamu.dat がオープンできましぇん;_;");
    EXPECT_EQ(file_bytes(c.file), before);
  }
}

// Two readers that save at once: the second waits for the first one's lock and then works on
// what the first one wrote, so neither record is lost.
TEST_F(PositionTest, TwoReadersSavingAtOnceKeepBothRecords) {
  write_dat("AB /b 7\r\n");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t self = getpid();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    LockedFile f;
    char c = 0;
    if (!f.open(dat, LockMode::Exclusive, false, FileRole::Record) ||
        write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1)
      _exit(2);
    // The other reader's save is under way meanwhile: it waits for this lock.
    if (!test::seen_waiting_for_lock(self, dat))
      _exit(4);
    std::string old;
    f.read_all(old);
    bool ok = replace_locked(
        f, [&](const PutBytes& put) { return put(old) && put("ZZ /other/log 9\r\n"); });
    _exit(ok ? 0 : 3);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  point_w(0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(file_bytes(dat), "AB /b 7\r\nZZ /other/log 9\r\nKT /logs/KT0101.LOG 57\r\n");
  for (int fd : {ready[0], ready[1], go[0], go[1]})
    close(fd);
}

TEST_F(PositionTest, ALockThatIsNotGivenInTimeEndsTheSaveWithTheFileUnchanged) {
  write_dat("AB /b 7\r\n");
  set_lock_wait_ms(50);
  LockedFile other;
  ASSERT_TRUE(other.open(dat, LockMode::Exclusive, false, FileRole::Record));
  EXPECT_THROW(point_w(0), test::ExitCalled);
  set_lock_wait_ms(10000);
  other.close();
  EXPECT_EQ(file_bytes(dat), "AB /b 7\r\n");
}

TEST_F(PositionTest, SaveWhereNoNewFileCanBeMadeBesideItRewritesTheFileInPlace) {
  // No file can be made beside it (in a read-only directory; here, so that it binds root too,
  // in a directory whose name leaves room for no name longer than the file's own).
  std::string deep = dir;
  // PATH_MAX counts the closing NUL, hence the 1. With a PATH_MAX of 4096 the directory gets 4086
  // characters and the whole file name 4095, so a name even one character longer is refused.
  const size_t want = PATH_MAX - 1 - std::strlen("/pamu.dat");
  while (deep.size() < want) {
    // n counts the slash and the name, so a name has at most 199 characters, below the usual limit
    // of 255. With 201 left, 200 would leave room for a slash alone; taking 199 leaves two, which
    // the next round fills with "/d".
    size_t n = std::min<size_t>(200, want - deep.size());
    if (want - deep.size() - n == 1)
      n--;  // leave room for one more name of two characters at least
    deep += "/" + std::string(n - 1, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
  }
  ASSERT_EQ(deep.size(), want);
  dat = memoryf = deep + "/pamu.dat";
  write_dat("AB /b 7\r\n");
  struct stat before;
  ASSERT_EQ(stat(dat.c_str(), &before), 0);
  point_w(0);
  EXPECT_EQ(file_bytes(dat), "AB /b 7\r\nKT /logs/KT0101.LOG 57\r\n");
  struct stat after;
  ASSERT_EQ(stat(dat.c_str(), &after), 0);
  // A new file renamed into place would have another inode number; the same number means the bytes
  // were written into the old file.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not rewritten";
}

TEST_F(PositionTest, EmptyRecordFileNameCannotBeWritten) {
  memoryf = "";
  EXPECT_THROW(point_w(0), test::ExitCalled);
}

// The save is given the link's name but must replace the file behind it. A rename onto the link
// itself would turn it into a plain file and leave the old data untouched, and a new file has to
// be given the old one's mode.
TEST_F(PositionTest, SaveKeepsTheFilePermissionsAndALink) {
  write_dat("AB /b 7\r\n");
  chmod(dat.c_str(), 0640);
  std::string link = dir + "/link.dat";
  ASSERT_EQ(symlink(dat.c_str(), link.c_str()), 0);
  memoryf = link;
  point_w(0);
  struct stat st;
  // lstat looks at the link itself, while the stat below follows it to the file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(dat.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(file_bytes(dat), "AB /b 7\r\nKT /logs/KT0101.LOG 57\r\n");
}

// S and J: the prompts, what an answer does, and the screen given back.
struct PromptTest : PositionTest {
  // Each row gets a text of its own, so a row that is lost, shifted or left covered by the prompt
  // shows up in expect_view.
  void show_view() {
    locate(1, 0);
    std_out("status bar");
    for (int r = 2; r <= 24; r++) {
      locate(r, 0);
      std_out("view row " + std::to_string(r));
    }
  }
  void expect_view() {
    EXPECT_EQ(row_text(1), "status bar");
    for (int r = 2; r <= 24; r++)
      EXPECT_EQ(row_text(r), "view row " + std::to_string(r)) << "row " << r;
  }
};

TEST_F(PromptTest, SaveAsksAndWritesOnYes) {
  show_view();
  in.gap().key(kKeyRet);  // Y is preselected
  save_position();
  expect_view();
  EXPECT_EQ(file_bytes(dat), "KT /logs/KT0101.LOG 57\r\n");
}

TEST_F(PromptTest, SaveShowsItsQuestion) {
  show_view();
  // No key is scripted, so the prompt runs out of input and throws while its question is still on
  // the screen to be read.
  in.idle_limit = 5;
  EXPECT_THROW(save_position(), test::ScriptExhausted);
  EXPECT_EQ(row_text(2), "[書き込み位置を記録]  (ESC:取り消し)");
  EXPECT_EQ(row_text(13), std::string(30, ' ') + "|  記録しますか？  |");
  EXPECT_EQ(row_text(14), std::string(30, ' ') + "|  Y:実行  N:中止  |");
}

TEST_F(PromptTest, CancelledSaveChangesNothing) {
  for (int code : {int('n'), int(kKeyEsc)}) {
    SCOPED_TRACE(code);
    write_dat("AB /b 7\r\n");
    show_view();
    in.gap().key(code);
    save_position();
    expect_view();
    EXPECT_EQ(file_bytes(dat), "AB /b 7\r\n");
  }
  show_view();
  // The mouse has to be both offered by the input and switched on in the session before the right
  // button can cancel.
  in.mouse = true;
  mouseflg = 1;
  in.gap().click(2);
  save_position();
  expect_view();
  EXPECT_EQ(file_bytes(dat), "AB /b 7\r\n");
}

TEST_F(PromptTest, CancelledJumpGivesTheViewBack) {
  // There is a saved position to go to, message 3 of 10, so an unchanged rcount shows that the
  // answer stopped the jump.
  mcount = 10;
  jump = 3;
  show_view();
  in.gap().key('n');
  jump_position();
  expect_view();
  EXPECT_EQ(rcount, 57);
}

}  // namespace
