// The pieces of a mail: dates, the "From " line and the head, addresses, encoded words for text
// outside ASCII, the mboxrd quoting of body lines and quoted-printable bodies.
#include "log/mbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "support/test_console.h"

using namespace pamu;

namespace {

TEST(Mbox, Dates) {
  struct Case {
    HeaderDate d;
    const char* date;  // mail_date of it
    const char* from;  // from_line_date of it
  };
  auto day = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    HeaderDate x;
    x.year = y;
    x.month = mo;
    x.day = d;
    x.hour = h;
    x.minute = mi;
    x.second = s;
    return x;
  };
  const Case cases[] = {
      {day(1994, 12, 18), "Sun, 18 Dec 1994 00:00:00 +0900", "Sun Dec 18 00:00:00 1994"},
      {day(2069, 1, 1), "Tue, 01 Jan 2069 00:00:00 +0900", "Tue Jan  1 00:00:00 2069"},
      {day(2000, 2, 29, 23, 5, 9), "Tue, 29 Feb 2000 23:05:09 +0900", "Tue Feb 29 23:05:09 2000"},
      {day(1994, 12, 19, 22, 10), "Mon, 19 Dec 1994 22:10:00 +0900", "Mon Dec 19 22:10:00 1994"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mail_date(c.d), c.date);
    EXPECT_EQ(from_line_date(c.d), c.from);
  }
}

TEST(Mbox, Addresses) {
  struct Case {
    std::string id;
    std::string address;
  };
  // Leading blanks are dropped. A blank, a quote, a backslash or two dots in a row put the ID in
  // quotes, with quote and backslash escaped; an empty ID, a byte outside ASCII or a tab gives
  // "unknown".
  const Case cases[] = {
      {"SORA0001", "SORA0001@ktbbs.invalid"}, {"  KT.01", "KT.01@ktbbs.invalid"},
      {"a b", "\"a b\"@ktbbs.invalid"},       {"a\"b\\", "\"a\\\"b\\\\\"@ktbbs.invalid"},
      {"a..b", "\"a..b\"@ktbbs.invalid"},     {"", "unknown@ktbbs.invalid"},
      {"\x83\x41", "unknown@ktbbs.invalid"},  {"a\tb", "unknown@ktbbs.invalid"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mbox_address(c.id), c.address) << c.id;

  EXPECT_TRUE(plain_address("taro@example.ac.jp"));
  EXPECT_TRUE(plain_address("a.b+c@x"));
  for (const char* bad : {"taro", "@x", "taro@", "a b@x", "<taro@x>", "taro@x.", "(Taro)", ""})
    EXPECT_FALSE(plain_address(bad)) << bad;
}

// What an encoded word holds, decoded (the test's own decoder).
std::string decode_words(const std::string& folded) {
  // A character's position in this string is its 6-bit value, so the order must not change.
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::istringstream lines(folded);
  std::string line;
  while (std::getline(lines, line)) {
    // A folded text continues on a line that starts with one blank; that blank belongs to the
    // fold, not to the text.
    if (!line.empty() && line[0] == ' ')
      line.erase(0, 1);
    EXPECT_TRUE(line.starts_with("=?UTF-8?B?") && line.ends_with("?=")) << line;
    EXPECT_LE(line.size(), 75u);
    // The opening "=?UTF-8?B?" takes 10 characters and the closing "?=" 2, hence 10 and 12.
    const std::string b64 = line.substr(10, line.size() - 12);
    EXPECT_EQ(b64.size() % 4, 0u);
    unsigned v = 0;
    int bits = 0;
    std::string bytes;
    for (char c : b64) {
      if (c == '=')
        break;
      // Six bits come in per character and a byte goes out once eight are there. For "44", 56 and
      // 56 make 3640 with 12 bits; shifted right by 4 that is 0xE3, and 4 bits wait for the next
      // character. Older bits left in v are masked off.
      v = v << 6 | static_cast<unsigned>(alphabet.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += static_cast<char>(v >> bits & 0xFF);
      }
    }
    // Each word holds whole characters: it does not start with a continuation byte.
    EXPECT_FALSE(!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0xC0) == 0x80);
    out += bytes;
  }
  return out;
}

TEST(Mbox, HeaderTexts) {
  EXPECT_EQ(header_text("Re: meeting"), "Re: meeting");
  EXPECT_EQ(header_text("[board 01] #0012"), "[board 01] #0012");
  // The third and fourth texts are plain ASCII but must still be encoded: one could be mistaken
  // for an encoded word, the other holds a tab.
  for (const std::string& text :
       {std::string("先日の件"), std::string("Re: はじめまして"),
        std::string("=?x?= looks encoded"), std::string("tab\there"),
        std::string("長い題名のメールです。長い題名のメールです。長い題名のメールです。")}) {
    SCOPED_TRACE(text);
    const std::string h = header_text(text);
    EXPECT_EQ(decode_words(h), text);
    // With no line break, find returns npos and the unsigned sum wraps around to 8, so the check
    // passes.
    EXPECT_LE(std::string("Subject: ").size() + h.find('\n'), 76u);  // also npos: one line
  }
  EXPECT_NE(header_text("長い題名のメールです。長い題名のメールです。").find("\n "),
            std::string::npos);
}

std::string head_of(const MailHead& h, bool from_line = true) {
  std::string out;
  append_head(out, h, from_line);
  return out;
}

