// The upload file read back into its entries: every kind the builders write reads back with
// its fields and text; what no builder writes is an Other row that ends where the next entry
// starts or where the host's text ends; the rows cover the file exactly; and the key of the
// message an entry answers is the one its reply would have.
#include "compose/upload_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/upload.h"
#include "platform/renderer.h"
#include "support/log_files.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::crlf;
using pamu::test::sj;

namespace {

// The rows follow each other from the file's start to its end, each text within its row.
void expect_cover(const std::string& file, const std::vector<UploadEntry>& rows) {
  size_t at = 0;
  for (const UploadEntry& e : rows) {
    EXPECT_EQ(e.start, at);
    EXPECT_LT(e.start, e.end);
    EXPECT_LE(e.start, e.body);
    EXPECT_LE(e.body, e.body_end);
    EXPECT_LE(e.body_end, e.end);
    at = e.end;
  }
  EXPECT_EQ(at, file.size());
}

TEST(UploadEntries, EveryKindReadsBack) {
  struct Case {
    EntryKind kind;
    std::string first, second;
    EntryForm form;
    std::string target, number, title;
  };
  const Case cases[] = {
      {EntryKind::BoardReply, "03", "1234", EntryForm::BoardReply, "03", "1234", ""},
      {EntryKind::MailReply, "ABC00123", sj("お元気で") + "\n", EntryForm::MailReply, "ABC00123",
       "", "Re:" + sj("お元気で")},
      {EntryKind::InetReply, "a@b.jp", "Hello\n", EntryForm::InetReply, "a@b.jp", "", "Re:Hello"},
      {EntryKind::BoardReplyTitle, "03", "abc", EntryForm::BoardPost, "03", "", "abc"},
      {EntryKind::MailReplyTitle, "ABC00123", "abc", EntryForm::Mail, "ABC00123", "", "abc"},
      {EntryKind::InetReplyTitle, "a@b.jp", "abc", EntryForm::InetMail, "a@b.jp", "", "abc"},
      {EntryKind::NewPost, "12", sj("題"), EntryForm::BoardPost, "12", "", sj("題")},
      {EntryKind::MovedToBoard, "5", "abc", EntryForm::BoardPost, "5", "", "abc"},
      {EntryKind::MovedAsMail, "ABC00123", "abc", EntryForm::Mail, "ABC00123", "", "abc"},
      {EntryKind::PostToBoard, "12", "abc", EntryForm::BoardPost, "12", "", "abc"},
      {EntryKind::MailToMember, "XYZ00001", "abc", EntryForm::Mail, "XYZ00001", "", "abc"},
      {EntryKind::InetMail, "abc", "Hi", EntryForm::InetMail, "abc", "", "Hi"},
      // A typed title that begins with "Re:" is what a reply's title is.
      {EntryKind::MailToMember, "XYZ00001", "Re:abc", EntryForm::MailReply, "XYZ00001", "",
       "Re:abc"},
      // Empty fields, and a board field with the separator in it.
      {EntryKind::NewPost, "", "", EntryForm::BoardPost, "", "", ""},
      {EntryKind::BoardReply, "3", "12;3", EntryForm::BoardReply, "3", "12;3", ""},
  };
  const std::vector<std::vector<std::string>> bodies = {
      {}, {"x"}, {"> ", sj("> 引用"), "", "Y", "S", "//x", "\t tab"}};
  for (const Case& c : cases) {
    for (const auto& body : bodies) {
      SCOPED_TRACE(c.target + "|" + c.title + "|" + std::to_string(body.size()));
      std::string text;
      for (const std::string& l : body)
        text += l + "\n";
      // The reply header line, where it is written, is the text's first line.
      const std::string head = has_reply_header(c.kind) ? "foo" : "";
      const std::string file =
          "prefix\r\n" + entry_bytes(entry_header(c.kind, c.first, c.second), head, text);
      const std::vector<UploadEntry> rows = read_entries(file);
      expect_cover(file, rows);
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0].form, EntryForm::Other);
      const UploadEntry& e = rows[1];
      EXPECT_EQ(e.form, c.form);
      EXPECT_EQ(e.target, c.target);
      EXPECT_EQ(e.number, c.number);
      EXPECT_EQ(e.title, c.title);
      std::vector<std::string> want = body;
      if (!head.empty())
        want.insert(want.begin(), {head, ""});
      EXPECT_EQ(entry_text_lines(file, e), want);
      EXPECT_EQ(e.lines, want.size());
      EXPECT_EQ(file.substr(e.body_end, e.end - e.body_end), "//\r\nS\r\n");
    }
  }
}

