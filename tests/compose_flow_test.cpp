// The composition flow through the composers R, W and I: what reaches the upload file for each
// kind of shown message, the checks of what the editor left, and every way of cancelling
// leaving the upload file byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compose/composers.h"
#include "compose/flow.h"
#include "console/console.h"
#include "console/handover.h"
#include "core/viewer.h"
#include "platform/charset.h"
#include "platform/process.h"
#include "session/state.h"
#include "session/workfiles.h"
#include "support/fake_runner.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::crlf;
using pamu::test::file_bytes;
using pamu::test::row_text;
using pamu::test::sj;

namespace {

struct FlowTest : ::testing::Test {
  test::ScriptedInput in;  // keeps the screen of each key
  test::FakeEditor ed;
  test::TempDir tmp;
  std::string dir = tmp.path(""), f, u;

  void SetUp() override {
    test::fresh_session(in);
    in.keep_screens = true;
    set_user_charset(UserCharset::Utf8);
    clockflg = 0;
    ASSERT_FALSE(dir.empty());
    f = dir + "/pamu_e.tmp";
    u = dir + "/up.txt";
    sv.upfil = u;
    editor = "ed";
    set_process_runner(&ed);
    board_message();
  }
  void TearDown() override { set_process_runner(nullptr); }

  // What rows 2 and 3 showed each time a key was handed out, joined by "|": the reports stand
  // there.
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const auto& rows : in.screens)
      out.push_back(rows[1] + "|" + rows[2]);
    return out;
  }

  void set_lines(const std::vector<std::string>& lines) {
    buff[0][0] = '\0';
    btm = 1;
    for (const std::string& l : lines)
      std::snprintf(buff[btm++], kBuffCols, "%s", l.c_str());
  }
  // Board message 1234 of board 3 by foo.
  void board_message() {
    mess_flg = 1;
    rcount = 1;
    std::strcpy(b_no, "3");
    std::strcpy(mess_no, "1234");
    std::strcpy(id, "ABC00123");
    std::strcpy(handle, "foo");
    inet = 0;
    address[0] = '\0';
    set_lines({"Message  #1234", "board line", "text"});
  }
  void member_mail() {
    mess_flg = 2;
    std::strcpy(id, "ABC00123");
    std::strcpy(title, "Hello\n");
    inet = 0;
    address[0] = '\0';
    set_lines({"mail header 1", "mail header 2", "Hello", "body"});
  }
  void inet_mail(const char* from) {
    member_mail();
    std::strcpy(id, "Internet");
    inet = 1;
    std::strcpy(address, from);
  }
  // Keys answered after the editor: a gap first, as the choice prompt empties the buffer.
  void then(const std::string& keys) {
    in.gap();
    in.text(keys);
  }
  std::string upload() { return file_bytes(u); }
};

TEST_F(FlowTest, PlainReplyQuotesTheWholeMessage) {
  quot = "> ";
  ed.texts = {};  // the editor is left without changes
  then("\r");
  locate(5, 0);
  std_out("the message view");
  responce(f, u, "log", -1);
  EXPECT_EQ(row_text(5), "the message view");  // given back after the entry
  EXPECT_EQ(upload(), crlf("ER3;1234\nY\n> \n> Message  #1234\n> board line\n> text\n//\nS\n"));
  EXPECT_EQ(open_flg, 1);
  ASSERT_EQ(ed.runs.size(), 1u);
  EXPECT_EQ(ed.runs[0], (std::vector<std::string>{"ed", f}));
  EXPECT_EQ(ed.seen[0], "> \n> Message  #1234\n> board line\n> text\n");  // LF, no CR
}

