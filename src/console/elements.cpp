#include "console/elements.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/input.h"
#include "messages.h"
#include "platform/sgr.h"
#include "session/state.h"

namespace pamu {

namespace {

// Both templates are exactly 80 columns wide once the version is filled in; without the clock
// the filler is four "‥".
constexpr const char* kBarClock = msg::BAR_CLOCK;
constexpr const char* kBarNoClock = msg::BAR_NO_CLOCK;

// The clock's field: columns 23 to 32 of the bar.
constexpr int kNoticeCol = 23;
constexpr int kNoticeCols = 10;

// White reverse video, as "\e[47m" gives it.
constexpr Attr kMarkAttr = kAttrReverse | 7;

std::vector<RowMark> g_marks;  // by row, then by byte
bool g_notice = false;

bool by_row(const RowMark& a, const RowMark& b) {
  return a.row < b.row;
}

// A row of buff that holds this many bytes is cut from a longer line, which goes on in the next
// row (the first header line has only its first row).
constexpr size_t kFullRow = 79;
static_assert(kFullRow < kBuffCols);

// Where the reading of the log's sequences stands at the start of row c of buff: fresh where a
// line starts, else in the middle of a sequence the rows before it of the same line leave it.
SgrState row_start_state(int c) {
  int first = c;
  while (first > 2 && strnlen(buff[first - 1], kBuffCols) == kFullRow)
    first--;
  SgrState st;
  ShownText scratch;
  for (int r = first; r < c; r++) {
    scratch.clear();
    shown_text(std::string_view(buff[r], strnlen(buff[r], kBuffCols)), st, scratch);
  }
  // The attributes end with each row, as everything drawn on a row of the screen does; a
  // sequence cut by the row's end is still read to its end, so that none of it shows.
  st.attr = 0;
  return st;
}

// buff[c] at the cursor, with its marks. With LOG_COLOUR the log's sequences are read: the row
// shows its text in the colours they ask for, and the cells its bytes would fill past that
// text are blank, so that a coloured row takes the room it always took, only shorter.
void draw_buff_row(int c) {
  Screen& s = screen();
  const int row = s.row, col = s.col;
  const auto range = std::equal_range(g_marks.begin(), g_marks.end(), RowMark{c, 0, 0}, by_row);
  const auto from = range.first, to = range.second;
  Attr* attrs = s.attrs(row);
  if (log_col != 1) {
    text_out(buff[c]);
    for (auto m = from; m != to; ++m)
      for (int k = col + m->col; k < col + m->col + m->len && k < kCols; k++)
        attrs[k] = kMarkAttr;
    return;
  }
  const std::string_view bytes(buff[c], strnlen(buff[c], kBuffCols));
  SgrState st = row_start_state(c);
  ShownText shown;
  shown_text(bytes, st, shown);
  shown_out(shown);
  if (shown.size() < bytes.size())
    text_out(std::string(bytes.size() - shown.size(), ' '));
  // A shown byte is marked when its byte of the row is.
  auto marked = [&](uint32_t byte) {
    for (auto m = from; m != to; ++m)
      if (static_cast<int>(byte) >= m->col && static_cast<int>(byte) < m->col + m->len)
        return true;
    return false;
  };
  for (size_t k = 0; k < shown.size() && col + static_cast<int>(k) < kCols; k++)
    if (marked(shown.from[k]))
      attrs[col + k] = kMarkAttr;
}

// The text fitted to the field: padded with blanks, or cut at a character with the mark that
// says so, so that nothing of the bar beside it is ever written over. Shown as text.
void notice_field(std::string_view text) {
  std_out("\x1b[s");
  locate(1, kNoticeCol);
  std_printf("\x1b[7;%dm", bar_colour());
  text_out(fit_field(text, kNoticeCols));
  std_out("\x1b[u");
}

}  // namespace

int bar_colour() {
  return color[(tcol >= 1 && tcol <= 7 ? tcol : 7) - 1];
}

int mark_colour() {
  return color[(mcol >= 1 && mcol <= 7 ? mcol : 7) - 1];
}

void menu(const char* str) {
  g_notice = false;  // the template's field is drawn anew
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
  draw_buff_row(c);
}

void disp2(int c) {
  draw_buff_row(c);
}

void set_row_marks(std::vector<RowMark> marks) {
  g_marks = std::move(marks);
  std::stable_sort(g_marks.begin(), g_marks.end(), by_row);
}

void clear_row_marks() {
  g_marks.clear();
}

std::vector<RowMark> row_marks(int row) {
  auto [from, to] = std::equal_range(g_marks.begin(), g_marks.end(), RowMark{row, 0, 0}, by_row);
  return std::vector<RowMark>(from, to);
}

void bar_notice(std::string_view text) {
  notice_field(text);
  g_notice = true;
}

bool bar_notice_shown() {
  return g_notice;
}

void bar_notice_end() {
  if (!g_notice)
    return;
  g_notice = false;
  notice_field(clockflg == 1 ? msg::BAR_CLOCK_FIELD : msg::BAR_NO_CLOCK_FIELD);
}

void reset_screen_elements() {
  g_marks.clear();
  g_notice = false;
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
