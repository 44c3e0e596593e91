// Editing the upload file: the copy in the user's character set, the merge back that keeps the
// bytes of every untouched line, and the command around the editor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compose/upedit.h"
#include "compose/upload.h"
#include "console/console.h"
#include "console/handover.h"
#include "platform/charset.h"
#include "session/state.h"
#include "session/workfiles.h"
#include "support/fake_runner.h"
#include "support/file_size_limit.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::file_bytes;
using pamu::test::row_text;
using pamu::test::sj;

namespace {

// Every kind of entry the reader writes, and characters that CP932 holds in two forms: the
// NEC row 13 symbols beside their JIS forms, and the IBM extension kanji beside the NEC
// selection of them. An unassigned pair, a lone lead byte and a trailing Ctrl-Z as well.
std::string every_entry_kind() {
  std::string s;
  s += "ER3;1234\r\nY\r\n" + sj("3:1234 fooさん、こんにちは") + "\r\n\r\n> abc\r\n//\r\nS\r\n";
  s += "EMABC00123\r\n0\r\nRe:Hello\r\nY\r\nbody\r\n//\r\nS\r\n";
  s += "v\r\nabc@example.jp\r\nRe:" + sj("お元気ですか") + "\r\n\r\nx\r\n//\r\nS\r\n";
  s += "EW3\r\nabc\r\nY\r\n//\r\nS\r\n";
  s += "EM" + std::string("ABC00123") + "\r\n0\r\ntitle\r\nY\r\n//\r\nS\r\n";
  s += "v\r\nabc\r\nHi\r\nx\r\n//\r\nS\r\n";
  s += "EW12\r\n" + sj("題名") + "\r\nY\r\n";
  s += "\x81\xe6 \x87\x9a \xfa\x5b\r\n";         // the same sign three times: JIS, NEC, IBM
  s += "\xed\x40\xfa\x5c \xee\xef\xfa\x40\r\n";  // two kanji and a numeral, NEC and IBM forms
  s += "\x87\x40\x87\x54\xfa\x4a\r\n";           // circled one, roman one in NEC and IBM forms
  s += "\x85\x40 unassigned, lone \x81\r\n";
  s += "bare line end\n";
  s += "lone\rCR\r\n";
  s += "//\r\nS\r\n\x1a";
  return s;
}

}  // namespace

TEST(UploadEditMerge, UntouchedFileComesBackByteForByteInEveryUserCharset) {
  const std::string file = every_entry_kind();
  for (UserCharset cs : {UserCharset::Utf8, UserCharset::EucJp, UserCharset::Cp932}) {
    SCOPED_TRACE(static_cast<int>(cs));
    set_user_charset(cs);
    std::string shown = upload_to_user(file);
    EXPECT_EQ(shown.find('\r'), std::string::npos);
    UploadMerge m = upload_from_user(file, shown);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.bytes(file), file);
    // An editor that adds a line end after a last line without one changes nothing either.
    m = upload_from_user(file, shown + "\n");
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.bytes(file), file);
  }
  set_user_charset(UserCharset::Utf8);
}

struct MergeCase {
  const char* name;
  std::string original;                       // CP932 on disk
  std::function<std::string(std::string)> f;  // what the user does to the shown text
  std::string expected;                       // CP932 afterwards
};

