// CP932 and UTF-8 as file texts: the UTF-8 check (both ways of it), the conversion of a log's
// UTF-8 into CP932 in pieces, and CP932 into UTF-8 for the export.
#include "platform/cp932_utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

// A case must keep its answer whatever ASCII stands around it, because the tests put letters
// before and after the text. `name` is only for the failure trace.
struct Check {
  const char* name;
  std::string text;
  bool utf8;
};

// The faults sit right at the limits: E0 9F BF would be U+07FF, which fits in two bytes, and F4 90
// 80 80 would be U+110000. C3 BD is half-width ﾃｽ in CP932 and ý in UTF-8, so a good answer does
// not prove which set was meant. The texts are built from C strings, so a zero byte inside one
// would end it there.
const Check kChecks[] = {
    {"empty", "", true},
    {"ASCII with controls", "a\tb\r\n\x1b[m\x1a", true},
    {"Japanese", "こんにちは、漢字とｶﾅ。", true},
    {"two-byte", "\xC2\x80\xDF\xBF", true},
    {"three-byte ends", "\xE0\xA0\x80\xEF\xBF\xBF", true},
    {"four-byte ends", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
    {"last before the surrogates", "\xED\x9F\xBF", true},
    {"first after the surrogates", "\xEE\x80\x80", true},
    {"overlong two-byte", "\xC0\x80", false},
    {"overlong two-byte C1", "\xC1\xBF", false},
    {"overlong three-byte", "\xE0\x9F\xBF", false},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
    {"lead F5", "\xF5\x80\x80\x80", false},
    {"byte FF", "a\xFF", false},
    {"stray continuation", "a\x80z", false},
    {"two-byte cut short by ASCII", "\xC3z", false},
    {"three-byte cut short by ASCII", "\xE3\x81z", false},
    {"four-byte with three bytes", "\xF0\x90\x80z", false},
    {"five continuations", "\xE3\x81\x82\x82", false},
    {"cut short at the end", "abc\xE3\x81", false},
    {"lead at the very end", "abc\xF0", false},
    // CP932 that happens to be UTF-8, and CP932 that is not.
    {"CP932 half-width kana pair", "\xC3\xBD", true},
    {"CP932 kana", sj("あいう"), false},
};

// Every case behind ASCII prefixes of many lengths, so that each falls on every place of a
// block of the wide check, and across two of them.
TEST(Utf8Check, WellFormedOrNotBothWays) {
  for (bool wide : {true, false}) {
    allow_wide_utf8_check(wide);
    for (const Check& c : kChecks) {
      for (size_t pad = 0; pad < 70; pad++) {
        SCOPED_TRACE(std::string(c.name) + (wide ? " wide" : " bytes") + " pad " +
                     std::to_string(pad));
        // With `pad % 5` at 0 the case ends the text; otherwise one to four letters follow it. A
        // character cut short is thus met both by the end and by ASCII.
        const std::string text = std::string(pad, 'x') + c.text + std::string(pad % 5, 'y');
        ASSERT_EQ(utf8_valid(text), c.utf8);
        Utf8Validator v;
        v.add(text);
        ASSERT_EQ(v.finish(), c.utf8);
      }
    }
  }
  // The switch outlasts this test, so the wide check is turned on again for those that follow.
  allow_wide_utf8_check(true);
}

// A text in pieces, cut at every place: the same answer as the whole.
TEST(Utf8Check, PiecesAnswerAsTheWhole) {
  for (const Check& c : kChecks) {
    // The first copy is followed by ASCII and the second ends the text, so an unfinished character
    // must be found in both places.
    const std::string text = "ab" + c.text + "cd" + c.text;
    const bool whole = utf8_valid(text);
    for (size_t a = 0; a <= text.size(); a++) {
      // `b` may equal `a`, and either may be at an end, so empty pieces are covered too. In the
      // Japanese case, a=3 and b=4 spread E3 81 93 over all three pieces.
      for (size_t b = a; b <= text.size(); b++) {
        SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(a) + "," +
                     std::to_string(b));
        Utf8Validator v;
        v.add(text.substr(0, a));
        v.add(text.substr(a, b - a));
        v.add(text.substr(b));
        ASSERT_EQ(v.finish(), whole);
      }
    }
  }
}