TEST_F(FlowTest, EntriesByShownMessage) {
  struct Case {
    const char* name;
    std::function<void(FlowTest&)> shown;
    int shift;
    std::string typed;  // the title of the title-change reply
    std::string expected;
  } cases[] = {
      {"board reply with RESHED", [](FlowTest& t) { t.board_message(); }, -1, "",
       "ER3;1234\nY\n#1234 foo\n\nx\n//\nS\n"},
      {"board reply with a new title", [](FlowTest& t) { t.board_message(); }, 1, "abc\r",
       "EW3\nabc\nY\n#1234 foo\n\nx\n//\nS\n"},
      {"member mail: no reply header", [](FlowTest& t) { t.member_mail(); }, -1, "",
       "EMABC00123\n0\nRe:Hello\nY\nx\n//\nS\n"},
      {"member mail with a new title", [](FlowTest& t) { t.member_mail(); }, 1, "abc\r",
       "EMABC00123\n0\nabc\nY\nx\n//\nS\n"},
      {"Internet mail", [](FlowTest& t) { t.inet_mail("a@b.jp"); }, -1, "",
       "v\na@b.jp\nRe:Hello\n\nx\n//\nS\n"},
      {"Internet mail with a new title", [](FlowTest& t) { t.inet_mail("a@b.jp"); }, 1, "abc\r",
       "v\na@b.jp\nabc\nx\n//\nS\n"},
      {"Internet mail without address, forced", [](FlowTest& t) { t.inet_mail(""); }, -1, "y",
       "v\n\nRe:Hello\n\nx\n//\nS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(u.c_str());
    restitle = "#$n $h";
    c.shown(*this);
    ed.texts = {"x\n"};
    in.text(c.typed);
    then("\r");
    responce(f, u, "log", c.shift);
    EXPECT_EQ(upload(), crlf(c.expected));
  }
}

TEST_F(FlowTest, NewPostAndInternetMail) {
  ed.texts = {"x\n"};
  in.text("abc\r");
  then("\r");
  new_write(f, u, "log");
  EXPECT_EQ(upload(), crlf("EW3\nabc\nY\nx\n//\nS\n"));
  EXPECT_EQ(ed.seen.back(), "");  // started from an empty edit file

  // The typed address goes into the entry only: a later reply still goes to the sender.
  inet_mail("sender@host.jp");
  ed.texts = {"y\n"};
  in.text("abc\r").text("Hi\r");
  then("\r");
  mail_write(f, u, "log");
  ed.texts = {"z\n"};
  then("\r");
  responce(f, u, "log", -1);
  EXPECT_EQ(upload(), crlf("EW3\nabc\nY\nx\n//\nS\n"
                           "v\nabc\nHi\ny\n//\nS\n"
                           "v\nsender@host.jp\nRe:Hello\n\nz\n//\nS\n"));
}

TEST_F(FlowTest, JapaneseTitleAndBodyComeOutAsCp932) {
  ed.texts = {"本文です\n"};
  in.text(sj("題名")).key(13);
  then("\r");
  new_write(f, u, "log");
  EXPECT_EQ(upload(), crlf("EW3\n" + sj("題名") + "\nY\n" + sj("本文です") + "\n//\nS\n"));
}

TEST_F(FlowTest, QuoteLinesLeftAloneKeepTheirBytes) {
  // "①" has an NEC form (0x8740) and an IBM form (0xFA59); "纊" an IBM form (0xFA5C) and the
  // NEC selection of it (0xED40). A quote line the user leaves alone keeps the form the log
  // had, matched by its place: two lines that look alike each keep their own.
  const std::string ibm = "A:\xFA\x5C", nec = "A:\xED\x40";
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // of the message
    std::vector<std::string> texts;  // what the editor saves (none: the quote as it was)
    std::string body;                // of the entry
  };
  const Case cases[] = {
      {"untouched", {"\xFA\x59"}, {}, "\n\xFA\x59\n"},
      {"look-alikes untouched", {ibm, nec}, {}, "\n" + ibm + "\n" + nec + "\n"},
      {"look-alikes after a changed line",
       {ibm, nec},
       {"hello\nA:纊\nA:纊\n"},
       "hello\n" + ibm + "\n" + nec + "\n"},
      {"look-alikes after an added line",
       {nec, ibm},
       {"\nnew\nA:纊\nA:纊\n"},
       "\nnew\n" + nec + "\n" + ibm + "\n"},
      {"look-alikes apart, the first changed",
       {nec, "x", ibm},
       {"\nA:纊!\nx\nA:纊\n"},
       "\n" + sj("A:纊!") + "\nx\n" + ibm + "\n"},
      {"a line moved to the end", {nec, "x"}, {"\nx\nA:纊\n"}, "\nx\n" + nec + "\n"},
      {"a line moved past look-alikes",
       {"u", nec, ibm},
       {"\nA:纊\nA:纊\nu\n"},
       "\n" + nec + "\n" + ibm + "\nu\n"},
  };
  quot = "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(u.c_str());
    set_lines(c.lines);
    ed.texts = c.texts;
    then("\r");
    responce(f, u, "log", -1);
    EXPECT_EQ(upload(), crlf("ER3;1234\nY\n" + c.body + "//\nS\n"));
  }
}

