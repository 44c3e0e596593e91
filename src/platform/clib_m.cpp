#include "platform/clib_m.h"

namespace pamu {

void spstrwcpy(char* str, const char* str2, int s, int e) {
  // The work area lets str and str2 overlap; a longer str2 is cut to what the area holds.
  char work[256];
  int len = 0;
  while (len < 255 && str2[len]) {
    work[len] = str2[len];
    len++;
  }
  work[len] = 0;
  int n = 0;
  for (int pos = s < 1 ? 1 : s; pos < e && pos <= len; pos++)
    str[n++] = work[pos - 1];
  str[n] = 0;
}

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace

bool begins_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size())
    return false;
  for (size_t k = 0; k < prefix.size(); k++)
    if (upper(s[k]) != upper(prefix[k]))
      return false;
  return true;
}

}  // namespace pamu
