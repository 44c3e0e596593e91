// Bad input and faults where no terminal is needed: files of the session under other names, files
// that cannot be read, a full disk, settings in two character sets at once. Each case checks what
// is shown and that no file already written is changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "compose/upedit.h"
#include "config/cfgread.h"
#include "console/handover.h"
#include "core/startup.h"
#include "log/logcut.h"
#include "output/cut.h"
#include "platform/charset.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/workfiles.h"
#include "support/fake_runner.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "support/text_file_open.h"

using namespace pamu;
using pamu::test::file_bytes;

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A shown message of two lines.
void set_message() {
  std::memset(buff, 0, sizeof buff);
  std::strcpy(buff[1], "Message  #  12 95/01/05 SYS00012 sora");
  std::strcpy(buff[2], "body");
  btm = 3;
  rcount = mcount = 1;
}

struct FaultsTest : ::testing::Test {
  test::ScriptedInput in;
  test::TempDir dir;
  std::string at(const std::string& name) const { return dir.path(name); }
  void SetUp() override {
    test::fresh_session(in);
    working_files_reset();
  }
  void TearDown() override { test::LogFiles::close(); }
};

// --- the session's files under another name ---------------------------------------------------

// A cut file written at a working file's place would be that working file the next time it is
// made: a reply empties the edit file and a quit deletes it, a print takes over the print file
// and deletes it afterwards. So the cut is refused there, whether the working file is there yet
// or not, in the current directory or in TMP; another name beside it is written as ever.
TEST_F(FaultsTest, CutToAWorkingFilesNameIsRefused) {
  for (const char* tmp : {"", "tmp/"}) {
    SCOPED_TRACE(std::string("TMP=") + tmp);
    std::string tmp_dir = *tmp ? at(tmp) : at("") + "/";
    std::filesystem::create_directories(tmp_dir);
    ASSERT_TRUE(working_names(tmp_dir.c_str()));
    logfile = at("test.log");
    sv.upfil = at("UPLOAD.TXT");
    memoryf = at("pamu.dat");
    set_message();
    put(tmp_dir + "pamu_o.tmp", "left by an earlier run");  // there, but not this run's
    for (const char* name : {"pamu_w.tmp", "pamu_p.tmp", "pamu_e.tmp", "pamu_o.tmp"}) {
      SCOPED_TRACE(name);
      const std::string path = tmp_dir + name;
      const bool was_there = exists(path);
      const std::string before = file_bytes(path);
      EXPECT_FALSE(write_cut_file(path));
      EXPECT_EQ(exists(path), was_there);
      EXPECT_EQ(file_bytes(path), before);
    }
    EXPECT_TRUE(write_cut_file(tmp_dir + "pamu_x.tmp"));
    EXPECT_EQ(file_bytes(tmp_dir + "pamu_x.tmp"),
              "\nMessage  #  12 95/01/05 SYS00012 sora\nbody\n");
  }
}

