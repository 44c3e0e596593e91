// Shift-JIS (CP932) bytes: a byte from 0x81 to 0x9F or 0xE0 to 0xFC starts a double-width
// character of two bytes; every other byte is a character of its own.
#pragma once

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

// The lead bytes counted from 0 (0x81 is 0, 0xE0 is 31), for tables of the double-width
// characters.
inline constexpr int kSjisLeads = 60;
inline constexpr int sjis_lead_index(uint8_t lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

}  // namespace pamu
