/*
 * Keeps one screen model and the interpreter that writes to it, and gives the other screens their
 * ways of putting bytes there. Output goes through the interpreter into the cells of the model,
 * and console_flush then hands the model to the display, if one is set. Names and numbers are
 * converted or fitted to a column width before they are written. The model and interpreter are
 * built on first use with 25 rows unless console_init has run.
 */
#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "console/input.h"
#include "messages.h"
#include "platform/charset.h"
#include "platform/display.h"
#include "platform/interp.h"
#include "session/state.h"

namespace pamu {

namespace {

std::unique_ptr<Screen> g_screen;
std::unique_ptr<ConsoleInterp> g_interp;
Display* g_display = nullptr;
int g_terminal_rows = 25;
std::chrono::steady_clock::time_point g_last_flush;

// Formats into a stack buffer first and uses the heap only when the result does not fit. The first
// vsnprintf uses up ap, so the second pass needs the copy. A formatting error gives an empty
// string.
std::string vformat(const char* fmt, va_list ap) {
  char small[512];
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  std::string out;
  if (n < 0) {
    va_end(ap2);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, n);
  } else {
    // The extra byte holds the terminating NUL that vsnprintf writes; the second resize drops it
    // again.
    out.resize(n + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(n);
  }
  va_end(ap2);
  return out;
}

}  // namespace

void console_init(int rows) {
  g_screen = std::make_unique<Screen>(rows);
  g_interp = std::make_unique<ConsoleInterp>(*g_screen);
  // This replaces an earlier console_set_terminal_rows, so that call has to come after the screen
  // is built.
  g_terminal_rows = rows;
}

Screen& screen() {
  if (!g_screen)
    console_init(25);
  return *g_screen;
}

static ConsoleInterp& interp() {
  if (!g_interp)
    console_init(25);
  return *g_interp;
}

void std_out(std::string_view bytes) {
  interp().write(bytes);
}

void std_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  interp().write(s);
}

void direct_out(std::string_view bytes) {
  interp().write_direct(bytes);
}

void direct_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  interp().write_direct(s);
}

void text_out(std::string_view cp932) {
  interp().write_text(cp932);
}

void shown_out(const ShownText& t) {
  interp().write_shown(t);
}

std::string name_text(std::string_view fs_name) {
  return to_cp932(fs_name, user_charset(), nullptr, '?');
}

void show_name(std::string_view fs_name) {
  text_out(name_text(fs_name));
}

void show_name_field(std::string_view fs_name, int cols) {
  text_out(fit_field(name_text(fs_name), cols));
}

void std_out_with_name(const char* fmt, std::string_view fs_name) {
  // The format is split by hand, not passed to printf, so a "%%" in it would be shown as two
  // signs.
  std::string_view f(fmt);
  size_t at = f.find("%s");
  if (at == std::string_view::npos) {
    std_out(f);
    return;
  }
  std_out(f.substr(0, at));
  show_name(fs_name);
  std_out(f.substr(at + 2));
}

std::string fit_columns(std::string_view cp932, int cols) {
  // In CP932 a character takes as many columns as it has bytes.
  if (static_cast<int>(cp932.size()) <= cols)
    return std::string(cp932);
  std::string_view mark(msg::CUT_MARK);
  int room = cols - static_cast<int>(mark.size());
  // A field narrower than the mark gets cut text without a mark.
  if (room < 0) {
    room = cols;
    mark = {};
  }
  size_t k = 0;
  while (k < cp932.size()) {
    // A lead byte at the very end of the text has no partner and counts as one column. With room 5
    // and two-byte characters the loop stops at 4, and fit_field pads the missing column.
    size_t w = sjis_lead(static_cast<uint8_t>(cp932[k])) && k + 1 < cp932.size() ? 2 : 1;
    if (static_cast<int>(k + w) > room)
      break;
    k += w;
  }
  std::string out(cp932.substr(0, k));
  out += mark;
  return out;
}

std::string fit_field(std::string_view cp932, int cols) {
  std::string t = fit_columns(cp932, cols);
  if (static_cast<int>(t.size()) < cols)
    t.append(static_cast<size_t>(cols) - t.size(), ' ');
  return t;
}

std::string fit_number(long long value, int width) {
  auto padded = [width](std::string s) {
    if (static_cast<int>(s.size()) < width)
      s.insert(0, width - s.size(), ' ');
    return s;
  };
  std::string plain = std::to_string(value);
  if (static_cast<int>(plain.size()) <= width)
    return padded(plain);
  // For 1234567 in three columns, "1234k" is too wide and "1M" fits, giving " 1M".
  long long unit = 1;
  for (char mark : {'k', 'M', 'G', 'T'}) {
    unit *= 1000;
    std::string s = std::to_string(value / unit) + mark;
    if (static_cast<int>(s.size()) <= width)
      return padded(s);
  }
  return std::string(width > 0 ? width : 0, '*');
}

void locate(int row, int col) {
  std_printf("\x1b[%d;%dH", row, col);
}

void t_vram(int mode) {
  Screen& s = screen();
  // v1 holds the characters and v2 the attributes, kCols cells to a row; the cursor is neither
  // saved nor put back.
  int rows = std::min(25, s.rows());
  if (mode == 1) {
    for (int r = 0; r < rows; r++) {
      std::memcpy(v1 + r * kCols, s.chars(r), kCols);
      std::copy_n(s.attrs(r), kCols, v2 + r * kCols);
    }
  } else {
    for (int r = 0; r < rows; r++) {
      std::memcpy(s.chars(r), v1 + r * kCols, kCols);
      std::copy_n(v2 + r * kCols, kCols, s.attrs(r));
    }
  }
}

void console_set_terminal_rows(int rows) {
  g_terminal_rows = rows;
}

int check30() {
  return g_terminal_rows > 25 ? g_terminal_rows - 25 : 0;
}

void kcls() {
  input_drain();
}

void console_set_display(Display* d) {
  g_display = d;
}
Display* console_display() {
  return g_display;
}

void console_flush() {
  if (!g_display)
    return;
  g_display->present(screen());
  g_last_flush = std::chrono::steady_clock::now();
}

void console_flush_throttled() {
  if (!g_display)
    return;
  auto now = std::chrono::steady_clock::now();
  // A skipped call is not made up later, so long work needs a plain console_flush at its end to
  // show the last state.
  if (now - g_last_flush < std::chrono::milliseconds(40))
    return;
  console_flush();
}

}  // namespace pamu
