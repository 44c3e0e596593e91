#include "core/find.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "console/str_input.h"
#include "log/reader.h"
#include "messages.h"
#include "platform/sjis_match.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

FindSettings g_set;
SjisPattern g_pat;
// The match shown last: its offset in the message file and its message (0: none).
int64_t g_match = -1;
long g_match_message = 0;

long long now_ms() {
  if (g_set.now_ms)
    return g_set.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Rows of the message area.
int area_rows() {
  return exline + 23;
}

// The first row of buff on the screen so that `row` is on it: where it is when it already is,
// else at the top of the area, as far as the message's end lets it.
int top_showing(int row) {
  if (row >= top && row < top + area_rows())
    return top;
  return std::clamp(row, 1, std::max(1, btm - area_rows()));
}

// The message area drawn anew from `top`, with the marks.
void redraw_area() {
  for (int r = 2; r <= exline + 24; r++) {
    locate(r, 0);
    std_out("\x1b[0K");
    const int line = top + r - 2;
    if (line < btm && line < kBuffRows)
      disp(line);
  }
}

// Where a search from the view starts when its match is not the one shown: the start of the
// shown message, or of the message file when none is shown.
int64_t shown_start(MessageSearch& s) {
  return rcount >= 1 ? s.message(rcount).start : 0;
}

bool match_shown() {
  return g_match >= 0 && g_match_message == rcount && rcount >= 1;
}

// Shows the message of the hit, scrolled to the match, every match in it marked.
void show_hit(const SearchHit& hit) {
  if (hit.message.number != rcount)
    message_jump(static_cast<int>(hit.message.number));
  std::vector<RowMark> marks;
  for (const RowPiece& p : matches_in_rows(g_pat, buff, btm))
    marks.push_back({p.row, p.col, p.len});
  set_row_marks(std::move(marks));
  top = top_showing(hit.place.row);
  redraw_area();
  g_match = hit.offset;
  g_match_message = hit.message.number;
}

// One search: from the match shown (`from_match`, when it is), else from the shown message's
// start. Its progress shows once it has run long enough, and ESC stops it.
void search(SearchDirection dir, bool from_match) {
  MessageSearch s(*wri, *pnt, g_set.search);
  const bool fwd = dir == SearchDirection::Forward;
  const int64_t at = from_match && match_shown() ? g_match + (fwd ? 1 : 0) : shown_start(s);
  const long long started = now_ms();
  bool progress = false;
  auto hook = [&](double done) {
    if (key_poll() == kKeyEsc)
      return false;
    if (now_ms() - started >= g_set.progress_after_ms) {
      char text[32];
      std::snprintf(text, sizeof text, msg::SEARCH_PROGRESS, static_cast<int>(done * 100));
      bar_notice(text);
      progress = true;
      console_flush_throttled();
    }
    return true;
  };
  SearchHit hit;
  switch (s.find(g_pat, at, dir, hit, hook)) {
    case SearchEnd::Found:
      if (progress)
        bar_notice_end();
      show_hit(hit);
      break;
    case SearchEnd::NotFound:
      bar_notice(fwd ? msg::SEARCH_NONE_AFTER : msg::SEARCH_NONE_BEFORE);
      break;
    case SearchEnd::Stopped:
      bar_notice(msg::SEARCH_STOPPED);
      break;
    case SearchEnd::Failed:
      bar_notice(msg::SEARCH_FAILED);
      break;
  }
}

}  // namespace

void set_find_settings(const FindSettings& s) {
  g_set = s;
}

void find_reset() {
  g_pat = SjisPattern();
  g_match = -1;
  g_match_message = 0;
}

bool find_repeatable() {
  return !g_pat.empty();
}

void find_command() {
  // The prompt takes rows 2 and 3 (the line editor's notice); the view shows below them.
  t_vram(1);
  for (int r : {2, 3}) {
    locate(r, 0);
    std_out("\x1b[0K");
  }
  locate(2, 0);
  std_out(msg::SEARCH_PROMPT);
  char text[kFindLength + 2] = {};
  std_out("\x1b[>5l");
  const int typed = str_input(text, kFindLength, 0, "", 0);
  std_out("\x1b[>5h");
  restore_screen();
  if (typed)
    find_text(text);
}

void find_set_text(const char* text) {
  g_pat = SjisPattern(text);
  g_match = -1;
  g_match_message = 0;
}

void find_text(const char* text) {
  find_set_text(text);
  if (!g_pat.empty())
    search(SearchDirection::Forward, false);
}

void find_next() {
  search(SearchDirection::Forward, true);
}

void find_previous() {
  search(SearchDirection::Backward, true);
}

}  // namespace pamu