TEST(UploadEditMerge, EditsTable) {
  set_user_charset(UserCharset::Utf8);
  const std::string a = "EW3\r\nabc\r\nY\r\n\xed\x40 one\r\n//\r\nS\r\n";
  const std::string b = "EW5\r\ndef\r\nY\r\n\xfa\x5c two\r\n//\r\nS\r\n";
  auto replace = [](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; k++)
      out += s;
    return out;
  };
  const MergeCase cases[] = {
      {"a line added at the end", a, [](std::string s) { return s + "新しい行\n"; },
       a + sj("新しい行") + "\r\n"},
      {"an entry deleted", a + b, [&](std::string s) { return s.substr(s.find("EW5")); }, b},
      {"entries swapped keep their own bytes", a + b,
       [&](std::string s) {
         size_t k = s.find("EW5");
         return s.substr(k) + s.substr(0, k);
       },
       b + a},
      {"entries swapped back keep their own bytes", b + a,
       [&](std::string s) {
         size_t k = s.find("EW3");
         return s.substr(k) + s.substr(0, k);
       },
       a + b},
      {"look-alikes each keep their own form when a line is moved past them",
       "u\r\nA:\xfa\x5c\r\nA:\xed\x40\r\n",
       [&](std::string s) { return s.substr(s.find('\n') + 1) + "u\n"; },
       "A:\xfa\x5c\r\nA:\xed\x40\r\nu\r\n"},
      {"a moved line keeps its form and, no longer last, gets a line end", "x\r\nA:\xed\x40",
       [&](std::string) { return std::string("A:\xe7\xba\x8a\nx\n"); }, "A:\xed\x40\r\nx\r\n"},
      {"a changed line; the untouched ones with two-form characters keep theirs", a + b,
       [&](std::string s) { return replace(s, "abc", "ABC"); }, replace(a, "abc", "ABC") + b},
      {"a changed last line without line end gets one", "EW3\r\nabc",
       [](std::string s) { return s + "d"; }, "EW3\r\nabcd\r\n"},
      {"a last line without line end moved up gets one", "Y\r\nabc",
       [](std::string) { return std::string("abc\nY\n"); }, "abc\r\nY\r\n"},
      {"DOS line ends written by the editor", a,
       [&](std::string s) {
         std::string dos;
         for (char ch : s)
           dos += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
         return replace(dos, "abc\r\n", "abc\r\nnew\r\n");
       },
       replace(a, "abc\r\n", "abc\r\nnew\r\n")},
      {"a lone CR written by the editor ends a line", a,
       [&](std::string s) { return replace(s, "abc\n", "abc\rnew\n"); },
       replace(a, "abc\r\n", "abc\r\nnew\r\n")},
      {"look-alikes each keep their own form after a change above them",
       "x\r\nA:\xfa\x5c\r\nA:\xed\x40\r\n", [&](std::string s) { return replace(s, "x", "y"); },
       "y\r\nA:\xfa\x5c\r\nA:\xed\x40\r\n"},
      {"look-alikes each keep their own form when an entry before them goes", a + b + b + a,
       [&](std::string s) { return s.substr(s.find("EW5")); }, b + b + a},
      {"many repeated lines added", a + b,
       [&](std::string s) { return replace(s, "EW5", repeat("Y\n", 1000) + "EW5"); },
       a + repeat("Y\r\n", 1000) + b},
      {"an empty line after a lone CR stays a line of its own when the line between goes",
       "a\rb\n\nc\r\n", [&](std::string s) { return replace(s, "b\n", ""); }, "a\r\r\nc\r\n"},
      {"everything deleted", a, [](std::string) { return std::string(); }, ""},
      {"a file begun in the editor", "", [](std::string) { return std::string("v\nabc\n"); },
       "v\r\nabc\r\n"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadMerge m = upload_from_user(c.original, c.f(upload_to_user(c.original)));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.bytes(c.original), c.expected);
    // The same with the copy read from its file, and the lines numbered as the copy was made.
    ShownLines shown;
    std::string copy;
    ASSERT_TRUE(upload_to_user(
        c.original,
        [&](std::string_view piece) {
          copy += piece;
          return true;
        },
        &shown));
    EXPECT_EQ(copy, upload_to_user(c.original));
    const std::string path = dir.path("copy");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.f(copy);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    m = upload_from_copy(c.original, fd, &shown);
    close(fd);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.bytes(c.original), c.expected);
    EXPECT_EQ(shown.numbers(), nullptr) << "used up by the merge";
  }
}

