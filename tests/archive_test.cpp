// The mails the export makes of messages: the header fields by the reader's columns (also in a
// UTF-8 log), Message-IDs that one message keeps in every log, threads by "Re:" titles, the
// bodies in 8bit or quoted-printable, dates for messages without one, and UTF-8 logs that keep
// every character.
#include "log/archive.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "log/reader.h"
#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

// A message as the indexer copies it: its lines (UTF-8 here, CP932 in the message unless
// `utf8`), each ended by CR LF.
std::string message(const std::vector<std::string>& lines, bool utf8 = false) {
  std::string m;
  for (const std::string& l : lines)
    m += (utf8 ? l : sj(l)) + "\r\n";
  return m;
}

std::string mail(MailMaker& mm, char kind, const std::string& msg) {
  ByteBuffer out;
  mm.make(kind, msg, out);
  return std::string(out.view());
}

// The value of a header of a mail's head ("" when it has none); folded lines joined by a blank.
std::string header(const std::string& mail, const std::string& name) {
  const size_t end = mail.find("\n\n");
  const std::string head = mail.substr(0, end);
  size_t at = ("\n" + head).find("\n" + name + ": ");
  if (at == std::string::npos)
    return "";
  at += name.size() + 2;
  std::string v;
  for (;;) {
    const size_t nl = head.find('\n', at);
    v += head.substr(at, nl - at);
    if (nl == std::string::npos || nl + 1 >= head.size() || head[nl + 1] != ' ')
      return v;
    at = nl + 1;
  }
}

std::string body(const std::string& mail) {
  return mail.substr(mail.find("\n\n") + 2);
}

const std::vector<std::string> kBoard = {"Message  #  12 94/12/18 SORA0001 そらきん",
                                         "題名: システム更新のお知らせ    01:お知らせ", "",
                                         "サービスを停止します。"};
const std::vector<std::string> kMail = {"Private Message   From : SORA0001  94/12/19 22:10",
                                        "          To : KTBB0002", "Title:先日の件", "", "本文"};

