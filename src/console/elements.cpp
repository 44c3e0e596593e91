#include "console/elements.h"

#include <string_view>

#include "console/console.h"
#include "console/input.h"
#include "messages.h"
#include "session/state.h"

namespace pamu {

namespace {

// Both templates are exactly 80 columns wide once the version is filled in; without the clock
// the filler is four "‥".
constexpr const char* kBarClock = msg::BAR_CLOCK;
constexpr const char* kBarNoClock = msg::BAR_NO_CLOCK;

}  // namespace

int bar_colour() {
  return color[(tcol >= 1 && tcol <= 7 ? tcol : 7) - 1];
}

int mark_colour() {
  return color[(mcol >= 1 && mcol <= 7 ? mcol : 7) - 1];
}

void menu(const char* str) {
  std_printf(clockflg == 1 ? kBarClock : kBarNoClock, bar_colour(), kVersion);
  locate(0, 35);
  // Blanks at the end of the name would not show: the title screen's 13 blanks are no cut name.
  std::string_view name(str);
  while (!name.empty() && name.back() == ' ')
    name.remove_suffix(1);
  show_name_field(name, 12);
  std_out("\x1b[m");
  if (quick_e == 1) {
    locate(0, 78);
    std_printf("\x1b[7;%dmQ\x1b[m", mark_colour());
  }
  if (mouseflg == 1) {
    locate(0, 79);
    std_printf("\x1b[7;%dmM\x1b[m", mark_colour());
  }
  if (print.prt_flg == 1) {
    locate(0, 80);
    std_printf("\x1b[7;%dmP\x1b[m", mark_colour());
  }
}

void bar_size(long long lines, long long bytes) {
  locate(1, 50);
  std_printf("\x1b[7;%dm%sL ,%s\x1b[m", bar_colour(), fit_number(lines, 3).c_str(),
             fit_number(bytes, 6).c_str());
}

void bar_counter(long long shown, long long total) {
  locate(1, 65);
  std_printf("\x1b[7;%dm%s/%s\x1b[m", bar_colour(), fit_number(shown, 5).c_str(),
             fit_number(total, 5).c_str());
}

void disp(int c) {
  text_out(buff[c]);
}

void disp2(int c) {
  text_out(buff[c]);
}

void pr() {
  for (int r = 2; r <= exline + 24; r++) {
    locate(r, 0);
    // Only lines of the shown message: rows past its end would show an earlier message's lines.
    int line = top + r - 2;
    if (r >= 26 && btm >= 24 && line < btm && line < kBuffRows)
      disp2(line);
  }
  locate(exline + 24, 0);
}

void put_window(int x, int y, const char* str) {
  locate(y, x);
  direct_out("+------------------+");
  locate(y + 1, x);
  direct_printf("| %s |", str);
  locate(y + 2, x);
  direct_out("|                  |");
  locate(y + 3, x);
  direct_out("+------------------+");
}

void prompt_area(const char* banner) {
  t_vram(1);
  locate(2, 0);
  std_out("\x1b[0J");
  locate(2, 0);
  std_out(banner);
}

void restore_screen() {
  pr();
  t_vram(0);
}

void notice_start() {
  locate(2, 0);
  std_out("\x1b[0J");
}

void notice_end() {
  rgetch();
  restore_screen();
}

}  // namespace pamu
