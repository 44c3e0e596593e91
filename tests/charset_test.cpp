/*
 * Checks conversion between CP932 text and the user's charset, in both directions.
 * set_user_charset makes a selection that outlasts the call and that to_user, from_user and
 * user_char follow, so a test selects before it converts and the fixture puts UTF-8 back. Towards
 * the user, bytes without a mapping become a visible mark; from the user, they are dropped and
 * reported through a flag. is_cp932_text is tested without a selection.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace pamu {
namespace {

struct Case {
  const char* name;
  std::string cp932;
  std::string user;
};

class CharsetTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a test that selected another charset cannot change the
  // results of the next one.
  void TearDown() override { set_user_charset(UserCharset::Utf8); }
};

TEST_F(CharsetTest, ToUtf8) {
  set_user_charset(UserCharset::Utf8);
  // A hex escape takes in all the hex digits after it, so "A\x80" and "B" must stay separate
  // literals. In "\x88 \x88\x7f" each lead byte alone becomes ? and the byte after it is read
  // afresh, so the blank and 0x7f survive.
  const Case cases[] = {
      {"ascii and control bytes pass", "a\tb\r\n\x1b[m~\\", "a\tb\r\n\x1b[m~\\"},
      {"kanji", "\x8a\xbf\x8e\x9a", "漢字"},                     // 漢字
      {"symbols", "\x82\xa0\x81\xa8\x83\xb6\x84\x9f", "あ→Ω─"},  // あ→Ω─
      {"NEC special", "\x87@", "①"},                             // ①
      {"NEC-selected IBM", "\xee\xe0\xed@", "髙纊"},             // 髙纊
      {"IBM extension", "\xfb\xfc", "髙"},                       // 髙
      {"half-width kana", "\xb1\xdf", "ｱﾟ"},                     // ｱﾟ
      {"unmappable single bytes",
       "A\x80"
       "B\xa0"
       "C\xfd\xfe\xff",
       "A?B?C???"},
      {"unassigned pair keeps two columns", "x\x85@y", "x〓y"},
      {"lone lead at the end", "ab\x88", "ab?"},
      {"lead before a non-trail byte", "\x88 \x88\x7f", "? ?\x7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_user(c.cp932), c.user);
  }
}

TEST_F(CharsetTest, ToEucJp) {
  set_user_charset(UserCharset::EucJp);
  // Lengths can grow: half-width kana go from one byte to two behind 0x8e, and 髙 from two to three
  // behind 0x8f.
  const Case cases[] = {
      {"kanji", "\x8a\xbf", "\xb4\xc1"},              // 漢
      {"half-width kana", "\xb1", "\x8e\xb1"},        // ｱ
      {"NEC special", "\x87@", "\xad\xa1"},           // ①
      {"IBM extension", "\xfb\xfc", "\x8f\xf4\xfb"},  // 髙
      {"unassigned pair", "\x85@", "\xa2\xae"},       // 〓
      {"ascii", "ok\n", "ok\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_user(c.cp932), c.user);
  }
}

TEST_F(CharsetTest, ToCp932KeepsBytesButReplacesUnmappable) {
  set_user_charset(UserCharset::Cp932);
  EXPECT_EQ(to_user("\x8a\xbf\x87@\xb1"), "\x8a\xbf\x87@\xb1");
  // The text is checked even though the charset stays the same: 0x80 and the final lead 0x88 each
  // give ?, and the pair 0x85 0x40 gives the two bytes of 〓.
  EXPECT_EQ(to_user("\x80\x85@\x88"), "?\x81\xac?");  // ?〓?
}

TEST_F(CharsetTest, RoundTrips) {
  // 漢字①髙ｱ〜 and ascii
  const std::string text = "Re: \x8a\xbf\x8e\x9a\x87@\xfb\xfc\xb1\x81`\r\n";
  for (auto cs : {UserCharset::Utf8, UserCharset::EucJp, UserCharset::Cp932}) {
    SCOPED_TRACE(static_cast<int>(cs));
    set_user_charset(cs);
    bool lost = false;
    EXPECT_EQ(from_user(to_user(text), &lost), text);
    EXPECT_FALSE(lost);
  }
  // The NEC-selected copy of an IBM extension comes back in its IBM form, as CP932 does.
  set_user_charset(UserCharset::Utf8);
  // Two CP932 codes share this character, so 0xed 0x40 returns as 0xfa 0x5c and could not be part
  // of the text above, which must come back unchanged.
  EXPECT_EQ(from_user(to_user("\xed@")), "\xfa\\");  // 纊
}

TEST_F(CharsetTest, FromUtf8) {
  set_user_charset(UserCharset::Utf8);
  struct FromCase {
    const char* name;
    std::string user;
    std::string cp932;
    bool lost;
  };
  // Only the broken part of a sequence goes: after 0xe6 0xbc the ASCII a is kept, not taken as the
  // missing third byte.
  const FromCase cases[] = {
      {"plain", "abc 漢\n", "abc \x8a\xbf\n", false},
      {"wave dash of input methods", "〜", "\x81`", false},  // 〜
      {"minus sign", "−", "\x81|", false},                   // －
      {"emoji dropped", "a😀b", "ab", true},
      {"hangul dropped", "x한y", "xy", true},
      {"malformed byte dropped",
       "a\xff"
       "b",
       "ab", true},
      {"cut short at the end", "a\xe6\xbc", "a", true},
      {"cut short before ascii",
       "\xe6\xbc"
       "a",
       "a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool lost = false;
    EXPECT_EQ(from_user(c.user, &lost), c.cp932);
    EXPECT_EQ(lost, c.lost);
  }
  EXPECT_EQ(from_user("a😀"), "a");  // no flag wanted
}

TEST_F(CharsetTest, FromEucJpAndCp932DropWhatCp932CannotHold) {
  set_user_charset(UserCharset::EucJp);
  bool lost = false;
  EXPECT_EQ(from_user("\xb4\xc1\x8e\xb1", &lost), "\x8a\xbf\xb1");  // 漢ｱ
  EXPECT_FALSE(lost);
  EXPECT_EQ(from_user("a\xff"
                      "b",
                      &lost),
            "ab");
  EXPECT_TRUE(lost);

  set_user_charset(UserCharset::Cp932);
  // Cleared first, or the true left by the EUC-JP part would satisfy the last check by itself.
  lost = false;
  EXPECT_EQ(from_user("a\x80\x85@b\x88", &lost), "ab");
  EXPECT_TRUE(lost);
}

TEST_F(CharsetTest, Cp932TextCheck) {
  // UTF-8 can pass by chance: e3 81, 95 e3, 82 93 are three mapped pairs. The last case reads as
  // e7 a7, the kana bb, e5 8b, and then 95, a lead byte with nothing after it, so it fails.
  struct Check {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii and control bytes", "a\tb\x1b", true},
      {"kanji, NEC, IBM, half-width kana", "\x8a\xbf\x87@\xfb\xfc\xb1\xdf", true},
      {"user-defined area", "\xf0\x40", true},
      {"UTF-8 that reads as CP932 pairs", "\xe3\x81\x95\xe3\x82\x93", true},
      {"lead byte at the end", "ab\x82", false},
      {"lead byte before a blank", "\x82 a", false},
      {"unused single bytes", "a\x80", false},
      {"unused single byte 0xA0", "\xa0", false},
      {"unused single byte 0xFD", "\xfd", false},
      {"unmapped pair", "\x85\x40", false},
      {"UTF-8 that ends in a lead byte", "\xe7\xa7\xbb\xe5\x8b\x95", false},
  };
  for (const Check& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_cp932_text(c.text), c.valid);
  }
}

TEST_F(CharsetTest, UserCharTable) {
  set_user_charset(UserCharset::Utf8);
  EXPECT_EQ(user_char(0x87, 0x40).code, U'\u2460');  // ①
  EXPECT_EQ(std::string(user_char(0x41).bytes, user_char(0x41).len), "A");
  // A length of 0 means no character; to_user shows ? for this same byte.
  EXPECT_EQ(user_char(0x80).len, 0);
  EXPECT_EQ(user_char(0x88).len, 0);        // a lead byte is no character alone
  EXPECT_EQ(user_char(0x88, 0x20).len, 0);  // nor with a byte that cannot follow it
}

}  // namespace
}  // namespace pamu
