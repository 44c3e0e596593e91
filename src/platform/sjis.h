// Shift-JIS (CP932) bytes: a byte from 0x81 to 0x9F or 0xE0 to 0xFC followed by a trail byte
// starts a double-width character of two bytes; every other byte is a character of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pamu {

// True for a byte that starts a double-width character.
inline constexpr bool sjis_lead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// True for a byte that may follow a lead byte.
inline constexpr bool sjis_trail(uint8_t b) {
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// The bytes of the character that starts at p, of the n bytes there (n >= 1): 2 for a lead
// byte followed by a trail byte, else 1. A lead byte that no trail byte follows (a digit, a
// blank, a line end, or nothing) is a character of its own, drawn as "?", and the byte after it
// starts the next character. The screen, the escape interpreter and the search all read
// characters by this one rule, so that the search finds what the screen shows.
inline constexpr int sjis_char_len(const uint8_t* p, size_t n) {
  return sjis_lead(p[0]) && n > 1 && sjis_trail(p[1]) ? 2 : 1;
}

// The lead bytes counted from 0 (0x81 is 0, 0xE0 is 31), for tables of the double-width
// characters.
inline constexpr int kSjisLeads = 60;
inline constexpr int sjis_lead_index(uint8_t lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

// For a table of the characters, with a place `single[byte]` for each single byte and
// `pair[sjis_lead_index(lead)][trail]` for each double-width character: calls
// f(place, bytes, length) for every single byte from `first_single` on that is no lead byte,
// then for every pair of a lead byte and a trail byte.
template <typename Table, typename F>
void for_each_sjis_form(Table& t, int first_single, F&& f) {
  for (int b = first_single; b < 256; b++) {
    if (sjis_lead(static_cast<uint8_t>(b)))
      continue;
    const char in[1] = {static_cast<char>(b)};
    f(t.single[b], in, 1);
  }
  for (int l = 0; l < 256; l++) {
    if (!sjis_lead(static_cast<uint8_t>(l)))
      continue;
    for (int r = 0; r < 256; r++) {
      if (!sjis_trail(static_cast<uint8_t>(r)))
        continue;
      const char in[2] = {static_cast<char>(l), static_cast<char>(r)};
      f(t.pair[sjis_lead_index(static_cast<uint8_t>(l))][r], in, 2);
    }
  }
}

}  // namespace pamu