TEST(UploadEntries, WhatNoBuilderWritesIsKeptAsOtherRows) {
  const std::string good = crlf("EW3\nabc\nY\nx\n//\nS\n");
  struct Case {
    const char* name;
    std::string file;
    std::vector<EntryForm> forms;
    std::vector<std::string> first_lines;  // of the Other rows, in order
  } cases[] = {
      {"an answer changed by hand",
       crlf("ER3;1\nN\nx\n//\nS\n") + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"ER3;1"}},
      {"a command of the user's own, then an entry",
       crlf("G3\nQ\n") + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"G3"}},
      {"line ends without CR",
       "EW3\nabc\nY\nx\n//\nS\n" + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"EW3"}},
      {"a lone CR in the text",
       crlf("EW3\nabc\nY\n") + "x\ry\r\n" + crlf("//\nS\n") + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"EW3"}},
      {"a NUL in the title",
       crlf("EW3\na") + std::string(1, '\0') + crlf("c\nY\n//\nS\n") + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"EW3"}},
      {"a Ctrl-Z in the text",
       crlf("EW3\nabc\nY\n\x1a\n//\nS\n") + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"EW3"}},
      {"no ER separator",
       crlf("ER3\nY\n//\nS\n") + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"ER3"}},
      {"no send after the text's end",
       crlf("EW3\nabc\nY\nx\n//\nQ\n") + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"EW3"}},
      {"no end of the text at all",
       good + crlf("EW3\nabc\nY\nx\ny\n"),
       {EntryForm::BoardPost, EntryForm::Other},
       {"EW3"}},
      {"a last line without its line end",
       good + "EW3",
       {EntryForm::BoardPost, EntryForm::Other},
       {"EW3"}},
      {"two broken entries are two rows",
       crlf("ER3;1\nN\n//\nS\n") + crlf("ER3;2\nN\n//\nS\n"),
       {EntryForm::Other, EntryForm::Other},
       {"ER3;1", "ER3;2"}},
      {"a line \"//\" in a text ends it on the host: the rest is no entry",
       crlf("EW3\nabc\nY\nx\n//\nS\ny\n//\nS\n"),
       {EntryForm::BoardPost, EntryForm::Other},
       {"y"}},
      {"an entry in a broken one's text starts where it starts",
       crlf("EM\nN\n") + good,
       {EntryForm::Other, EntryForm::BoardPost},
       {"EM"}},
      {"lower-case commands", crlf("ew3\nabc\ny\n//\nS\n"), {EntryForm::Other}, {"ew3"}},
      {"the empty file", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<UploadEntry> rows = read_entries(c.file);
    expect_cover(c.file, rows);
    std::vector<EntryForm> forms;
    std::vector<std::string> first;
    for (const UploadEntry& e : rows) {
      forms.push_back(e.form);
      if (e.form == EntryForm::Other) {
        first.emplace_back(e.title);
        EXPECT_EQ(e.body, e.start);
        EXPECT_EQ(e.body_end, e.end);
      }
    }
    EXPECT_EQ(forms, c.forms);
    EXPECT_EQ(first, c.first_lines);
  }
}

TEST(UploadEntries, AnOtherRowsLinesAndCount) {
  const std::string file = "G3\nQ\r\nx\ry";
  const std::vector<UploadEntry> rows = read_entries(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lines, 4u);
  EXPECT_EQ(entry_text_lines(file, rows[0]), (std::vector<std::string>{"G3", "Q", "x", "y"}));
}

TEST(UploadEntries, TheInternetReplyAndAMailWithTheSameBytes) {
  // An Internet mail typed with a title "Re:..." whose text begins with an empty line is,
  // byte for byte, a reply: it reads as one, and the text keeps every byte all the same.
  const std::string file =
      entry_bytes(entry_header(EntryKind::InetMail, "a@b", "Re:x"), "", "\nbody\n");
  EXPECT_EQ(file, entry_bytes(entry_header(EntryKind::InetReply, "a@b", "x\n"), "", "body\n"));
  const std::vector<UploadEntry> rows = read_entries(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].form, EntryForm::InetReply);
  EXPECT_EQ(entry_text_lines(file, rows[0]), (std::vector<std::string>{"body"}));
}

