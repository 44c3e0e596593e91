// The mbox writer: dates of the host's header lines, the "From " line and the head, addresses,
// encoded words for text outside ASCII, and the mboxrd quoting of body lines.
#include "log/mbox.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/test_console.h"

using namespace pamu;

namespace {

// Runs one table through header_date and both formatters. Each accepted date is spelled out twice,
// as the mail header wants it and as the "From " line wants it, so a slip in weekday, padding or
// field order shows up in one of them.
TEST(Mbox, HeaderDates) {
  struct Case {
    const char* name;
    std::string line;
    // Passed on to header_date: in the 'W' rows the date follows the message number, in the 'M'
    // rows it follows the sender's ID and may have a time after it.
    char kind;
    bool ok;
    const char* date;  // mail_date of it
    const char* from;  // from_line_date of it
  };
  const std::string mail = "Private Message   From : SORA0001  ";
  // Two-digit years split at 70: 69 gives 2069 and 70 gives 1970. A missing time counts as 00:00,
  // but hour 24 makes the whole date fail, as do a month, day or leap day that does not exist.
  const Case cases[] = {
      {"board message", "Message  #  12 94/12/18 SORA0001 sora", 'W', true,
       "Sun, 18 Dec 1994 00:00:00 +0900", "Sun Dec 18 00:00:00 1994"},
      {"year 69 is 2069", "Message  #   1 69/01/01 A b", 'W', true,
       "Tue, 01 Jan 2069 00:00:00 +0900", "Tue Jan  1 00:00:00 2069"},
      {"year 70 is 1970", "Message  #   1 70/01/01 A b", 'W', true,
       "Thu, 01 Jan 1970 00:00:00 +0900", "Thu Jan  1 00:00:00 1970"},
      {"year 99 is 1999", "Message  #   1 99/12/31 A b", 'W', true,
       "Fri, 31 Dec 1999 00:00:00 +0900", "Fri Dec 31 00:00:00 1999"},
      {"year 00 is 2000, a leap year", "Message  #   1 00/02/29 A b", 'W', true,
       "Tue, 29 Feb 2000 00:00:00 +0900", "Tue Feb 29 00:00:00 2000"},
      {"mail with its time", mail + "94/12/19 22:10", 'M', true, "Mon, 19 Dec 1994 22:10:00 +0900",
       "Mon Dec 19 22:10:00 1994"},
      {"mail, one blank after the ID", "Private Message  from    SYS00001 95/01/06 21:07", 'M',
       true, "Fri, 06 Jan 1995 21:07:00 +0900", "Fri Jan  6 21:07:00 1995"},
      {"mail without a time", mail + "94/12/19", 'M', true, "Mon, 19 Dec 1994 00:00:00 +0900",
       "Mon Dec 19 00:00:00 1994"},
      {"no date", "Message  #   1", 'W', false, "", ""},
      {"date elsewhere in the line", "Message  #   1 x SORA0001 94/12/18", 'W', false, "", ""},
      {"month 13", "Message  #   1 94/13/01 A b", 'W', false, "", ""},
      {"29 February of 1999", "Message  #   1 99/02/29 A b", 'W', false, "", ""},
      {"day 0", "Message  #   1 94/12/00 A b", 'W', false, "", ""},
      {"hour 24", mail + "94/12/19 24:00", 'M', false, "", ""},
      {"not digits", mail + "9a/12/19 22:10", 'M', false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MboxDate d;
    ASSERT_EQ(header_date(c.line, c.kind, d), c.ok);
    // The rejected rows hold empty strings for both dates, so the formatters are not run on them.
    if (!c.ok)
      continue;
    EXPECT_EQ(mail_date(d), c.date);
    EXPECT_EQ(from_line_date(d), c.from);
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

TEST(Mbox, Head) {
  MboxHead h;
  h.address = "SORA0001@ktbbs.invalid";
  h.name = "そらきん ";
  header_date("Message  #  12 94/12/18 SORA0001 x", 'W', h.date);
  h.subject = "[board 01] #0012";
  // The 16 Base64 characters hold 12 bytes, the four characters of the name: its trailing blank is
  // gone.
  EXPECT_EQ(mbox_head(h),
            "From SORA0001@ktbbs.invalid Sun Dec 18 00:00:00 1994\n"
            "From: =?UTF-8?B?44Gd44KJ44GN44KT?= <SORA0001@ktbbs.invalid>\n"
            "Date: Sun, 18 Dec 1994 00:00:00 +0900\n"
            "Subject: [board 01] #0012\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n"
            "\n");

  // An ASCII handle is quoted; no handle, no name; an address with a blank is kept out of the
  // "From " line.
  h.name = "Taro \"T\" Y";
  EXPECT_NE(mbox_head(h).find("\nFrom: \"Taro \\\"T\\\" Y\" <SORA0001@ktbbs.invalid>\n"),
            std::string::npos);
  // A handle of blanks only counts as none, and the address then stands without angle brackets.
  h.name = "  ";
  EXPECT_NE(mbox_head(h).find("\nFrom: SORA0001@ktbbs.invalid\n"), std::string::npos);
  h.address = "\"a b\"@ktbbs.invalid";
  EXPECT_TRUE(mbox_head(h).starts_with("From unknown@ktbbs.invalid Sun Dec 18"));
  // A long name: the address goes on a line of its own.
  h.address = "SORA0001@ktbbs.invalid";
  // These 23 characters are 69 bytes, or 92 in Base64, more than the 75 a single encoded word may
  // have, so the name is split as well.
  h.name = "とても長いハンドルネームですとても長いハンドル";
  const std::string head = mbox_head(h);
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line))
    EXPECT_LE(line.size(), 76u) << line;
  EXPECT_NE(head.find("?=\n <SORA0001@ktbbs.invalid>\n"), std::string::npos) << head;
}

TEST(Mbox, BodyLinesAreQuotedAsMboxrd) {
  struct Case {
    const char* line;
    const char* out;
  };
  // Any run of '>' directly followed by "From " gains one more '>', so a reader can undo it by
  // removing one. "From" without its blank, or anything else before it, leaves the line as it is.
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
  for (const Case& c : cases)
    EXPECT_EQ(mbox_body_line(c.line), c.out) << c.line;
}

}  // namespace