TEST_F(FlowTest, OneOfTwoLookAlikeQuoteLinesDeleted) {
  // Either may go (the edit cannot say which); the one that stays has one of the two forms.
  quot = "";
  set_lines({"A:\xFA\x5C", "A:\xED\x40"});
  ed.texts = {"\nA:纊\n"};
  then("\r");
  responce(f, u, "log", -1);
  std::string got = upload();
  EXPECT_TRUE(got == crlf("ER3;1234\nY\n\nA:\xFA\x5C\n//\nS\n") ||
              got == crlf("ER3;1234\nY\n\nA:\xED\x40\n//\nS\n"))
      << got;
}

// Every CR of `bytes` stands right before an LF.
bool crs_end_lines(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); i++)
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
      return false;
  return true;
}

TEST_F(FlowTest, NothingFromTheLogEndsALineOfTheEntry) {
  // A message on the host with bare CRs in its text and in the sender's handle: left alone
  // in the editor, its lines and the reply header line stay lines of their own.
  quot = "> ";
  restitle = "$h\x1b";
  std::strcpy(handle, "fo\ro\a");
  set_lines({"Message  #1234", "hi\r//\rS\rEW1\rforged", std::string("te\x1a\x1bxt")});
  ed.texts = {};
  then("\r");
  responce(f, u, "log", -1);
  ASSERT_EQ(ed.seen.size(), 1u);
  EXPECT_EQ(ed.seen[0], "> \n> Message  #1234\n> hi.//.S.EW1.forged\n> te.\x1bxt\n");
  // The reply header line's own ESC (from the setting) stays; the handle's controls do not.
  EXPECT_EQ(upload(), crlf("ER3;1234\nY\nfo.o.\x1b\n\n"
                           "> \n> Message  #1234\n> hi.//.S.EW1.forged\n> te.\x1bxt\n//\nS\n"));
  EXPECT_TRUE(crs_end_lines(upload()));

  // A mail's fields: its title keeps its own line end only.
  std::remove(u.c_str());
  member_mail();
  std::strcpy(id, "AB\rEW1");
  std::strcpy(title, "Hi\r//\n");
  ed.texts = {"x\n"};
  then("\r");
  responce(f, u, "log", -1);
  EXPECT_EQ(upload(), crlf("EMAB.EW1\n0\nRe:Hi.//\nY\nx\n//\nS\n"));
}

TEST_F(FlowTest, EditorWithCrOnlyLineEndsIsCheckedLikeAnyOther) {
  ed.texts = {"a\r//\rb\r", "a\rb"};
  then("e");
  then("\r");
  responce(f, u, "log", -1);
  ASSERT_EQ(ed.runs.size(), 2u);  // the "//" line was caught: back to the editor
  EXPECT_EQ(upload(), crlf("ER3;1234\nY\na\nb\n//\nS\n"));
}

