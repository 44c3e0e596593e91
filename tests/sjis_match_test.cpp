// The CP932 matcher: matches start only where characters start (as the screen reads them, a
// lead byte standing alone before a byte that cannot be a trail), letters fold only where they
// are characters of their own, at every width of the scan.
#include "platform/sjis_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sjis_reference.h"
#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

const SjisScanWidth kWidths[] = {SjisScanWidth::Bytes, SjisScanWidth::Sse2, SjisScanWidth::Avx2};

struct WidthGuard {
  ~WidthGuard() { limit_sjis_scan_width(SjisScanWidth::Avx2); }
};

std::vector<size_t> offsets(const SjisPattern& pat, std::string_view line) {
  std::vector<size_t> out;
  for (const SjisMatch& m : sjis_find_all(pat, line)) {
    EXPECT_EQ(m.length, pat.size());
    out.push_back(m.offset);
  }
  return out;
}

TEST(SjisMatch, Table) {
  struct Case {
    const char* name;
    std::string line;
    std::string needle;
    std::vector<size_t> want;
  };
  const Case cases[] = {
      // "ｃA": the trail byte of ｃ (0x83) and the letter A make the bytes of "ア".
      {"across trail and lead",
       "\x82\x83"
       "A",
       sj("ア"),
       {}},
      {"whole character after it", "\x82\x83\x83\x41", sj("ア"), {2}},
      {"letters in either case", "Hello hello HELLO", "hELLo", {0, 6, 12}},
      {"a letter never matches a trail byte", sj("ア"), "a", {}},
      {"nor in its own case", sj("ア"), "A", {}},
      {"a trail byte is not folded", "\x83\x61", sj("ア"), {}},
      {"letters folded next to kanji", sj("検索Word"), sj("索w"), {2}},
      {"at the line start and end", sj("あいう"), sj("あ"), {0}},
      {"at the line end", sj("あいう"), sj("う"), {4}},
      {"the whole line", sj("あいう"), sj("あいう"), {0}},
      {"needle longer than the line", sj("あい"), sj("あいう"), {}},
      {"half-width katakana are single bytes", sj("ｱｲｱ"), sj("ｱ"), {0, 2}},
      {"a half-width kana byte as a trail", sj("こ"), "\xB1", {}},
      {"after half-width kana", sj("ｱア"), sj("ア"), {1}},
      {"needle ending in a double-width character", sj("xAア"), sj("aア"), {1}},
      {"overlapping matches", sj("あああ"), sj("ああ"), {0, 2}},
      // 0x81 0x81 is one character; then 0x81 0x41 ("、"-like pair) or a lone letter.
      {"odd run of lead bytes", "\x81\x81\x81\x41", "\x81\x41", {2}},
      {"even run of lead bytes", "\x81\x81\x41", "\x81\x41", {}},
      {"letter after an even run", "\x81\x81\x41", "a", {2}},
      {"a lone lead byte at the line end", "ab\x82", "b", {1}},
      // A lead byte before a byte that cannot be a trail stands alone (the screen's "?"), and
      // that byte starts the next character.
      {"a digit after a lone lead byte",
       "\x82"
       "12:00",
       "12",
       {1}},
      {"a blank after a lone lead byte", "x\x82 end", " end", {2}},
      {"DEL after a lone lead byte", "\x82\x7F", "\x7F", {1}},
      {"a byte past the trail range after a lone lead byte", "\x82\xFD", "\xFD", {1}},
      {"a digit after an odd run of lead bytes",
       "\x81\x81\x81"
       "1",
       "1",
       {3}},
      {"the pair before the lone lead byte",
       "\x81\x81\x81"
       "1",
       "\x81\x81",
       {0}},
      {"a lone lead byte in the text looked for",
       "a\x82"
       "1\x82"
       "1",
       "\x82"
       "1",
       {1, 3}},
      {"empty needle", "abc", "", {}},
  };
  WidthGuard guard;
  for (SjisScanWidth w : kWidths) {
    const SjisScanWidth taken = limit_sjis_scan_width(w);
    if (taken != w)
      continue;
    for (const Case& c : cases) {
      // Plain, and inside padding that makes the line long enough for the wide loops.
      for (size_t pre : {0, 1, 67, 130}) {
        for (size_t post : {0, 70}) {
          SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(static_cast<int>(w)) +
                       " pad " + std::to_string(pre) + "/" + std::to_string(post));
          const std::string line = std::string(pre, '.') + c.line + std::string(post, '.');
          std::vector<size_t> want;
          for (size_t o : c.want)
            want.push_back(o + pre);
          EXPECT_EQ(offsets(SjisPattern(c.needle), line), want);
        }
      }
    }
  }
}

TEST(SjisMatch, PatternDropsALoneLeadByteAtItsEnd) {
  EXPECT_EQ(SjisPattern("A\x82").text(), "A");
  EXPECT_TRUE(SjisPattern("\x82").empty());
  EXPECT_EQ(SjisPattern(sj("アA")).text(), sj("アA"));
}

TEST(SjisMatch, FindHonoursItsRange) {
  const std::string line = sj("ああ") + std::string(100, '.') + sj("ああ");
  const SjisPattern pat(sj("あ"));
  SjisScan st;
  // From inside the first character: the next start of one.
  EXPECT_EQ(sjis_find(pat, line.data(), 1, line.size(), line.size(), st), 2u);
  SjisScan st2;
  EXPECT_EQ(sjis_find(pat, line.data(), 3, 104, line.size(), st2), kNoMatch);
  SjisScan st3;
  EXPECT_EQ(sjis_find(pat, line.data(), 3, 105, line.size(), st3), 104u);
  // The whole text must stand before `readable`.
  SjisScan st4;
  EXPECT_EQ(sjis_find(pat, line.data(), 104, 105, 105, st4), kNoMatch);
}

// A buffer that starts in the middle of a character: its first byte is a trail byte.
TEST(SjisMatch, BufferStartingInsideACharacter) {
  // The rest of "\x82\x83" "A" "\x83\x41" (ｃ, A, ア) after its first byte.
  const std::string rest = "\x83\x41\x83\x41";
  const SjisPattern pat(sj("ア"));
  SjisScan st;
  st.start_boundary = false;
  EXPECT_EQ(sjis_find(pat, rest.data(), 0, rest.size(), rest.size(), st), 2u);
  SjisScan plain;
  EXPECT_EQ(sjis_find(pat, rest.data(), 0, rest.size(), rest.size(), plain), 0u);
}

TEST(SjisMatch, AgreesWithTheReferenceOnNoise) {
  WidthGuard guard;
  for (SjisScanWidth w : kWidths) {
    if (limit_sjis_scan_width(w) != w)
      continue;
    test::SjisNoise noise;
    for (int k = 0; k < 400; k++) {
      const std::string text = noise.text(noise.rng() % 300);
      const std::string needle = noise.needle();
      SCOPED_TRACE(k);
      EXPECT_EQ(offsets(SjisPattern(needle), text), test::reference_matches(text, needle));
    }
  }
}

}  // namespace