TEST(Mbox, Head) {
  MailHead h;
  h.address = "SORA0001@ktbbs.invalid";
  h.name = "そらきん ";
  h.date.year = 1994;
  h.date.month = 12;
  h.date.day = 18;
  h.subject = "[board 01] #0012";
  h.message_id = "<19941218000000.b0123456789abcdef@ktbbs.invalid>";
  EXPECT_EQ(head_of(h),
            "From SORA0001@ktbbs.invalid Sun Dec 18 00:00:00 1994\n"
            "From: =?UTF-8?B?44Gd44KJ44GN44KT?= <SORA0001@ktbbs.invalid>\n"
            "Date: Sun, 18 Dec 1994 00:00:00 +0900\n"
            "Subject: [board 01] #0012\n"
            "Message-ID: <19941218000000.b0123456789abcdef@ktbbs.invalid>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n"
            "\n");
  // A maildir file has no "From " line.
  EXPECT_TRUE(head_of(h, false).starts_with("From: =?UTF-8?B?"));

  // A reply: In-Reply-To the nearest, References the thread, one identifier a line; a body
  // in quoted-printable says so.
  const std::string_view thread[] = {"<a@ktbbs.invalid>", "<b@ktbbs.invalid>"};
  h.replying = thread;
  h.quoted_printable = true;
  const std::string reply = head_of(h);
  EXPECT_NE(reply.find("\nIn-Reply-To: <b@ktbbs.invalid>\n"
                       "References: <a@ktbbs.invalid>\n <b@ktbbs.invalid>\n"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("\nContent-Transfer-Encoding: quoted-printable\n\n"), std::string::npos);
  h.replying = {};
  h.quoted_printable = false;

  // An ASCII name is quoted; no name, no name; an address with a blank is kept out of the
  // "From " line.
  h.name = "Taro \"T\" Y";
  EXPECT_NE(head_of(h).find("\nFrom: \"Taro \\\"T\\\" Y\" <SORA0001@ktbbs.invalid>\n"),
            std::string::npos);
  h.name = "  ";
  EXPECT_NE(head_of(h).find("\nFrom: SORA0001@ktbbs.invalid\n"), std::string::npos);
  h.address = "\"a b\"@ktbbs.invalid";
  EXPECT_TRUE(head_of(h).starts_with("From unknown@ktbbs.invalid Sun Dec 18"));
  // A long name: the address goes on a line of its own.
  h.address = "SORA0001@ktbbs.invalid";
  h.name = "とても長いハンドルネームですとても長いハンドル";
  const std::string head = head_of(h);
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line))
    EXPECT_LE(line.size(), 76u) << line;
  EXPECT_NE(head.find("?=\n <SORA0001@ktbbs.invalid>\n"), std::string::npos) << head;
}

// The body a quoted-printable text stands for (the test's own decoder).
std::string decode_qp(const std::string& qp) {
  std::string out;
  for (size_t k = 0; k < qp.size(); k++) {
    if (qp[k] != '=') {
      out += qp[k];
    } else if (k + 1 < qp.size() && qp[k + 1] == '\n') {
      k++;  // a soft break
    } else {
      out += static_cast<char>(std::stoi(qp.substr(k + 1, 2), nullptr, 16));
      k += 2;
    }
  }
  return out;
}

TEST(Mbox, QuotedPrintableRoundTrip) {
  std::string long_line;
  for (int k = 0; long_line.size() < 2000; k++)
    long_line += k % 3 == 0 ? "長い行です" : k % 3 == 1 ? "a=b " : "From ";
  const std::string lines[] = {
      long_line, "From here on", ">From quoted",       "ends with a blank ", "tab\t",
      "",        "\x01\x7f=",    std::string(76, 'x'), "\r in the middle"};
  QuotedPrintable qp;
  std::string out, want;
  for (const std::string& l : lines) {
    // In two pieces, cut anywhere: the encoder keeps its place in the line.
    qp.add(std::string_view(l).substr(0, l.size() / 3), out);
    qp.add(std::string_view(l).substr(l.size() / 3), out);
    qp.end_line(out);
    want += l + "\n";
  }
  EXPECT_EQ(decode_qp(out), want);
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 76u);
    // Nothing a mail reader could take for the start of a message, or quote as one.
    EXPECT_EQ(mboxrd_quote(line), 0u);
    EXPECT_FALSE(line.starts_with(">") || line.starts_with("F"));
    EXPECT_FALSE(line.ends_with(" ") || line.ends_with("\t"));
    for (char c : line)
      EXPECT_TRUE(c >= 33 ? c <= 126 : c == ' ' || c == '\t');
  }
}

TEST(Mbox, BodyLinesAreQuotedAsMboxrd) {
  struct Case {
    const char* line;
    const char* out;
  };
  const Case cases[] = {
      {"From taro@example.ac.jp (Taro)", ">From taro@example.ac.jp (Taro)\n"},
      {">From earlier", ">>From earlier\n"},
      {">>>From deep", ">>>>From deep\n"},
      {"From", "From\n"},
      {"From:x", "From:x\n"},
      {" From x", " From x\n"},
      {"> From x", "> From x\n"},
      {"", "\n"},
      {"本文です", "本文です\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mbox_body_line(c.line), c.out) << c.line;
    EXPECT_EQ(mboxrd_quote(c.line), std::strlen(c.out) - std::strlen(c.line) - 1) << c.line;
  }
}

}  // namespace