// The copy is read from its file a block (1 MiB) at a time: a line end the editor wrote as
// CR LF or as a lone CR just before, at and after the end of a block, and a line longer than a
// block, read as they were.
TEST(UploadEditMerge, CopyReadAcrossItsBlocks) {
  set_user_charset(UserCharset::Utf8);
  test::TempDir dir;
  const std::string path = dir.path("copy");
  constexpr size_t kBlock = 1 << 20;
  const std::string entry = "EW3\r\n" + sj("本文の行") + "\r\n";
  std::string prefix;
  for (size_t n = 0, each = upload_to_user(entry).size(); n + each < kBlock - 200; n += each)
    prefix += entry;
  const size_t shown_prefix = upload_to_user(prefix).size();
  for (size_t cr_at : {kBlock - 2, kBlock - 1, kBlock}) {
    for (const char* end : {"\r\n", "\r"}) {
      SCOPED_TRACE(std::to_string(cr_at) + " " + std::to_string(std::strlen(end)));
      // The line whose end the editor changes ends at byte cr_at of the copy.
      const std::string pad(cr_at - shown_prefix, 'x');
      std::string original = prefix + pad + "\r\nafter\r\n";
      if (cr_at == kBlock && end[1] == '\n')
        original += std::string(3 * kBlock / 2, 'L') + "\r\n";  // longer than a block
      original += "last\r\n";
      std::string edited = upload_to_user(original);
      ASSERT_EQ(edited[cr_at], '\n');
      edited.replace(cr_at, 1, end);
      edited += "added\n";
      std::ofstream(path, std::ios::binary | std::ios::trunc) << edited;
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      UploadMerge m = upload_from_copy(original, fd);
      close(fd);
      ASSERT_TRUE(m.ok);
      // (Compared as a whole: a difference of a megabyte would not be worth showing.)
      EXPECT_TRUE(m.bytes(original) == original + "added\r\n");
    }
  }
}

TEST(UploadEditMerge, CharacterOutsideCp932NamesItsLine) {
  set_user_charset(UserCharset::Utf8);
  UploadMerge m = upload_from_user("EW3\r\nabc\r\n", "EW3\nabc\nsmile \xf0\x9f\x98\x80\n");
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.bad_line, 3);
}

// --- the command ----------------------------------------------------------------------------

namespace {

void append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

struct UpfEditTest : ::testing::Test {
  test::ScriptedInput in;  // keeps the screen of each key
  test::LogFiles files;    // a temporary directory
  test::FakeRunner runner;
  std::string up;
  void SetUp() override {
    test::fresh_session(in);
    in.keep_screens = true;
    set_user_charset(UserCharset::Utf8);
    set_process_runner(&runner);
    editor = "ed-itor";
    sv.editf = files.dir() + "/pamu_e.tmp";
    up = files.dir() + "/UPLOAD.TXT";
  }
  void TearDown() override {
    set_process_runner(nullptr);
    ::unlink(up.c_str());
  }
  // What rows 2 to 4 showed when the last key was taken: the notices wait for one.
  std::vector<std::string> notice() const {
    if (in.screens.empty())
      return {};
    const auto& rows = in.screens.back();
    return {rows[1], rows[2], rows[3]};
  }
  void write_upload(const std::string& bytes) { std::ofstream(up, std::ios::binary) << bytes; }
  // The directory holds nothing but what the test put there: the copy has gone.
  void expect_copy_gone() {
    std::string cmd = "ls " + files.dir() + " | grep -q pamu_u";
    EXPECT_NE(std::system(cmd.c_str()), 0) << "the edit copy was left behind";
  }
};

}  // namespace