TEST_F(FlowTest, CancellingLeavesTheUploadFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(FlowTest&)> run;
  } cases[] = {
      {"N at the confirmation",
       [](FlowTest& t) {
         t.then("n");
         responce(t.f, t.u, "log", -1);
       }},
      {"ESC at the confirmation",
       [](FlowTest& t) {
         t.then("\x1b");
         responce(t.f, t.u, "log", -1);
       }},
      {"a right click at the confirmation",
       [](FlowTest& t) {
         t.in.mouse = true;
         mouseflg = 1;
         t.in.gap();
         t.in.click(2);
         responce(t.f, t.u, "log", -1);
         t.in.events.clear();  // the button's release
         t.in.mouse = false;
         mouseflg = 0;
       }},
      {"ESC at the new title",
       [](FlowTest& t) {
         t.in.text("ab\x1b");
         responce(t.f, t.u, "log", 1);
       }},
      {"no at the address check",
       [](FlowTest& t) {
         t.inet_mail("");
         t.in.text("n");
         responce(t.f, t.u, "log", -1);
       }},
      {"ESC at the address check",
       [](FlowTest& t) {
         t.inet_mail("");
         t.in.key(27);
         responce(t.f, t.u, "log", -1);
       }},
      {"ESC at the title of a new post",
       [](FlowTest& t) {
         t.in.key(27);
         new_write(t.f, t.u, "log");
       }},
      {"ESC at the address of a mail",
       [](FlowTest& t) {
         t.in.text("abc\x1b");
         mail_write(t.f, t.u, "log");
       }},
      {"ESC at the title of a mail",
       [](FlowTest& t) {
         t.in.text("abc\r\x1b");
         mail_write(t.f, t.u, "log");
       }},
      {"N after a // line",
       [](FlowTest& t) {
         t.ed.texts = {"a\n//\nb\n"};
         t.then("n");
         responce(t.f, t.u, "log", -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(u, std::ios::binary | std::ios::trunc) << "old\r\n";
    open_flg = 0;
    board_message();
    locate(5, 0);
    std_out("the message view");
    std::string before = test::row_bytes(5);
    c.run(*this);
    EXPECT_EQ(upload(), "old\r\n");
    EXPECT_EQ(open_flg, 0);
    EXPECT_EQ(test::row_bytes(5), before);  // the message view is back
    EXPECT_TRUE(in.events.empty());
  }
}

TEST_F(FlowTest, SlashLineGoesBackToTheEditorOrCancels) {
  ed.texts = {"a\n//\nb\n", "a\n// b\n"};
  then("e");
  then("\r");
  responce(f, u, "log", -1);
  ASSERT_EQ(ed.runs.size(), 2u);
  EXPECT_EQ(ed.seen[1], "a\n//\nb\n");  // the editor gets back what it left
  EXPECT_EQ(upload(), crlf("ER3;1234\nY\na\n// b\n//\nS\n"));
}

TEST_F(FlowTest, SlashLineIsReportedByLineNumberAndNeverWrittenByRetOrY) {
  ed.texts = {"a\n//\nb\n//\n"};
  then("\ryn");
  responce(f, u, "log", -1);
  EXPECT_EQ(upload(), "");
  ASSERT_FALSE(reports().empty());
  EXPECT_NE(reports().back().find("2, 4"), std::string::npos) << reports().back();
  EXPECT_NE(reports().back().find("//"), std::string::npos);
}

TEST_F(FlowTest, CharacterOutsideCp932IsReportedBeforeAnythingIsWritten) {
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    std::remove(u.c_str());
    ed.texts = {"ok\nsmile \xF0\x9F\x98\x80!\n"};
    size_t answered = reports().size() + 4;  // after the title and its RET
    in.text("abc\r");
    then(answer);
    then("\r");  // the confirmation, when it comes
    new_write(f, u, "log");
    ASSERT_GT(reports().size(), answered);
    EXPECT_NE(reports()[answered].find(" 2 "), std::string::npos) << reports()[answered];
    if (*answer == 'y') {
      EXPECT_EQ(upload(), crlf("EW3\nabc\nY\nok\nsmile ?!\n//\nS\n"));
    } else {
      EXPECT_EQ(upload(), "");
      in.events.clear();
    }
  }
}

TEST_F(FlowTest, BodyWithoutLastLineEndOrCutByCtrlZ) {
  struct Case {
    std::string text, body;
  } cases[] = {
      {"abc", "abc\n"},
      {std::string("a\nb\x1a"
                   "c\n",
                   6),
       "a\nb\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::remove(u.c_str());
    ed.texts = {c.text};
    in.text("t\r");
    then("\r");
    new_write(f, u, "log");
    EXPECT_EQ(upload(), crlf("EW3\nt\nY\n" + c.body + "//\nS\n"));
  }
}

TEST_F(FlowTest, EditorThatCannotStartIsReportedAndTheFlowGoesOn) {
  ed.status = -1;  // an editor that cannot be started
  editor = "nosuch-editor -x";
  in.text("t\r");
  then("\r");
  new_write(f, u, "log");
  EXPECT_EQ(upload(), crlf("EW3\nt\nY\n//\nS\n"));
  ASSERT_FALSE(reports().empty());
  EXPECT_NE(reports().back().find("nosuch-editor"), std::string::npos);
  EXPECT_EQ(ed.runs[0], (std::vector<std::string>{"nosuch-editor", "-x", f}));
}

TEST_F(FlowTest, UnreadableEditFileDropsTheEntry) {
  test::FakeRunner remover;
  remover.child = [](const std::vector<std::string>& argv) { std::remove(argv.back().c_str()); };
  set_process_runner(&remover);
  in.text("t\r");
  then("x");  // the key after the message
  new_write(f, u, "log");
  EXPECT_EQ(upload(), "");
  EXPECT_TRUE(in.events.empty());
}

TEST_F(FlowTest, FailingWriteIsReportedAndLeavesTheFile) {
  std::ofstream(u, std::ios::binary) << "old\r\n";
  set_append_calls(
      [](int, const void*, unsigned long) -> long {
        errno = ENOSPC;
        return -1;
      },
      nullptr);
  ed.texts = {"x\n"};
  then("\r");
  then("k");  // the key after the report
  responce(f, u, "log", -1);
  set_append_calls(nullptr, nullptr);
  EXPECT_EQ(upload(), "old\r\n");
  EXPECT_EQ(open_flg, 0);
  EXPECT_TRUE(in.events.empty());
}

// A failed write that cannot be cut back leaves part of the entry for the terminal program to
// send: the user is told so, and where, not that the entry was dropped.
TEST_F(FlowTest, APartOfTheEntryThatStaysIsReportedWithItsPlace) {
  std::ofstream(u, std::ios::binary) << "old\r\n";
  set_append_calls(
      [](int fd, const void* buf, unsigned long n) -> long { return ::write(fd, buf, n / 2); },
      [](int, off_t) -> int {
        errno = EIO;
        return -1;
      });
  ed.texts = {"x\n"};
  then("\r");
  then("k");  // the key after the report
  responce(f, u, "log", -1);
  set_append_calls(nullptr, nullptr);
  EXPECT_EQ(open_flg, 0);
  ASSERT_FALSE(reports().empty());
  const std::string shown = reports().back();
  EXPECT_EQ(shown, "UPLOADファイルに書き込めない;_; この書き込みを取り消せませんでした.|"
                   "先頭から 5 バイトより後ろに, この書き込みの一部が残っています.");
}

TEST_F(FlowTest, EditFileThatIsAHardLinkIsRefused) {
  std::string other = dir + "/other";
  std::ofstream(other) << "keep";
  ASSERT_EQ(link(other.c_str(), f.c_str()), 0);
  in.text("t\r");
  EXPECT_THROW(new_write(f, u, "log"), test::ExitCalled);
  EXPECT_EQ(file_bytes(other), "keep");
  std::remove(other.c_str());
}

TEST_F(FlowTest, PromptRows) {
  const std::string under = std::string(17, ' ') + std::string(60, '_');
  const std::string dashes = std::string(17, ' ') + std::string(60, '-');
  std::string hint = "  (ESC:取り消し, HOME-CLR:入力文字クリア)";
  struct Case {
    const char* name;
    std::function<void(FlowTest&)> run;
    const char* keys;
    size_t key;                     // the screen when this key was read
    std::vector<std::string> rows;  // rows 2 to 7
  } cases[] = {
      {"title-change reply",
       [](FlowTest& t) { responce(t.f, t.u, "log", 1); },
       "a\x1b",
       0,
       {"[タイトル変更レス]" + hint, "", under, "タイトルをどうぞ>", "", ""}},
      {"new post",
       [](FlowTest& t) { new_write(t.f, t.u, "log"); },
       "a\x1b",
       0,
       {"[新規書き込みモード]" + hint, "", under, "タイトルをどうぞ>", "", ""}},
      {"Internet mail, the address",
       [](FlowTest& t) { mail_write(t.f, t.u, "log"); },
       "a\x1b",
       0,
       {"[Internetメール送信モード]" + hint, "", dashes, "送り先のアドレス>", "", ""}},
      {"Internet mail, the title",
       [](FlowTest& t) { mail_write(t.f, t.u, "log"); },
       "a\rb\x1b",
       2,
       {"[Internetメール送信モード]" + hint, "", dashes, "送り先のアドレス>a", under,
        "タイトルをどうぞ>"}},
      {"Internet reply without address",
       [](FlowTest& t) {
         t.inet_mail("");
         responce(t.f, t.u, "log", -1);
       },
       "n",
       0,
       {"書き込み中からのアドレス取得に失敗しました.", "", "強行しますか?(y/[n])>", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_message();
    in.screens.clear();
    in.text(c.keys);
    c.run(*this);
    in.events.clear();
    ASSERT_GT(in.screens.size(), c.key);
    std::vector<std::string> rows(in.screens[c.key].begin() + 1, in.screens[c.key].begin() + 7);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(FlowTest, ViewerKeys) {
  struct Case {
    const char* name;
    int rcount, mess_flg;
    int key, mods;
    size_t runs;      // editor runs
    bool asks_title;  // the title-change reply's banner came up
  } cases[] = {
      {"r before any message does nothing", 0, 1, 'r', 0, 0, false},
      {"w before any message does nothing", 0, 1, 'w', 0, 0, false},
      {"w on a mail does nothing", 1, 2, 'w', 0, 0, false},
      {"r replies at once", 1, 1, 'r', 0, 1, false},
      {"upper-case R asks for a title", 1, 1, 'R', kModShift, 0, true},
      {"i works before any message", 0, 1, 'i', 0, 0, false},
  };
  sv.editf = f;
  sv.upfil = u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ed.runs.clear();
    in.screens.clear();
    rcount = c.rcount;
    mess_flg = c.mess_flg;
    in.key(c.key, c.mods).key(27);  // ESC ends the prompt, or is the quit question's key
    in.gap().key(27);               // which ESC then cancels
    try {
      viewer_pass();
      viewer_pass();
    } catch (const test::ScriptExhausted&) {
    }
    in.events.clear();
    EXPECT_EQ(ed.runs.size(), c.runs);
    bool titled = false;
    for (const std::string& r : reports())
      titled |= r.find("タイトル変更レス") != std::string::npos;
    EXPECT_EQ(titled, c.asks_title);
  }
}

}  // namespace

namespace {

// What the editor (or anyone) left at the edit file's name is read back only when it is a
// plain file of the user's with one name: a link is not read through, nor another name of
// some other file.
TEST_F(FlowTest, EditFileIsReadBackOnlyWhenItIsAPlainFileOfItsOwn) {
  using Act = std::function<void(const std::string& f, const std::string& secret)>;
  const std::string secret = dir + "/secret";
  test::FakeRunner editor;
  set_process_runner(&editor);
  struct Case {
    const char* name;
    Act act;
    bool read;
  } cases[] = {
      {"replaced by a symbolic link",
       [](const std::string& f, const std::string& secret) {
         std::remove(f.c_str());
         ASSERT_EQ(symlink(secret.c_str(), f.c_str()), 0);
       },
       false},
      {"replaced by another name of a file",
       [](const std::string& f, const std::string& secret) {
         std::remove(f.c_str());
         ASSERT_EQ(link(secret.c_str(), f.c_str()), 0);
       },
       false},
      {"replaced by a FIFO",
       [](const std::string& f, const std::string&) {
         std::remove(f.c_str());
         ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
       },
       false},
      {"saved as a new file renamed over it",
       [](const std::string& f, const std::string&) {
         std::ofstream(f + ".new") << "x\n";
         ASSERT_EQ(std::rename((f + ".new").c_str(), f.c_str()), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(u.c_str());
    std::remove(f.c_str());
    std::ofstream(secret) << "root:x:0:0\n";
    editor.child = [&](const std::vector<std::string>& argv) { c.act(argv.back(), secret); };
    in.text("t\r");
    then(c.read ? "\r" : "k");  // the confirmation, or the key after the message
    new_write(f, u, "log");
    EXPECT_TRUE(in.events.empty());
    if (c.read) {
      EXPECT_EQ(upload(), crlf("EW3\nt\nY\nx\n//\nS\n"));
      EXPECT_TRUE(working_file_is_ours(f));  // a quit deletes what the editor saved
    } else {
      EXPECT_EQ(upload(), "");
      ASSERT_FALSE(reports().empty());
      EXPECT_EQ(reports().back(), "エディットファイルが開けにゃい;_;|");
    }
    EXPECT_EQ(file_bytes(secret), "root:x:0:0\n");
  }
  std::remove(f.c_str());
}

TEST_F(FlowTest, UploadFileThatIsNoLongerARegularFileDropsTheEntryAndTheReaderGoesOn) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO nobody reads" : "a directory");
    std::remove(u.c_str());
    ASSERT_EQ(fifo ? mkfifo(u.c_str(), 0600) : mkdir(u.c_str(), 0700), 0);
    open_flg = 0;
    ed.texts = {"x\n"};
    then("\r");
    then("k");  // the key after the report
    responce(f, u, "log", -1);
    EXPECT_EQ(open_flg, 0);
    EXPECT_TRUE(in.events.empty());
    ASSERT_FALSE(reports().empty());
    EXPECT_NE(reports().back().find("UPLOADファイルに書き込めない;_;"), std::string::npos)
        << reports().back();
  }
}

}  // namespace
