// Test support: a plain reference for the CP932 matcher. Characters are parsed from the start
// of the text as the screen shows them (a lead byte takes the next byte only when that can be
// a trail byte) and the text is compared at each character start, letter by letter.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pamu::test {

inline bool ref_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline bool ref_trail(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}
// The bytes of the character at s[p].
inline size_t ref_char_len(std::string_view s, size_t p) {
  return ref_lead(static_cast<unsigned char>(s[p])) && p + 1 < s.size() &&
                 ref_trail(static_cast<unsigned char>(s[p + 1]))
             ? 2
             : 1;
}

// The offsets in `text` where `needle` (whole characters, no line end) matches.
inline std::vector<size_t> reference_matches(std::string_view text, std::string_view needle) {
  // Which bytes of the needle are characters of their own.
  std::vector<bool> single(needle.size(), false);
  for (size_t j = 0; j < needle.size(); j += ref_char_len(needle, j))
    single[j] = ref_char_len(needle, j) == 1;
  std::vector<size_t> out;
  if (needle.empty())
    return out;
  size_t p = 0;
  while (p < text.size()) {
    bool same = p + needle.size() <= text.size();
    for (size_t j = 0; same && j < needle.size(); j++) {
      const unsigned char h = static_cast<unsigned char>(text[p + j]);
      const unsigned char n = static_cast<unsigned char>(needle[j]);
      same = single[j] && std::isalpha(n) ? std::tolower(h) == std::tolower(n) : h == n;
    }
    if (same)
      out.push_back(p);
    p += ref_char_len(text, p);
  }
  return out;
}

// Random text of a few bytes that make the boundary cases likely: lead bytes in runs, bytes that
// are both a trail and a character of their own (A, a, 0xA0, 0xB1), bytes that cannot be a trail
// and so leave a lead byte before them alone (a digit, DEL, 0xFD, a blank), line ends.
struct SjisNoise {
  std::mt19937 rng{12345};
  static constexpr unsigned char kBytes[] = {0x82, 0x82, 0x83, 0x81, 0xE0, 0x41, 0x61, 0xA0,
                                             0xB1, 0x40, '1',  0x7F, 0xFD, ' ',  '\r', '\n'};
  unsigned char byte() { return kBytes[rng() % sizeof kBytes]; }
  std::string text(size_t n) {
    std::string s;
    for (size_t k = 0; k < n; k++)
      s += static_cast<char>(byte());
    return s;
  }
  // Whole characters, no CR or line end.
  std::string needle() {
    std::string s;
    const int chars = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < chars; k++) {
      unsigned char c = byte();
      while (c == '\r' || c == '\n')
        c = byte();
      s += static_cast<char>(c);
      if (ref_lead(c)) {
        unsigned char t = byte();
        while (!ref_trail(t))
          t = byte();
        s += static_cast<char>(t);
      }
    }
    return s;
  }
};

}  // namespace pamu::test