// The wide check against the byte-by-byte one on texts made mostly of characters, with every
// kind of fault sprinkled in.
TEST(Utf8Check, WideAgreesWithBytesOnRandomTexts) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(17);
  // The order counts: the draws below take indexes 0 to 6 as well formed. A new good piece belongs
  // before "\x80", and both sevens must then grow.
  const std::string pieces[] = {"a",
                                "\r\n",
                                "\xC3\xA9",
                                "\xE3\x81\x82",
                                "\xEF\xBD\xB1",
                                "\xF0\x9F\x98\x80",
                                "\xED\x9F\xBF",
                                "\x80",
                                "\xC0\xAF",
                                "\xE0\x80\xAF",
                                "\xED\xA0\x80",
                                "\xF4\x90\x80\x80",
                                "\xE3\x81",
                                "\xFF"};
  const int n = sizeof pieces / sizeof pieces[0];
  for (int round = 0; round < 20000; round++) {
    std::string text;
    const int len = static_cast<int>(rng() % 80);
    const bool faults = rng() % 2;
    for (int k = 0; k < len; k++) {
      // Mostly the first seven (all well formed); the rest only in texts with faults.
      int which = static_cast<int>(rng() % (faults ? n : 7));
      // Seven draws in eight are made again from the good pieces, which leaves about one bad piece
      // in sixteen. Faults stay sparse enough to turn up late in a text, not just near its start.
      if (faults && rng() % 8 != 0)
        which = static_cast<int>(rng() % 7);
      text += pieces[which];
    }
    // The expected answer comes from the byte check and not from `faults`, since bad pieces can
    // join into a good character: "\xE3\x81" followed by "\x80" is well formed.
    allow_wide_utf8_check(false);
    const bool bytes = utf8_valid(text);
    allow_wide_utf8_check(true);
    ASSERT_EQ(utf8_valid(text), bytes) << testing::PrintToString(text);
  }
}

std::string to_cp932(const std::string& utf8, int64_t* replaced = nullptr) {
  Utf8ToCp932 c;
  std::string out;
  // A character still incomplete here can only be judged in `finish`, so the count is read after
  // that call.
  c.add(utf8, out);
  c.finish(out);
  if (replaced)
    *replaced = c.replaced();
  return out;
}

TEST(Utf8ToCp932, Characters) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp932;
    int64_t replaced;
  };
  const std::string geta = "\x81\xAC";
  // Replacements are counted per fault, not per byte. E3 81 before "z" is one unfinished character
  // and gives one geta, while ED cannot be followed by A0, so ED, A0 and 80 give one each. The yen
  // sign and both wave dashes change their code point but count as converted.
  const Case cases[] = {
      {"ASCII and controls", "a\tb\r\n\x1a\x1b", "a\tb\r\n\x1a\x1b", 0},
      {"kana and kanji", "あア漢字", sj("あア漢字"), 0},
      {"half-width kana", "ｱﾟ", "\xB1\xDF", 0},
      {"NEC special", "①", "\x87\x40", 0},
      {"JIS wave dash is CP932's", "\xE3\x80\x9C", "\x81\x60", 0},
      {"full-width tilde", "\xEF\xBD\x9E", "\x81\x60", 0},
      {"yen sign as the backslash byte", "\xC2\xA5", "\\", 0},
      {"not in CP932", "a\xC3\xA9z", "a" + geta + "z", 1},
      {"outside the BMP", "\xF0\x9F\x98\x80!", geta + "!", 1},
      {"a byte that is no UTF-8", "a\xFFz", "a" + geta + "z", 1},
      {"a character cut short by ASCII", "\xE3\x81z", geta + "z", 1},
      {"cut short at the end", "x\xE3\x81", "x" + geta, 1},
      {"surrogate bytes", "\xED\xA0\x80", geta + geta + geta, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t replaced = 0;
    EXPECT_EQ(to_cp932(c.utf8, &replaced), c.cp932);
    EXPECT_EQ(replaced, c.replaced);
  }
}

