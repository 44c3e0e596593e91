// Byte-string helpers. They work on bytes and know nothing of double-width characters.
#pragma once

#include <string_view>

namespace pamu {

// Puts into str the bytes of str2 from position s up to, not including, position e (positions
// count from 1) and terminates it. At most e - s bytes; a range past the end of str2 gives the
// rest of it. str2 is taken through a 256-byte work area: only its first 255 bytes are seen.
void spstrwcpy(char* str, const char* str2, int s, int e);

// True when the first prefix.size() bytes of `s` equal `prefix`, ignoring the case of ASCII
// letters (an empty prefix begins every text).
bool begins_nocase(std::string_view s, std::string_view prefix);

}  // namespace pamu
