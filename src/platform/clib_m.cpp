#include "platform/clib_m.h"

namespace pamu {

int spstrlen(const char* str) {
  int n = 0;
  while (str[n])
    n++;
  return n;
}

void spstrcpy(char* str, const char* str2) {
  while ((*str++ = *str2++)) {
  }
}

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

}  // namespace pamu
