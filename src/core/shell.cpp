#include "core/shell.h"

#include <cstdlib>

#include "platform/charset.h"
#include "platform/screen.h"

namespace pamu {

namespace {

// Longest shell name the help row shows, in columns.
constexpr size_t kShownName = 24;

}  // namespace

std::string shell_program() {
  const char* sh = std::getenv("SHELL");
  return sh && *sh ? std::string(sh) : std::string("/bin/sh");
}

std::string shell_display_name() {
  std::string prog = shell_program();
  size_t slash = prog.rfind('/');
  std::string base = slash == std::string::npos ? prog : prog.substr(slash + 1);
  std::string shown = to_cp932(base, user_charset(), nullptr, '?');
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  if (shown.size() > kShownName) {
    size_t k = 0;
    while (k < shown.size()) {
      size_t w = sjis_lead(static_cast<unsigned char>(shown[k])) ? 2 : 1;
      if (k + w > kShownName)
        break;
      k += w;
    }
    shown.resize(k);
  }
  return shown;
}

}  // namespace pamu
