// The user's character set (from LC_CTYPE: UTF-8 unless the locale names EUC-JP, Shift_JIS or
// CP932) and the conversions to and from CP932, the reader's own character set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pamu {

enum class UserCharset { Utf8, EucJp, Cp932 };

// Decided once from the locale.
UserCharset user_charset();
// For tests: overrides the locale's choice.
void set_user_charset(UserCharset cs);

// Bytes of the character that `lead` begins in `cs`, as the lead byte announces them (1 for a
// byte that begins no longer character).
size_t lead_length(UserCharset cs, unsigned char lead);

// CP932 text to the user's character set. Bytes CP932 cannot map become "?" (single) or
// the geta mark (pairs), so nothing shifts.
std::string to_user(std::string_view cp932);
// The same written at `out`, which has room for to_user_room(cp932.size()) bytes; returns the end
// of what it wrote.
char* to_user(std::string_view cp932, char* out);
constexpr size_t to_user_room(size_t n) {
  return 4 * n + 16;
}
// User text to CP932. `lost` is set to true when a character had no CP932 form (dropped).
std::string from_user(std::string_view text, bool* lost = nullptr);
// Text in `cs` to CP932. A character without a CP932 form is dropped, or stands as
// `replacement` when that is not 0; `lost` is set to true either way.
std::string to_cp932(std::string_view text,
                     UserCharset cs,
                     bool* lost = nullptr,
                     char replacement = 0);

// True when every byte of `text` belongs to a character that CP932 has: no lead byte without
// its second byte, no byte CP932 leaves unused, no pair it does not map.
bool is_cp932_text(std::string_view text);

// One CP932 character in the user's character set, from a table built on first use.
struct UserChar {
  char bytes[4];
  uint8_t len;    // 0: the user's set (or CP932 itself) has no such character
  char32_t code;  // its Unicode code point (0 when unmapped)
};
// The character `lead` alone (trail < 0) or the pair (lead, trail).
const UserChar& user_char(uint8_t lead, int trail = -1);

}  // namespace pamu