// Pieces cut anywhere, a character's bytes in two or three of them: as the whole.
TEST(Utf8ToCp932, PiecesConvertAsTheWhole) {
  // Three replacements are due: the emoji, the unfinished E3 81 and é. あ also begins with E3 81,
  // so a piece ending after those bytes must not be judged yet.
  const std::string text = "Message  #\xE3\x81\x82\xF0\x9F\x98\x80\xE3\x81z\xC3\xA9\xEF\xBD\xB1";
  int64_t whole_replaced = 0;
  const std::string whole = to_cp932(text, &whole_replaced);
  for (size_t a = 0; a <= text.size(); a++) {
    for (size_t b = a; b <= text.size(); b++) {
      SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
      Utf8ToCp932 c;
      std::string out;
      c.add(text.substr(0, a), out);
      c.add(text.substr(a, b - a), out);
      c.add(text.substr(b), out);
      c.finish(out);
      ASSERT_EQ(out, whole);
      ASSERT_EQ(c.replaced(), whole_replaced);
    }
  }
}

// The well-formed characters of three or four bytes and the ill-formed sequences of a text, by
// the table of the Unicode standard, one sequence at a time; and whether at some point there
// were at least `from` ill-formed ones and more than one for every `per` of the wide ones.
struct Tally {
  int64_t wide = 0, bad = 0;
  bool passed = false;
};
Tally reference_tally(const std::string& text, int64_t per, int64_t from) {
  Tally t;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto bad = [&] {
    t.bad++;
    t.passed = t.passed || (t.bad >= from && t.bad * per > t.wide);
  };
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    size_t need = c < 0x80                 ? 1
                  : c >= 0xC2 && c <= 0xDF ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
    if (need == 0) {
      bad();
      i++;
      continue;
    }
    const unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    size_t k = 1;
    while (k < need && i + k < n && p[i + k] >= (k == 1 ? lo : 0x80) &&
           p[i + k] <= (k == 1 ? hi : 0xBF))
      k++;
    if (k == need)
      t.wide += need >= 3;
    else
      bad();
    i += k;
  }
  return t;
}

// The tally, given a text in pieces and by either way of the check, counts what the reference
// counts, and its ill-formed sequences are those the conversion marks. Long texts with rare
// faults go through the large stretches, short ones with many through the small.
TEST(Utf8Tally, CountsAsTheReference) {
  std::mt19937 rng(5);
  const std::string pieces[] = {"a",
                                "\r\n",
                                "\xC3\xA9",
                                "\xE3\x81\x82",
                                "\xEF\xBD\xB1",
                                "\xF0\x9F\x98\x80",
                                "\xED\x9F\xBF",
                                std::string(40, 'x'),
                                "\x80",
                                "\xC0\xAF",
                                "\xE0\x80\xAF",
                                "\xED\xA0\x80",
                                "\xF4\x90\x80\x80",
                                "\xE3\x81",
                                "\xFF"};
  const int n = sizeof pieces / sizeof pieces[0];
  for (int round = 0; round < 3000; round++) {
    std::string text;
    const bool long_text = round % 10 == 0;
    const int len = static_cast<int>(rng() % (long_text ? 20000 : 80));
    const unsigned fault_in = long_text ? 3000 : 1 + rng() % 4;
    for (int k = 0; k < len; k++)
      text += pieces[rng() % fault_in == 0 ? 8 + rng() % (n - 8) : rng() % 8];
    const int64_t per = 1 + rng() % 20, from = rng() % 6;
    const Tally want = reference_tally(text, per, from);
    Utf8ToCp932 conv;
    std::string out;
    conv.add(text, out);
    conv.finish(out);
    ASSERT_EQ(conv.bad(), want.bad) << testing::PrintToString(text);
    const size_t a = text.empty() ? 0 : rng() % text.size();
    const size_t b = a + (text.size() == a ? 0 : rng() % (text.size() - a));
    for (bool wide : {true, false}) {
      allow_wide_utf8_check(wide);
      Utf8Tally t(per, from);
      const bool going = t.add(text.substr(0, a)) && t.add(text.substr(a, b - a)) &&
                         t.add(text.substr(b)) && t.finish();
      allow_wide_utf8_check(true);
      ASSERT_EQ(going, !want.passed) << testing::PrintToString(text) << " " << per << " " << from;
      if (!want.passed) {
        ASSERT_EQ(t.wide(), want.wide) << testing::PrintToString(text) << " cut " << a << "," << b;
        ASSERT_EQ(t.bad(), want.bad) << testing::PrintToString(text) << " cut " << a << "," << b;
      }
    }
  }
}