TEST(UploadEntries, TheIndexOfStartsAndAChangeInOneRow) {
  const std::string a = crlf("EW3\nabc\nY\nx\n//\nS\n"), b = crlf("ER3;1\nY\n//\nS\n");
  // Row k's bytes [from, to) replaced: the index after the change is that of the new file,
  // however the rows around it read now.
  const struct {
    const char* name;
    std::string file;
    size_t k, from, to;
    std::string with;
  } cases[] = {
      {"a drop in the middle", a + b + a, 1, a.size(), a.size() + b.size(), ""},
      {"the last row dropped", a + b, 1, a.size(), a.size() + b.size(), ""},
      {"the only row dropped", a, 0, 0, a.size(), ""},
      {"a text made longer", a + b + a, 0, 11, a.size(), crlf("x\ny\nz\n//\nS\n")},
      {"an Other row runs on when the entry after it goes", crlf("G3\n") + b + crlf("Q\n") + a, 1,
       4, 4 + b.size(), ""},
      {"an Other row ended by a lone CR takes the LF that follows now", "G3\r" + b + "\n" + a, 1, 3,
       3 + b.size(), ""},
      {"an Other row becomes an entry", crlf("ER3;1\nY\n//") + "\r" + b + crlf("S\n") + a, 1, 13,
       13 + b.size(), "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> starts = entry_starts(c.file);
    const std::vector<UploadEntry> rows = read_entries(c.file);
    ASSERT_EQ(starts.size(), rows.size());
    for (size_t k = 0; k < rows.size(); k++) {
      EXPECT_EQ(starts[k], rows[k].start);
      EXPECT_EQ(entry_at(c.file, starts[k]).end, rows[k].end);
    }
    ASSERT_LE(rows[c.k].start, c.from);
    ASSERT_LE(c.to, rows[c.k].end);
    const std::string changed = c.file.substr(0, c.from) + c.with + c.file.substr(c.to);
    entry_starts_changed(changed, starts, c.k, c.to - c.from, c.with.size());
    EXPECT_EQ(starts, entry_starts(changed));
  }
}

TEST(UploadEntries, AnswerKeys) {
  const std::string file =
      entry_bytes(entry_header(EntryKind::BoardReply, "03", "1234"), "head", "x\n") +
      entry_bytes(entry_header(EntryKind::MailReply, "ABC00001", sj("題") + "\n"), "", "") +
      entry_bytes(entry_header(EntryKind::InetReply, "a@b.jp", "Hi\n"), "", "") +
      entry_bytes(entry_header(EntryKind::NewPost, "03", "abc"), "", "") +
      entry_bytes(entry_header(EntryKind::MailToMember, "ABC00001", sj("題")), "", "") +
      crlf("G3\n");
  const std::vector<UploadEntry> rows = read_entries(file);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(answered_key(rows[0]), answer_key(EntryKind::BoardReply, "03", "1234"));
  EXPECT_EQ(answered_key(rows[1]), answer_key(EntryKind::MailReply, "ABC00001", sj("題") + "\n"));
  // The reader keeps a mail's title with its line end or, cut short, without.
  EXPECT_EQ(answered_key(rows[1]), answer_key(EntryKind::MailReply, "ABC00001", sj("題")));
  EXPECT_EQ(answered_key(rows[2]), answer_key(EntryKind::InetReply, "a@b.jp", "Hi\n"));
  // A post and a mail that is no reply answer no message; neither does an Other row.
  for (size_t k : {3u, 4u, 5u})
    EXPECT_EQ(answered_key(rows[k]), "");
  // Keys of other messages differ: another number, board, sender, title; a member mail and an
  // Internet mail with the same fields.
  const std::string b = answered_key(rows[0]);
  EXPECT_NE(b, answer_key(EntryKind::BoardReply, "03", "1235"));
  EXPECT_NE(b, answer_key(EntryKind::BoardReply, "3", "1234"));
  EXPECT_NE(b, answer_key(EntryKind::BoardReply, "031", "234"));
  const std::string m = answered_key(rows[1]);
  EXPECT_NE(m, answer_key(EntryKind::MailReply, "ABC00002", sj("題")));
  EXPECT_NE(m, answer_key(EntryKind::MailReply, "ABC00001", sj("題2")));
  EXPECT_NE(m, answer_key(EntryKind::InetReply, "ABC00001", sj("題")));
  // Fields from the log with line ends in them: the key of what the reply writes.
  EXPECT_EQ(answer_key(EntryKind::BoardReply, "0\r3", "1"),
            answer_key(EntryKind::BoardReply, std::string("0") + kControlPlaceholder + "3", "1"));
}

}  // namespace