// A record file at a working file's place was emptied by the message file at start-up, or taken
// over and deleted by a reply or a print. It is refused before anything is touched, with the
// record file's message, by its name as well as by another name of the same file.
TEST_F(FaultsTest, RecordFileAtAWorkingFilesPlaceEndsTheStartBeforeAnythingIsTouched) {
  const std::string records = "ZZ other.log 3\r\n";
  struct Case {
    const char* name;
    const char* memoryf;   // relative to the directory
    const char* existing;  // the working file planted with the records, or ""
    bool link;             // MEMORYFILE names a link to it
  } cases[] = {
      {"the message file by its name", "tmp/pamu_w.tmp", "tmp/pamu_w.tmp", false},
      {"the pointer file still to be made", "tmp/pamu_p.tmp", "", false},
      {"the edit file by its name", "tmp/pamu_e.tmp", "tmp/pamu_e.tmp", false},
      {"the print file spelled otherwise", "./tmp//pamu_o.tmp", "tmp/pamu_o.tmp", false},
      {"a symbolic link to the edit file", "REC", "tmp/pamu_e.tmp", true},
      {"a hard link at the print file", "pamu.dat", "tmp/pamu_o.tmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles::close();
    std::filesystem::remove_all(at("tmp"));
    std::filesystem::remove(at("REC"));
    std::filesystem::remove(at("pamu.dat"));
    std::filesystem::create_directory(at("tmp"));
    test::fresh_session(in);
    working_files_reset();
    put(at("test.log"), "Message  #  12\r\nbody\r\n");
    logfile = at("test.log");
    ASSERT_TRUE(working_names((at("tmp") + "/").c_str()));
    if (*c.existing)
      put(at(c.existing), records);
    if (c.link) {
      ASSERT_EQ(::symlink(at(c.existing).c_str(), at(c.memoryf).c_str()), 0);
    }
    if (std::string(c.memoryf) == "pamu.dat") {
      ASSERT_EQ(::link(at(c.existing).c_str(), at("pamu.dat").c_str()), 0);
    }
    memoryf = at(c.memoryf);
    EXPECT_THROW(open_files(), test::ExitCalled);
    EXPECT_EQ(test::row_text(22), "ファイル " + memoryf + " が開けにゃい.");
    if (*c.existing) {
      EXPECT_EQ(file_bytes(at(c.existing)), records);
    }
    for (const char* w : {"tmp/pamu_w.tmp", "tmp/pamu_p.tmp"}) {
      if (w != std::string(c.existing)) {
        EXPECT_FALSE(exists(at(w))) << w << " was made";
      }
    }
  }
  // A record file of its own beside them is taken.
  test::LogFiles::close();
  std::filesystem::remove_all(at("tmp"));
  std::filesystem::create_directory(at("tmp"));
  test::fresh_session(in);
  working_files_reset();
  ASSERT_TRUE(working_names((at("tmp") + "/").c_str()));
  logfile = at("test.log");
  memoryf = at("tmp/pamu.dat");
  put(memoryf, records);
  EXPECT_NO_THROW(open_files());
  EXPECT_EQ(file_bytes(memoryf), records);
}

// --- the log and the working files written from it ----------------------------------------

// The log indexed into the message file and the pointer file given as paths (a device stands in
// for a file that fails).
void index_into(const std::string& log_path, const std::string& w, const std::string& p) {
  logfile = log_path;
  sv.w_tmp = w;
  sv.point = p;
  log = TextFile::open(log_path, "r").release();
  wri = test::open_text(w, "w+").release();
  pnt = test::open_text(p, "w+").release();
  ASSERT_TRUE(log && wri && pnt);
  logcut();
}

// A regular file of some size whose reading fails, also for root: a network device's speed that
// the loopback device does not have. Empty when this system has no such file.
std::string unreadable_file() {
  const std::string path = "/sys/class/net/lo/speed";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    return {};
  int fd = ::open(path.c_str(), O_RDONLY);
  char c;
  bool fails = fd >= 0 && ::read(fd, &c, 1) < 0;
  if (fd >= 0)
    ::close(fd);
  return fails ? path : std::string();
}

// A log that is there but cannot be read was shown as a log without messages. It ends the run
// like a log that cannot be opened.
TEST_F(FaultsTest, LogThatCannotBeReadIsNotShownAsEmpty) {
  const std::string path = unreadable_file();
  if (path.empty())
    GTEST_SKIP() << "no file here whose reading fails";
  EXPECT_THROW(index_into(path, at("w"), at("p")), test::ExitCalled);
  EXPECT_EQ(test::row_text(22), "ログファイル " + path + " が読めにゃい;_;");
  // The message and the banner, on a cleared screen: no total, no "no messages".
  EXPECT_EQ(test::row_text(24),
            "ＫＴＢＢＳオフライン書き込みツール ぱむちゃん -- PAMU.exe version1.08");
  for (int r = 1; r <= 21; r++)
    EXPECT_EQ(test::row_text(r), "") << "row " << r;
}

// A full disk under the message file or the pointer file ends the run naming the file: what is
// read after it could not be kept. The log is not changed.
TEST_F(FaultsTest, FullDiskUnderAWorkingFileEndsTheIndexingNamingIt) {
  std::string log_bytes;
  for (int k = 1; k <= 300; k++)
    log_bytes += "Message  #" + std::to_string(1000 + k) + " 95/01/05 SYS00001 sora\r\nbody\r\n";
  put(at("test.log"), log_bytes);
  struct Case {
    const char* name;
    std::string w, p, named;
  } cases[] = {
      {"message file", "/dev/full", at("p"), "/dev/full"},
      {"pointer file", at("w"), "/dev/full", "/dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles::close();
    test::fresh_session(in);
    EXPECT_THROW(index_into(at("test.log"), c.w, c.p), test::ExitCalled);
    EXPECT_EQ(test::row_text(1), "テンポラリファイル " + c.named + " に書き込めにゃい;_;");
    EXPECT_EQ(file_bytes(at("test.log")), log_bytes);
  }
}

// --- programs that fail ------------------------------------------------------------------------

// Scripted keys that note rows 2 to 4 whenever a key is read: what a notice showed while it
// waited.
struct NoticeInput : test::ScriptedInput {
  std::vector<std::string> rows;
  bool next(InputEvent& ev, int timeout_ms) override {
    bool got = ScriptedInput::next(ev, timeout_ms);
    if (got && ev.type == InputEvent::Key)
      rows = {test::row_text(2), test::row_text(3), test::row_text(4)};
    return got;
  }
};

// E's editor that ends by a signal may have left its copy half saved (an editor that writes in
// place, killed midway): written back, the upload file lost every entry after the cut. The
// upload file stays as it was, and the copy is kept and named when it differs; an editor that
// exits with a failure status of its own is taken at its word, as ever.
TEST_F(FaultsTest, UploadFileEditedByAKilledEditorIsLeftAsItWas) {
  NoticeInput keys;
  test::fresh_session(keys);
  set_user_charset(UserCharset::Utf8);
  test::FakeRunner runner;
  set_process_runner(&runner);
  editor = "ed";
  sv.editf = at("pamu_e.tmp");
  const std::string up = at("UPLOAD.TXT");
  const std::string entries = "EW3\r\nfirst\r\nY\r\n//\r\nS\r\nEW4\r\nsecond\r\nY\r\n//\r\nS\r\n";
  struct Case {
    const char* name;
    int status;
    bool cut;  // the editor leaves only the first line
    std::string upload_after;
    std::vector<std::string> rows;  // rows 2 to 4 of the notice; none when there is no notice
  } cases[] = {
      {"killed while saving",
       128 + 9,
       true,
       entries,
       {"エディタが途中で終わりました;_;", "UPLOADファイルは元のままです.", "編集した内容は "}},
      {"killed before any change",
       128 + 9,
       false,
       entries,
       {"エディタが途中で終わりました;_;", "UPLOADファイルは元のままです.", ""}},
      {"a failure status of its own", 3, true, "EW3\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(up, entries);
    keys.rows.clear();
    std::string copy;
    runner.status = c.status;
    runner.child = [&](const std::vector<std::string>& argv) {
      copy = argv.back();
      if (c.cut)
        put(copy, "EW3\n");
    };
    keys.text("x");
    upf_edit(up.c_str());
    EXPECT_EQ(file_bytes(up), c.upload_after);
    ASSERT_EQ(keys.rows.size(), c.rows.size());
    for (size_t r = 0; r < c.rows.size(); r++)
      EXPECT_EQ(keys.rows[r].substr(0, c.rows[r].size()), c.rows[r]) << "row " << r + 2;
    if (c.status > 128 && c.cut) {
      EXPECT_EQ(keys.rows[2], "編集した内容は " + copy + " に残してあります.");
      EXPECT_EQ(file_bytes(copy), "EW3\n");
      std::filesystem::remove_all(copy.substr(0, copy.rfind('/')));
    } else {
      EXPECT_FALSE(exists(copy)) << "the copy was left";
    }
  }
  set_process_runner(nullptr);
}

// --- settings --------------------------------------------------------------------------------

// All 22 settings, each line ended by CR LF; `quotation` is the value of QUOTATION.
std::string cfg_text(const std::string& quotation) {
  std::string s;
  for (const char* line : {"EDITOR=vi",
                           "OUT_FILE=KT KTUP.TXT",
                           "DEFAULTF=UPLOAD.TXT",
                           "LOGDIR=./",
                           "LOGEXP=LOG",
                           "MOUSEMOVE=3",
                           "MOUSEWAIT=0",
                           "TOPCOLOR=6",
                           "MOUSECOLOR=3",
                           "PRINTOR=0",
                           "PRINT_PROG=lpr",
                           "LOG_SIZE=1",
                           "DEF_CUTFILE=CUT.TXT",
                           "QUICK_END=0",
                           "GRAPHICS=0",
                           "EDIT_PARAM=*",
                           "CLOCK=1",
                           "MEMORYFILE=pamu.dat",
                           "LOGRATIO=1",
                           "MOVETITLE=$h",
                           "RESHED=$h"})
    s += std::string(line) + "\r\n";
  return s + "QUOTATION=" + quotation + "\r\n";
}

// The configuration read from the current directory; true when it was taken.
struct FaultsCfgTest : FaultsTest {
  std::string cwd;
  void SetUp() override {
    FaultsTest::SetUp();
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    cwd = here;
    ASSERT_EQ(chdir(at("").c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    FaultsTest::TearDown();
  }
  bool read() {
    try {
      cfgread();
      return true;
    } catch (const test::ExitCalled&) {
      return false;
    }
  }
};

// A file taken as UTF-8 by its byte-order mark that still holds a CP932 text for the host: the
// value would reach the upload file as "?" marks. It is refused naming its line, as a UTF-8
// value in a CP932 file is; a UTF-8 value in the same file is taken.
TEST_F(FaultsCfgTest, ByteOrderMarkWithACp932TextIsRefusedNamingItsLine) {
  const std::string bom = "\xef\xbb\xbf";
  put("pamu.cfg", bom + cfg_text(test::sj("＞ ")));
  EXPECT_FALSE(read());
  EXPECT_EQ(test::row_text(2), "CFGファイルの 22 行目 (QUOTATION) の文字がおかしいかも;_;");
  EXPECT_EQ(test::row_text(3), "CFGファイルはシフトJISかUTF-8のどちらか一つで書いて下さい.");

  test::fresh_session(in);
  put("pamu.cfg", bom + cfg_text("＞ "));
  EXPECT_TRUE(read());
  EXPECT_EQ(quot, test::sj("＞ "));
}

// A configuration that is there but cannot be read, also by root (reading /proc/self/mem from
// its start fails): the open message, as for a missing file.
TEST_F(FaultsCfgTest, FileThatCannotBeReadEndsTheStart) {
  ASSERT_EQ(::symlink("/proc/self/mem", "pamu.cfg"), 0);
  EXPECT_FALSE(read());
  EXPECT_EQ(test::row_text(1), "CFGファイルがオープンできにゃい;_;");
}

}  // namespace