TEST(Cp932ToUtf8, Characters) {
  struct Case {
    const char* name;
    std::string cp932;
    std::string utf8;
    int64_t replaced;
  };
  // 85 40 is replaced as one pair, although 40 alone would be "@". After 88, CR cannot be a second
  // byte, so only the lead is replaced and the line end survives.
  const Case cases[] = {
      {"ASCII", "From x\r\n", "From x\r\n", 0},
      {"kanji and kana", sj("漢字とｶﾅ"), "漢字とｶﾅ", 0},
      {"NEC and IBM extensions", "\x87\x40\xFB\xFC", "①髙", 0},
      {"unassigned pair", "x\x85\x40y", "x\xEF\xBF\xBDy", 1},
      {"unused single bytes", "\x80\xA0\xFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
      {"lead byte before a line end", "a\x88\r\n", "a\xEF\xBF\xBD\r\n", 1},
      {"lead byte at the end", "a\x88", "a\xEF\xBF\xBD", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t replaced = 0;
    EXPECT_EQ(cp932_to_utf8(c.cp932, &replaced), c.utf8);
    EXPECT_EQ(replaced, c.replaced);
  }
}

// Every CP932 character comes back from UTF-8 as one with the same code point (the NEC and IBM
// duplicates come back as one of their forms).
TEST(Cp932ToUtf8, EveryCharacterComesBack) {
  int pairs = 0;
  for (int l = 0x81; l <= 0xFC; l++) {
    for (int t = 0x40; t <= 0xFC; t++) {
      // The ranges also take in pairs that are no character; those give a negative code and are
      // skipped.
      const int32_t code = cp932_code(static_cast<uint8_t>(l), t);
      if (code < 0)
        continue;
      pairs++;
      const std::string c{static_cast<char>(l), static_cast<char>(t)};
      int64_t lost = 0;
      const std::string back = to_cp932(cp932_to_utf8(c), &lost);
      ASSERT_EQ(lost, 0) << l << " " << t;
      ASSERT_EQ(back.size(), 2u);
      // Codes are compared, not bytes: 81 E0 and 87 90 are both ≒, and only one of them can come
      // back.
      ASSERT_EQ(cp932_code(static_cast<uint8_t>(back[0]), static_cast<uint8_t>(back[1])), code);
    }
  }
  // Without this the test would pass with nothing checked if `cp932_code` refused every pair.
  EXPECT_GT(pairs, 7000);
}

TEST(Cp932Check, TextInPieces) {
  // B1 is a whole character by itself, while 漢 is the pair 8A BF. The cut before the last byte
  // leaves 8A waiting for the second piece.
  const std::string good = sj("書き込み :") + "abc\xB1" + sj("漢");
  for (size_t a = 0; a <= good.size(); a++) {
    Cp932Validator v;
    v.add(good.substr(0, a));
    v.add(good.substr(a));
    EXPECT_TRUE(v.finish()) << a;
  }
  struct Case {
    const char* name;
    std::string text;
  };
  // The katakana are nine bytes; read in pairs from E3 83, they leave 88 at the end as a lead with
  // nothing after it.
  const Case bad[] = {
      {"lead byte at the end", "abc\x88"},
      {"lead before a line end", "\x88\r\n"},
      {"unassigned pair", "\x85\x40"},
      {"unused byte", "a\xA0"},
      {"UTF-8 katakana", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},  // テスト
  };
  for (const Case& c : bad) {
    Cp932Validator v;
    v.add(c.text);
    EXPECT_FALSE(v.finish()) << c.name;
  }
}

TEST(FirstNonAscii, Offsets) {
  EXPECT_EQ(first_non_ascii("", 0), 0u);
  for (size_t at = 0; at < 40; at++) {
    std::string s(40, 'a');
    // With no such byte the answer is the length, which is also why empty input gives 0.
    EXPECT_EQ(first_non_ascii(s.data(), s.size()), 40u);
    // 0x80 is the lowest value outside ASCII, so a check that is off by one at the limit would
    // miss it.
    s[at] = '\x80';
    EXPECT_EQ(first_non_ascii(s.data(), s.size()), at);
  }
}

}  // namespace