TEST(Archive, FieldsAsTheReaderTakesThem) {
  struct Case {
    const char* name;
    char kind;
    std::vector<std::string> lines;  // UTF-8
    const char *title, *address, *name_of;
  };
  const Case cases[] = {
      {"sample board message", 'W', {kBoard[0], kBoard[1]}, "システム更新のお知らせ", "", ""},
      {"two blanks before the handle, a reply's title",
       'W',
       {"Message  #   3 94/12/20 MIKA0789  みか", "題名: Re: はじめまして          02:雑談ボード"},
       "Re: はじめまして",
       "",
       ""},
      {"no handle, a title of ASCII",
       'W',
       {"Message  # 108 94/12/20 SORA0001", "Title:test                      12:テスト用"},
       "test",
       "",
       ""},
      {"no label before the title",
       'W',
       {"Message  #   1 94/12/20 A b", "Re: はじめまして"},
       "",
       "",
       ""},
      {"a short header", 'W', {"Message  #1"}, "", "", ""},
      {"member mail", 'M', kMail, "先日の件", "", ""},
      {"date before the sender",
       'M',
       {"Private Message 93/05/02 XYZ00000 から", "x", "Title:件名"},
       "件名",
       "",
       ""},
      {"Internet mail, name in parentheses",
       'M',
       {"Private Message   From : Internet  94/12/20 03:30", "x", "Title:Re: meeting",
        "From taro@example.ac.jp (Taro Yamada)", "From second@example.jp"},
       "Re: meeting",
       "taro@example.ac.jp",
       "Taro Yamada"},
      {"Internet mail, name before the address",
       'M',
       {"Private Message   From : Internet  94/12/20 03:30", "x", "Title:t", "",
        "From \"山田 太郎\" <taro@example.ac.jp>"},
       "t",
       "taro@example.ac.jp",
       "山田 太郎"},
      {"Internet mail, a date after the address is no name",
       'M',
       {"Private Message   From : Internet  94/12/20 03:30", "x", "Title:t",
        "From taro@example.ac.jp Tue Dec 20 03:12:45 1994"},
       "t",
       "taro@example.ac.jp",
       ""},
      {"Internet mail, no address in its From line",
       'M',
       {"Private Message   From : Internet  94/12/20 03:30", "x", "Title:t", "From tokyo, Taro"},
       "t",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> cp932, utf8;
    for (const std::string& l : c.lines) {
      cp932.push_back(sj(l));
      utf8.push_back(l);
    }
    // The CP932 lines, and their UTF-8 twins, counted by the same columns.
    for (bool in_utf8 : {false, true}) {
      SCOPED_TRACE(in_utf8 ? "UTF-8" : "CP932");
      const std::vector<std::string>& src = in_utf8 ? utf8 : cp932;
      std::vector<std::string_view> views(src.begin(), src.end());
      const ArchiveFields f = archive_fields(c.kind, views, in_utf8);
      auto text = [&](std::string_view v) {
        return in_utf8 ? std::string(v) : test::utf8(std::string(v));
      };
      EXPECT_EQ(text(f.title), c.title);
      EXPECT_EQ(text(f.address), c.address);
      EXPECT_EQ(text(f.name), c.name_of);
      // The rest as the reader has it.
      if (c.kind == 'W') {
        const BoardSender r = board_sender(cp932[0]);
        EXPECT_EQ(text(f.mess_no), test::utf8(r.mess_no));
        EXPECT_EQ(text(f.id), test::utf8(r.id));
        EXPECT_EQ(text(f.handle), test::utf8(r.handle));
        EXPECT_EQ(text(f.board), cp932.size() > 1 ? test::utf8(board_number(cp932[1])) : "");
      } else {
        EXPECT_EQ(text(f.id), test::utf8(mail_sender(cp932[0])));
        EXPECT_EQ(f.inet, text(f.id) == "Internet");
      }
    }
  }
}

TEST(Archive, OneMessageKeepsItsMessageIdInEveryLog) {
  const std::regex form(R"(<(\d{14}|undated)\.[bm][0-9a-f]{16}@ktbbs\.invalid>)");
  auto id = [](const std::string& msg, char kind, bool utf8 = false) {
    MailMaker mm(true);
    mm.start_log(0);
    mm.set_utf8(utf8);
    mail(mm, kind, msg);
    return std::string(mm.message_id());
  };
  struct Case {
    const char* name;
    char kind;
    std::vector<std::string> a, b;
    bool same;
  };
  auto with = [](std::vector<std::string> lines, size_t k, std::string line) {
    lines[k] = std::move(line);
    return lines;
  };
  const Case cases[] = {
      {"a board message read twice", 'W', kBoard, kBoard, true},
      {"... with its body cut elsewhere", 'W', kBoard, with(kBoard, 3, "別の本文"), true},
      {"another number", 'W', kBoard, with(kBoard, 0, "Message  #  13 94/12/18 SORA0001 そらきん"),
       false},
      {"another board", 'W', kBoard, with(kBoard, 1, "題名: システム更新のお知らせ    02:お知らせ"),
       false},
      {"another day", 'W', kBoard, with(kBoard, 0, "Message  #  12 94/12/19 SORA0001 そらきん"),
       false},
      {"another sender", 'W', kBoard, with(kBoard, 0, "Message  #  12 94/12/18 NEKO0123 そらきん"),
       false},
      {"a mail read twice", 'M', kMail, with(kMail, 4, "ほかの本文"), true},
      {"another title", 'M', kMail, with(kMail, 2, "Title:先日の件 2"), false},
      {"another minute", 'M', kMail,
       with(kMail, 0, "Private Message   From : SORA0001  94/12/19 22:11"), false},
      {"another sender of the mail", 'M', kMail,
       with(kMail, 0, "Private Message   From : NEKO0123  94/12/19 22:10"), false},
      {"undated, the same text",
       'W',
       {"Message  #  1 no date", "x"},
       {"Message  #  1 no date", "x"},
       true},
      {"undated, another text",
       'W',
       {"Message  #  1 no date", "x"},
       {"Message  #  1 no date", "y"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = id(message(c.a), c.kind), b = id(message(c.b), c.kind);
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_EQ(a == b, c.same) << a << " " << b;
    // The log's UTF-8 twin gives the same one.
    EXPECT_EQ(id(message(c.a, true), c.kind, true), a);
  }
  // Its place in the log and the messages before it change nothing.
  MailMaker mm(false);
  mm.start_log(1000);
  mail(mm, 'M', message(kMail));
  mail(mm, 'W', message(kBoard));
  EXPECT_EQ(std::string(mm.message_id()), id(message(kBoard), 'W'));
}

TEST(Archive, RepliesByTitle) {
  // The titles of a run of messages, and which of them each one replies to (-1 none), and the
  // thread References lists.
  struct Step {
    char kind;
    const char* title;
    int parent;
    std::vector<int> refs;
  };
  const Step steps[] = {
      {'W', "はじめまして", -1, {}},
      {'W', "Re: はじめまして", 0, {0}},
      {'W', "RE:はじめまして", 0, {0}},          // the same "Re:", however written
      {'W', "Re: Re: はじめまして", 2, {0, 2}},  // the nearest earlier "Re: はじめまして"
      {'M', "Re: はじめまして", 0, {0}},         // a mail replies to a board message too
      {'W', "はじめまして", -1, {}},             // a new one of the same title
      {'M', "Re：はじめまして", 5, {5}},         // ... is the nearest now; a full-width colon
      {'M', "Re: 知らない件", -1, {}},
      {'M', "Re:", -1, {}},
      {'W', "", -1, {}},
  };
  // A board message's second header line: the title, the board number in columns 33 and 34.
  auto board_line = [](const std::string& title) {
    std::string l = "題名: " + title;
    l += std::string(32 - sj(l).size(), ' ');
    return l + "02:雑談";
  };
  MailMaker mm(true);
  mm.start_log(0);
  std::vector<std::string> ids;
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.title);
    const std::string num = std::to_string(10 + n++);
    const std::string msg = s.kind == 'W'
                                ? message({"Message  #  " + num + " 94/12/20 MIKA0789 みか",
                                           s.title[0] ? board_line(s.title) : "no title", "本文"})
                                : message({"Private Message   From : MIKA0789  94/12/20 02:" + num,
                                           "To : X", "Title:" + std::string(s.title), "本文"});
    const std::string m = mail(mm, s.kind, msg);
    ids.emplace_back(mm.message_id());
    EXPECT_EQ(header(m, "In-Reply-To"), s.parent < 0 ? "" : ids[s.parent]);
    std::string refs;
    for (int r : s.refs)
      refs += (refs.empty() ? "" : " ") + ids[r];
    EXPECT_EQ(header(m, "References"), refs);
  }
}

TEST(Archive, LongLinesMakeTheBodyQuotedPrintable) {
  std::string wide;  // 700 bytes of CP932, 1 050 of UTF-8
  for (int k = 0; k < 350; k++)
    wide += "漢";
  struct Case {
    const char* name;
    std::string line;  // UTF-8
    bool qp;
  };
  const Case cases[] = {
      {"a 2 000-byte line", std::string(1000, 'a') + std::string(1000, ' '), true},
      {"998 bytes", std::string(998, 'b'), false},
      {"999 bytes", std::string(999, 'b'), true},
      {"700 bytes of CP932 that are 1 050 of UTF-8", wide, true},
      {"short lines", "ok", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool mbox : {true, false}) {
      MailMaker mm(mbox);
      mm.start_log(0);
      const std::string m = mail(mm, 'W', message({kBoard[0], kBoard[1], "From here", c.line}));
      EXPECT_EQ(header(m, "Content-Transfer-Encoding"), c.qp ? "quoted-printable" : "8bit");
      EXPECT_EQ(mm.counts().quoted_printable, c.qp ? 1 : 0);
      std::string b = body(m);
      if (mbox) {
        ASSERT_TRUE(b.ends_with("\n\n"));  // the empty line before the next "From " line
        b.pop_back();
      }
      std::string want = kBoard[0] + "\n" + kBoard[1] + "\n" + (mbox && !c.qp ? ">" : "") +
                         "From here\n" + c.line + "\n";
      if (c.qp) {
        std::string decoded;
        for (size_t k = 0; k < b.size(); k++) {
          if (b[k] != '=') {
            decoded += b[k];
          } else if (b[k + 1] == '\n') {
            k++;
          } else {
            decoded += static_cast<char>(std::stoi(b.substr(k + 1, 2), nullptr, 16));
            k += 2;
          }
        }
        b = decoded;
      }
      EXPECT_EQ(b, want);
      for (size_t at = 0, nl; (nl = m.find('\n', at)) != std::string::npos; at = nl + 1)
        EXPECT_LE(nl - at, 998u);
    }
  }
}

// A body carries no escape sequence and no control byte but TAB: the host's sequences (its
// colours, a clear, a window title) are taken out as the screen takes them out, every other
// control byte becomes U+FFFD and is counted. In a CP932 log and in a UTF-8 one alike.
TEST(Archive, BodiesHoldNoSequenceAndNoControlByteButTab) {
  const struct {
    const char* name;
    std::string line;  // as the log has it (UTF-8 text)
    std::string body;  // the body's line
    int controls;
  } cases[] = {
      {"colours", "\x1b[31m赤い\x1b[1m字\x1b[0m normal \x1b[32mgreen\x1b[m", "赤い字 normal green",
       0},
      {"a clear, a cursor move, a title",
       "a\x1b[2Jb\x1b[5;5Hc\x1b]0;title\x07"
       "d",
       "abcd", 0},
      {"a DCS string", "x\x1bPq#0;1;1\x1b\\y", "xy", 0},
      {"a sequence cut off at the line's end", "end\x1b[3", "end", 0},
      {"a TAB stays", "a\tb", "a\tb", 0},
      {"NUL, BEL, DEL, a lone CR",
       std::string("a\0b\x07"
                   "c\x7f",
                   6) +
           "d\re",
       "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe", 4},
      {"a lone ESC at the end", "z\x1b", "z", 0},
  };
  for (bool utf8 : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (utf8 ? ", UTF-8" : ", CP932"));
      MailMaker mm(false);
      mm.start_log(0);
      if (utf8)
        mm.set_utf8(true);
      const std::string m = mail(mm, 'W', message({kBoard[0], kBoard[1], c.line}, utf8));
      EXPECT_EQ(body(m), kBoard[0] + "\n" + kBoard[1] + "\n" + c.body + "\n");
      EXPECT_EQ(mm.counts().controls, c.controls);
      EXPECT_EQ(m.find('\x1b'), std::string::npos);
      EXPECT_EQ(header(m, "Content-Transfer-Encoding"), "8bit");
    }
  }
}