TEST_F(UpfEditTest, EditParamDecidesTheArguments) {
  struct {
    const char* param;
    int flg;
    size_t args;
  } cases[] = {{"*", 0, 2}, {"-w", 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    runner.runs.clear();
    std::snprintf(edit.e_param, sizeof edit.e_param, "%s", c.param);
    edit.edit_flg = c.flg;
    write_upload("EW3\r\nabc\r\n");
    upf_edit(up.c_str());
    ASSERT_EQ(runner.runs.size(), 1u);
    const auto& argv = runner.runs[0];
    ASSERT_EQ(argv.size(), c.args);
    EXPECT_EQ(argv[0], "ed-itor");
    if (c.flg) {
      EXPECT_EQ(argv[1], "-w");
    }
    // The editor gets a copy under the upload file's own name.
    EXPECT_NE(argv.back(), up);
    EXPECT_EQ(argv.back().substr(argv.back().rfind('/')), "/UPLOAD.TXT");
    expect_copy_gone();
  }
}

TEST_F(UpfEditTest, EditorWorksOnTheUserTextAndItComesBackAsCp932) {
  write_upload("EW3\r\n\xed\x40\r\nY\r\n");
  std::string seen;
  runner.child = [&](const std::vector<std::string>& argv) {
    seen = file_bytes(argv.back());
    append(argv.back(), "追加\n");
  };
  upf_edit(up.c_str());
  EXPECT_EQ(seen, "EW3\n纊\nY\n");
  EXPECT_EQ(file_bytes(up), "EW3\r\n\xed\x40\r\nY\r\n" + sj("追加") + "\r\n");
}

TEST_F(UpfEditTest, NoUploadFileYet) {
  // The editor saves nothing: still no upload file.
  upf_edit(up.c_str());
  struct stat st;
  EXPECT_NE(::stat(up.c_str(), &st), 0);
  // The editor saves a file: it becomes the upload file.
  runner.child = [](const std::vector<std::string>& argv) { append(argv.back(), "自分で\n"); };
  upf_edit(up.c_str());
  EXPECT_EQ(file_bytes(up), sj("自分で") + "\r\n");
  expect_copy_gone();
}

TEST_F(UpfEditTest, UnconvertibleLineKeepsTheOriginalOrGoesBackToTheEditor) {
  const std::string orig = "EW3\r\nabc\r\n";
  for (int again : {0, 1}) {
    SCOPED_TRACE(again);
    write_upload(orig);
    runner.runs.clear();
    runner.child = [&](const std::vector<std::string>& argv) {
      if (runner.runs.size() == 1) {
        append(argv.back(), "\xf0\x9f\x98\x80\n");
      } else {
        // The second round starts from what the user left, and mends it.
        std::string t = file_bytes(argv.back());
        EXPECT_NE(t.find("\xf0\x9f\x98\x80"), std::string::npos);
        std::ofstream(argv.back(), std::ios::binary) << "EW3\nabc\nok\n";
      }
    };
    in.text(again ? "y" : "n");
    upf_edit(up.c_str());
    EXPECT_EQ(runner.runs.size(), again ? 2u : 1u);
    EXPECT_EQ(file_bytes(up), again ? orig + "ok\r\n" : orig);
    expect_copy_gone();
  }
}

TEST_F(UpfEditTest, NoticeNamesTheLine) {
  write_upload("EW3\r\n");
  runner.child = [](const std::vector<std::string>& argv) {
    append(argv.back(), "x\n\xf0\x9f\x98\x80\n");
  };
  in.text("n");
  upf_edit(up.c_str());
  ASSERT_EQ(notice().size(), 3u);
  EXPECT_EQ(notice()[0], "3 行目にシフトJISで書けない文字があります.");
  EXPECT_EQ(notice()[1], "UPLOADファイルは変えていません.");
  EXPECT_EQ(file_bytes(up), "EW3\r\n");
}

TEST_F(UpfEditTest, FailedWriteKeepsTheOriginalAndTheUsersEdits) {
  write_upload("EW3\r\n");
  std::string copy;
  runner.child = [&](const std::vector<std::string>& argv) {
    copy = argv.back();
    append(copy, "more\n");
    // Something else took the upload file's place meanwhile: it cannot be written.
    ::unlink(up.c_str());
    ::mkdir(up.c_str(), 0700);
  };
  in.text("x");
  upf_edit(up.c_str());
  ASSERT_EQ(notice().size(), 3u);
  EXPECT_EQ(notice()[0], "UPLOADファイル " + up + " に書き込めない;_;");
  EXPECT_EQ(notice()[2], "編集した内容は " + copy + " に残してあります.");
  EXPECT_EQ(file_bytes(copy), "EW3\nmore\n");
  ::unlink(copy.c_str());
  ::rmdir(copy.substr(0, copy.rfind('/')).c_str());
  ::rmdir(up.c_str());
}

TEST_F(UpfEditTest, AfterAnEntryTheFileMustStillTakeEntries) {
  write_upload("EW3\r\n");
  open_flg = 1;
  runner.child = [&](const std::vector<std::string>&) {
    ::unlink(up.c_str());
    ::mkdir(up.c_str(), 0700);
  };
  EXPECT_THROW(upf_edit(up.c_str()), test::ExitCalled);
  EXPECT_NE(row_text(2).find("UPLOADファイル"), std::string::npos);
  EXPECT_NE(row_text(2).find("が開けない;_;"), std::string::npos);
  ::rmdir(up.c_str());
}

TEST_F(UpfEditTest, EditorThatCannotStartIsReported) {
  runner.status = -1;  // the editor cannot be started
  write_upload("EW3\r\n");
  in.text("x");
  upf_edit(up.c_str());
  ASSERT_EQ(notice().size(), 3u);
  EXPECT_EQ(notice()[0], "エディタが起動できにゃい;_; : ed-itor");
  EXPECT_EQ(file_bytes(up), "EW3\r\n");
  expect_copy_gone();
}

// When the upload file cannot be read, or there is no room for the copy, the editor is not run:
// the notice stands over the view, which comes back after a key.
TEST_F(UpfEditTest, NoEditorWithoutAFileToEdit) {
  struct Case {
    const char* name;
    bool upload_is_dir;
    std::string editf;
    std::string notice;  // its beginning
  } cases[] = {
      {"the upload file cannot be read", true, sv.editf, "UPLOADファイル " + up + " が読めない"},
      {"no room for the copy", false, files.dir() + "/none/pamu_e.tmp",
       "テンポラリファイル " + files.dir() + "/none/pamu_u."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.runs.clear();
    sv.editf = c.editf;
    if (c.upload_is_dir)
      ::mkdir(up.c_str(), 0700);
    else
      write_upload("EW3\r\n");
    for (int r = 1; r <= 24; r++) {
      locate(r, 0);
      std_out("view row " + std::to_string(r));
    }
    std_out("\x1b[>5h\x1b[>1h");
    in.text("x");
    upf_edit(up.c_str());
    EXPECT_TRUE(runner.runs.empty());
    ASSERT_EQ(notice().size(), 3u);
    EXPECT_EQ(notice()[0].rfind(c.notice, 0), 0u) << notice()[0];
    for (int r = 1; r <= 24; r++)
      EXPECT_EQ(row_text(r), "view row " + std::to_string(r));
    EXPECT_FALSE(screen().cursor_shown);
    EXPECT_FALSE(screen().fnkey_line);
    ::rmdir(up.c_str());
  }
}

TEST_F(UpfEditTest, SameBytesLeaveTheFileUntouched) {
  // The last line had no line end; the editor adds one, which merges back to the same bytes.
  write_upload("EW3\r\nabc");
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, up.c_str(), old, 0), 0);
  runner.child = [&](const std::vector<std::string>& argv) { append(argv.back(), "\n"); };
  upf_edit(up.c_str());
  struct stat st;
  ASSERT_EQ(::stat(up.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000) << "the upload file was written";
  EXPECT_EQ(file_bytes(up), "EW3\r\nabc");
}

TEST_F(UpfEditTest, AnEntryAnotherReaderAppendedMeanwhileFollowsTheEdit) {
  const std::string theirs = "EW5\r\ntheirs\r\nY\r\nhi\r\n//\r\nS\r\n";
  // The file is compared in blocks of 1 MiB: the second original ends just before a block's
  // end, so that the entry appended meanwhile runs on into a block the original never reaches.
  const std::string originals[] = {"EW3\r\nabc\r\n",
                                   "EW3\r\n" + std::string((1 << 20) - 12, 'a') + "\r\n"};
  for (const std::string& original : originals) {
    SCOPED_TRACE(original.size());
    in.screens.clear();
    write_upload(original);
    runner.child = [&](const std::vector<std::string>& argv) {
      append(argv.back(), "mine\n");
      // Reader B, on the same upload file, writes an entry while the editor is open.
      ASSERT_EQ(append_entry(up, upload_open(up), theirs), Appended::Written);
    };
    in.text("x");
    upf_edit(up.c_str());
    EXPECT_EQ(file_bytes(up), original + "mine\r\n" + theirs);
    ASSERT_EQ(notice().size(), 3u);
    EXPECT_EQ(notice()[0], "編集の間に足された書き込みは, 編集した内容のあとに残しました.");
    expect_copy_gone();
  }
}

TEST_F(UpfEditTest, AFileChangedOtherwiseMeanwhileIsLeftAndTheCopyKept) {
  write_upload("EW3\r\nabc\r\n");
  std::string copy;
  runner.child = [&](const std::vector<std::string>& argv) {
    copy = argv.back();
    append(copy, "mine\n");
    // Another reader's E rewrote it meanwhile.
    std::ofstream(up, std::ios::binary | std::ios::trunc) << "EW3\r\nABC\r\n";
  };
  in.text("x");
  upf_edit(up.c_str());
  EXPECT_EQ(file_bytes(up), "EW3\r\nABC\r\n");
  ASSERT_EQ(notice().size(), 3u);
  EXPECT_EQ(notice()[0], "UPLOADファイル " + up + " は編集中に書き換えられました.");
  EXPECT_EQ(notice()[1], "UPLOADファイルはそのままにしてあります.");
  EXPECT_EQ(notice()[2], "編集した内容は " + copy + " に残してあります.");
  // The copy is the user's now: not a working file that a quit would delete.
  working_files_remove_all();
  EXPECT_EQ(file_bytes(copy), "EW3\nabc\nmine\n");
  ::unlink(copy.c_str());
  ::rmdir(copy.substr(0, copy.rfind('/')).c_str());
}

TEST_F(UpfEditTest, AWriteBackPastTheFileSizeLimitLeavesTheOldFileWhole) {
  const std::string old = "EW3\r\n" + std::string(2000, 'o') + "\r\n";
  write_upload(old);
  std::unique_ptr<test::FileSizeLimit> limit;
  std::string copy;
  runner.child = [&](const std::vector<std::string>& argv) {
    copy = argv.back();
    append(copy, std::string(20000, 'n') + "\n");
    // From here on, as under "ulimit -f 8".
    limit = std::make_unique<test::FileSizeLimit>(8192);
  };
  in.text("x");
  upf_edit(up.c_str());
  limit.reset();
  EXPECT_EQ(file_bytes(up), old);
  ASSERT_EQ(notice().size(), 3u);
  EXPECT_EQ(notice()[0], "UPLOADファイル " + up + " に書き込めない;_;");
  EXPECT_EQ(notice()[2], "編集した内容は " + copy + " に残してあります.");
  // Nothing of the attempt is left beside the upload file.
  std::string cmd = "ls -A " + files.dir() + " | grep -q pamu_tmp";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  ::unlink(copy.c_str());
  ::rmdir(copy.substr(0, copy.rfind('/')).c_str());
}

TEST_F(UpfEditTest, AnUploadFileWithTwoNamesOrALinkStaysSo) {
  for (const char* kind : {"second name", "symbolic link"}) {
    SCOPED_TRACE(kind);
    std::string other = files.dir() + "/OTHER.TXT";
    ::unlink(other.c_str());
    write_upload("EW3\r\nabc\r\n");
    std::string named = up;
    if (std::string(kind) == "second name") {
      ASSERT_EQ(::link(up.c_str(), other.c_str()), 0);
    } else {
      ASSERT_EQ(::symlink(up.c_str(), other.c_str()), 0);
      named = other;
    }
    runner.child = [&](const std::vector<std::string>& argv) { append(argv.back(), "more\n"); };
    upf_edit(named.c_str());
    EXPECT_EQ(file_bytes(up), "EW3\r\nabc\r\nmore\r\n");
    EXPECT_EQ(file_bytes(other), "EW3\r\nabc\r\nmore\r\n");
    struct stat st;
    ASSERT_EQ(::lstat(other.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), std::string(kind) == "symbolic link");
    ::unlink(other.c_str());
  }
}

TEST_F(UpfEditTest, TheCopyAndItsDirectoryAreWorkingFiles) {
  write_upload("EW3\r\nabc\r\n");
  runner.child = [&](const std::vector<std::string>& argv) {
    const std::string& copy = argv.back();
    EXPECT_TRUE(working_file_is_ours(copy));
    EXPECT_TRUE(working_file_is_ours(copy.substr(0, copy.rfind('/'))));
    // A signal exit while the editor runs removes them.
    working_files_remove_all_async_safe();
  };
  upf_edit(up.c_str());
  expect_copy_gone();
  EXPECT_EQ(file_bytes(up), "EW3\r\nabc\r\n");
}
