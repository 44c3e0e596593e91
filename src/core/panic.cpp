#include "core/panic.h"

#include "config/cfgread.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "messages.h"
#include "platform/charset.h"
#include "session/state.h"
#include "session/userfile.h"

namespace pamu {

namespace {

constexpr const char* kPanicName = "pamu.pnc";

}  // namespace

std::string find_panic_file() {
  return find_on_path(kPanicName);
}

std::string panic_text(std::string_view bytes) {
  if (size_t z = bytes.find('\x1a'); z != std::string_view::npos)
    bytes = bytes.substr(0, z);
  std::string text =
      cfg_is_utf8(bytes) ? to_cp932(bytes, UserCharset::Utf8, nullptr, '?') : std::string(bytes);
  std::string out;
  out.reserve(text.size());
  int col = 0;
  for (size_t k = 0; k < text.size(); k++) {
    char c = text[k];
    if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')
      continue;
    if (c == '\n') {
      out += '\n';
      col = 0;
      continue;
    }
    if (c == '\t') {
      do {
        out += ' ';
        col++;
      } while (col % 8 != 0 && col < kCols);
    } else {
      out += c;
      col++;
    }
    if (col >= kCols)
      col = 0;
  }
  return out;
}

void panic_screen() {
  t_vram(1);
  std_out("\x1b[2J");
  kcls();
  // GRAPHICS switched the graphics plane off here; a terminal has none.
  std::string path = find_panic_file();
  std::string bytes;
  if (!path.empty() && read_regular_file(path, bytes)) {
    // Each line is shown as text (its control bytes as placeholders); the line ends go
    // through the console, which scrolls when the file is longer than the screen.
    std::string shown = panic_text(bytes);
    std::string_view text = shown;
    while (!text.empty()) {
      size_t nl = text.find('\n');
      text_out(text.substr(0, nl));
      if (nl == std::string_view::npos)
        break;
      std_out("\n");
      text.remove_prefix(nl + 1);
    }
    locate(exline + 24, 5);
    std_out(msg::PANIC_BAR);
    locate(10, 27);
    std_out("\x1b[>5l");
  } else {
    std_out(msg::PANIC_NOT_FOUND);
  }
  // The clock of the status bar would be drawn into the user's text on row 1, giving the
  // screen away: this wait leaves it alone.
  rgetch(false);
  locate(2, 0);
  std_out("\x1b[0J");
  std_out("\x1b[>5h");
  restore_screen();
}

}  // namespace pamu