TEST(Archive, AMessageWithoutADateTakesTheOneBeforeIt) {
  MailMaker mm(true);
  mm.start_log(787320000);  // the log's time: 1994-12-13 21:00 in Japan
  const std::string first = mail(mm, 'W', message({"Message  #   1 no date", "x"}));
  EXPECT_EQ(header(first, "Date"), "Tue, 13 Dec 1994 21:00:00 +0900");
  EXPECT_TRUE(first.starts_with("From unknown@ktbbs.invalid Tue Dec 13 21:00:00 1994\n")) << first;
  mail(mm, 'M',
       message({"Private Message 93/05/02 XYZ00000 から", "(93/05/02 21:00:30) 受信", "Title:t"}));
  const std::string after = mail(mm, 'W', message({"Message  #   2 no date", "y"}));
  EXPECT_EQ(header(after, "Date"), "Sun, 02 May 1993 21:00:30 +0900");
  EXPECT_EQ(mm.counts().undated, 2);
  // A new log starts from its own time again.
  mm.start_log(0);
  EXPECT_EQ(header(mail(mm, 'W', message({"Message  #   3", "z"})), "Date"),
            "Thu, 01 Jan 1970 09:00:00 +0900");
}

TEST(Archive, AUtf8LogKeepsEveryCharacter) {
  MailMaker mm(false);
  mm.start_log(0);
  mm.set_utf8(true);
  const std::string m = mail(mm, 'M',
                             message({"Private Message   From : SORA0001  94/12/19 22:10", "To : X",
                                      "Title:𠮷野家 🍣", "ｶﾀｶﾅ and \xff stray", "caf\xc3\xa9"},
                                     true));
  EXPECT_EQ(header(m, "Subject"), "=?UTF-8?B?8KCut+mHjuWutiDwn42j?=");  // 𠮷野家 🍣
  EXPECT_NE(body(m).find("Title:𠮷野家 🍣\nｶﾀｶﾅ and 〓 stray\ncafé\n"), std::string::npos) << m;
  EXPECT_EQ(mm.counts().bad, 1);
  EXPECT_EQ(mm.counts().unconverted, 0);

  // A CP932 log's byte that is no character.
  MailMaker cp(false);
  cp.start_log(0);
  EXPECT_NE(body(mail(cp, 'W', sj(kBoard[0]) + "\r\nx\x85\x40y\r\n")).find("x\uFFFDy"),
            std::string::npos);
  EXPECT_EQ(cp.counts().unconverted, 1);
}

}  // namespace
