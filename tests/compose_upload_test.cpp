// The upload script: the exact bytes of every entry kind, the template expansion, the quote,
// the body as it goes to the host, and an append that fails leaving the file as it was.
#include "compose/upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "session/writer.h"
#include "support/file_size_limit.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::crlf;
using pamu::test::file_bytes;
using pamu::test::sj;

namespace {

TEST(EntryBytes, EveryKind) {
  struct Case {
    EntryKind kind;
    const char* first;
    const char* second;
    const char* expected;  // header, reply header line (RESHED "> $h"), body "x", terminator
  };
  const Case cases[] = {
      {EntryKind::BoardReply, "3", "1234", "ER3;1234\nY\n> foo\n\nx\n//\nS\n"},
      {EntryKind::MailReply, "ABC00123", "Hello\n", "EMABC00123\n0\nRe:Hello\nY\nx\n//\nS\n"},
      {EntryKind::InetReply, "a@b.jp", "Hello\n", "v\na@b.jp\nRe:Hello\n\nx\n//\nS\n"},
      {EntryKind::BoardReplyTitle, "3", "abc", "EW3\nabc\nY\n> foo\n\nx\n//\nS\n"},
      {EntryKind::MailReplyTitle, "ABC00123", "abc", "EMABC00123\n0\nabc\nY\nx\n//\nS\n"},
      {EntryKind::InetReplyTitle, "a@b.jp", "abc", "v\na@b.jp\nabc\nx\n//\nS\n"},
      {EntryKind::NewPost, "12", "abc", "EW12\nabc\nY\nx\n//\nS\n"},
      {EntryKind::MovedToBoard, "5", "abc", "EW5\nabc\nY\n> foo\n\nx\n//\nS\n"},
      {EntryKind::MovedAsMail, "ABC00123", "abc", "EMABC00123\n0\nabc\nY\n> foo\n\nx\n//\nS\n"},
      {EntryKind::PostToBoard, "12", "abc", "EW12\nabc\nY\nx\n//\nS\n"},
      {EntryKind::MailToMember, "XYZ00001", "abc", "EMXYZ00001\n0\nabc\nY\nx\n//\nS\n"},
      {EntryKind::InetMail, "abc", "Hi", "v\nabc\nHi\nx\n//\nS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string head = has_reply_header(c.kind)
                           ? title_conv("> $h", "3", "1234", "foo", kReplyHeadMax)
                           : std::string();
    EXPECT_EQ(entry_bytes(entry_header(c.kind, c.first, c.second), head, "x\n"), crlf(c.expected));
  }
}

TEST(EntryBytes, HeaderDetails) {
  // "Re:" goes before a title that already has it; a title that lost its line end gets one;
  // an empty address stays an empty line; the board number is copied as it is.
  EXPECT_EQ(entry_header(EntryKind::MailReply, "ID", "Re:Hi\n"), "EMID\n0\nRe:Re:Hi\nY\n");
  EXPECT_EQ(entry_header(EntryKind::MailReply, "ID", "Hi"), "EMID\n0\nRe:Hi\nY\n");
  EXPECT_EQ(entry_header(EntryKind::InetReply, "", "Hi\n"), "v\n\nRe:Hi\n\n");
  EXPECT_EQ(entry_header(EntryKind::BoardReply, "3", "1234"), "ER3;1234\nY\n");
  // Japanese titles are bytes; a "%" in a field is no placeholder.
  EXPECT_EQ(entry_header(EntryKind::NewPost, "1", sj("題名%1")), "EW1\n" + sj("題名%1") + "\nY\n");
}

TEST(LogText, WhatWouldEndALineBecomesThePlaceholder) {
  struct Case {
    const char* name;
    std::string in, line, field;  // in, without_line_ends, without_controls
  } cases[] = {
      {"plain text", "abc", "abc", "abc"},
      {"bare CRs", "hi\r//\rS\r", "hi.//.S.", "hi.//.S."},
      {"LF, NUL and Ctrl-Z", std::string("a\nb\0c\x1a", 6), "a.b.c.", "a.b.c."},
      {"other controls stay in a line", "\x1b[31m\a\t\x7f", "\x1b[31m\a\t\x7f", ".[31m..."},
      {"double-width characters stay", sj("そらきん"), sj("そらきん"), sj("そらきん")},
      {"second bytes that look like controls' neighbours", "\x83\x7e\x83\x80\x81\x40",
       "\x83\x7e\x83\x80\x81\x40", "\x83\x7e\x83\x80\x81\x40"},
      {"a lead byte before a CR stays alone", "\x82\r", "\x82.", "\x82."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(without_line_ends(c.in), c.line);
    EXPECT_EQ(without_controls(c.in), c.field);
  }
}

TEST(EntryBytes, NoFieldEndsALine) {
  struct Case {
    EntryKind kind;
    std::string first, second, expected;
  } cases[] = {
      // The shown mail's title keeps its own line end, and only that one.
      {EntryKind::MailReply, "AB\rC", "Hi\rEW1\n", "EMAB.C\n0\nRe:Hi.EW1\nY\n"},
      {EntryKind::InetReply, "a@b\r//", "Hi\n\n", "v\na@b.//\nRe:Hi.\n\n"},
      {EntryKind::MailReply, "ID", std::string("T\0\x1a\r", 4), "EMID\n0\nRe:T...\nY\n"},
      {EntryKind::BoardReply, "3\r", "12\n4", "ER3.;12.4\nY\n"},
      {EntryKind::MovedAsMail, "ID\r\n", "title", "EMID..\n0\ntitle\nY\n"},
      // Other controls are the host's business, as in the quote.
      {EntryKind::MailReply, "I\x1b", "T\t\n", "EMI\x1b\n0\nRe:T\t\nY\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(entry_header(c.kind, c.first, c.second), c.expected);
  }
  // Whatever a piece holds, every CR of the entry is the one before a line end.
  EXPECT_EQ(entry_bytes("EW1\nt\nY\n", "r\re", std::string("a\rb\0c\x1a\n", 7)),
            crlf("EW1\nt\nY\nr.e\n\na.b.c.\n//\nS\n"));
}

// A reply header line from fields of the log (RESHED "$h", a handle "//") that is the host's
// terminator would end the text before the body, which the host would then take as commands.
TEST(EntryBytes, AReplyHeaderLineNeverEndsTheText) {
  EXPECT_EQ(entry_bytes("ER3;1234\nY\n", "//", "EW9\n"), crlf("ER3;1234\nY\n// \n\nEW9\n//\nS\n"));
  EXPECT_EQ(entry_bytes("ER3;1234\nY\n", "///", "x\n"), crlf("ER3;1234\nY\n///\n\nx\n//\nS\n"));
}

TEST(EntryBytes, EmptyBodyGoesStraightToTheTerminator) {
  EXPECT_EQ(entry_bytes("ER3;1234\nY\n", "", body_text("")), crlf("ER3;1234\nY\n//\nS\n"));
  EXPECT_EQ(entry_bytes("ER3;1234\nY\n", "Re", body_text("")), crlf("ER3;1234\nY\nRe\n\n//\nS\n"));
}

TEST(BodyText, AsTheHostGetsIt) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty", "", ""},
      {"one line", "abc\n", "abc\n"},
      {"CR LF is one line end", "a\r\nb\r\n", "a\nb\n"},
      {"a last line without line end gets one", "abc", "abc\n"},
      {"a Ctrl-Z ends the text",
       std::string("a\nb\x1a"
                   "c\n",
                   6),
       "a\nb\n"},
      {"a Ctrl-Z first leaves nothing",
       std::string("\x1a"
                   "abc\n",
                   5),
       ""},
      {"a body line // is copied unchanged", "a\n//\nb\n", "a\n//\nb\n"},
      {"a lone CR is data", "a\rb\n", "a\rb\n"},
      {"empty lines stay", "\n\n", "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_text(c.in), c.out);
  }
}

TEST(TitleConv, Expansion) {
  struct Case {
    const char* tmpl;
    const char* b_no;
    std::string expected;
  } cases[] = {
      {"$b:$n $h", "3", "3:1234 foo"},
      {"$x$", "3", "$x$"},
      {"$B", "3", "$B"},
      {"$b", "", ""},
      {"$$b", "3", "$$b"},
      {"$", "3", "$"},
      {"", "3", ""},
      {"[$h]$N", "3", "[foo]$N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(title_conv(c.tmpl, c.b_no, "1234", "foo", kReplyHeadMax), c.expected);
  }
}

TEST(TitleConv, ControlBytesOfTheFieldsBecomeThePlaceholder) {
  // The fields come from the log; the template is the user's own setting and stays.
  EXPECT_EQ(title_conv("$b:$n $h", "3\r", "12\x1b", "fo\ao\r//\rS", kReplyHeadMax),
            "3.:12. fo.o.//.S");
  EXPECT_EQ(title_conv("\t$h", "", "", sj("そら") + "\x7f", kDefaultTitleMax),
            "\t" + sj("そら") + ".");
}

TEST(TitleConv, LongExpansionIsCutAtACharacterBoundary) {
  std::string kanji = sj("あ");  // two bytes
  // 79 ASCII bytes then a double-width character: 81 bytes fit.
  EXPECT_EQ(title_conv(std::string(79, 'a') + kanji, "", "", "", 81), std::string(79, 'a') + kanji);
  // 80 bytes then one: the character would straddle the limit and goes whole.
  EXPECT_EQ(title_conv(std::string(80, 'a') + kanji, "", "", "", 81), std::string(80, 'a'));
  // A handle of 50 double-width characters: the cut keeps whole characters only.
  std::string handle;
  for (int i = 0; i < 50; i++)
    handle += kanji;
  std::string out = title_conv("x$h", "", "", handle, 80);
  EXPECT_EQ(out.size(), 79u);
  EXPECT_EQ(out, "x" + handle.substr(0, 78));
  // Half-width katakana are single bytes.
  EXPECT_EQ(title_conv(std::string(85, '\xB1'), "", "", "", 81), std::string(81, '\xB1'));
}

TEST(Quote, PrefixOnEveryLineFromTheEmptyFirstOne) {
  EXPECT_EQ(quote_text("> ", {"", "Message  #1", "", "text"}), "> \n> Message  #1\n> \n> text\n");
  EXPECT_EQ(quote_text("", {"", "a"}), "\na\n");
}

struct AppendTest : ::testing::Test {
  test::TempDir tmp;
  std::string dir = tmp.path(""), path;
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    path = dir + "/up.txt";
  }
  void TearDown() override { set_append_calls(nullptr, nullptr); }
  void put(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
};

TEST_F(AppendTest, EntriesFollowWhatTheFileHeld) {
  put("old\r\n");
  ASSERT_EQ(append_entry(path, upload_open(path), "one\r\n"), Appended::Written);
  ASSERT_EQ(append_entry(path, upload_open(path), "two\r\n"), Appended::Written);
  EXPECT_EQ(file_bytes(path), "old\r\none\r\ntwo\r\n");
}

TEST_F(AppendTest, EntryGoesToTheFileThatTookTheNamesPlace) {
  // Another reader's E put a new upload file in place after this one was opened.
  put("old\r\n");
  int fd = upload_open(path);
  std::ofstream(dir + "/new", std::ios::binary) << "rewritten\r\n";
  ASSERT_EQ(::rename((dir + "/new").c_str(), path.c_str()), 0);
  ASSERT_EQ(append_entry(path, fd, "one\r\n"), Appended::Written);
  EXPECT_EQ(file_bytes(path), "rewritten\r\none\r\n");
}

TEST_F(AppendTest, LockNotGivenInTimeDropsTheEntry) {
  put("old\r\n");
  set_lock_wait_ms(50);
  LockedFile other;  // a reader in the middle of its rewrite
  ASSERT_TRUE(other.open(path, LockMode::Exclusive, false, FileRole::Upload));
  EXPECT_EQ(append_entry(path, upload_open(path), "one\r\n"), Appended::Dropped);
  set_lock_wait_ms(10000);
  other.close();
  EXPECT_EQ(file_bytes(path), "old\r\n");
  ASSERT_EQ(append_entry(path, upload_open(path), "one\r\n"), Appended::Written);
  EXPECT_EQ(file_bytes(path), "old\r\none\r\n");
}

TEST_F(AppendTest, MissingFileIsCreated) {
  ASSERT_EQ(append_entry(path, upload_open(path), "one\r\n"), Appended::Written);
  EXPECT_EQ(file_bytes(path), "one\r\n");
}

TEST_F(AppendTest, ShortWriteIsUndone) {
  put("old\r\n");
  set_append_calls(
      [](int fd, const void* buf, unsigned long n) -> long {
        return ::write(fd, buf, n / 2);  // the disk filled up half way
      },
      nullptr);
  EXPECT_EQ(append_entry(path, upload_open(path), "ER3;1234\r\nY\r\nabc\r\n//\r\nS\r\n"),
            Appended::Dropped);
  EXPECT_EQ(file_bytes(path), "old\r\n");
}

TEST_F(AppendTest, FailedWriteLeavesTheFile) {
  put("old\r\n");
  set_append_calls(
      [](int, const void*, unsigned long) -> long {
        errno = ENOSPC;
        return -1;
      },
      nullptr);
  EXPECT_EQ(append_entry(path, upload_open(path), "one\r\n"), Appended::Dropped);
  EXPECT_EQ(file_bytes(path), "old\r\n");
}

// Past the file-size limit a write fails as on a full disk (the reader ignores SIGXFSZ): an
// entry that crosses the limit is cut back, one that starts at it writes nothing.
TEST_F(AppendTest, PastTheFileSizeLimitNothingOfTheEntryStays) {
  const std::string entry = "ER3;1234\r\nY\r\nabc\r\n//\r\nS\r\n";
  for (size_t held : {size_t{50}, size_t{64}}) {
    SCOPED_TRACE(held);
    const std::string old(held, 'o');
    put(old);
    {
      test::FileSizeLimit limit(64);
      ASSERT_TRUE(limit.ok());
      EXPECT_EQ(append_entry(path, upload_open(path), entry), Appended::Dropped);
    }
    EXPECT_EQ(file_bytes(path), old);
  }
}

TEST_F(AppendTest, UnopenableFilesAreRefused) {
  if (geteuid() != 0) {
    put("old\r\n");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(upload_open(path), -1);
    EXPECT_EQ(file_bytes(path), "old\r\n");
  }
}

TEST_F(AppendTest, OnlyARegularFileIsOpenedAndTheOpenDoesNotWait) {
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "/read fifo").c_str(), 0600), 0);
  // Someone reads this one: the open itself would succeed.
  int reader = open((dir + "/read fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (std::string p : {dir + "/fifo", dir + "/read fifo", dir, std::string("/dev/null")}) {
    SCOPED_TRACE(p);
    errno = 0;
    EXPECT_EQ(upload_open(p), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  close(reader);
  // A regular file is written to as usual: it does not stay in the mode that does not wait.
  int fd = upload_open(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
}

}  // namespace
