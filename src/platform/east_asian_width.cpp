/*
 * Searches a short ascending table of closed ranges from the start; a character in none of them,
 * such as ASCII or halfwidth katakana (from 0xFF61), gives false.
 */
#include "platform/east_asian_width.h"

namespace pamu {

bool east_asian_wide(char32_t c) {
  static constexpr struct {
    char32_t lo, hi;
  } kWide[] = {
      {0x1100, 0x115F}, {0x2329, 0x232A}, {0x2E80, 0x303E}, {0x3041, 0x33FF},   {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
  };
  for (const auto& r : kWide) {
    if (c >= r.lo && c <= r.hi)
      return true;
  }
  return false;
}

}  // namespace pamu
