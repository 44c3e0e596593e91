#include "core/find.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "console/str_input.h"
#include "core/msglist.h"
#include "core/search_history.h"
#include "log/reader.h"
#include "messages.h"
#include "platform/sjis_match.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

FindSettings g_set;
SjisPattern g_pat;
// The match shown last: its offset in the message file, its message (0: none) and the row of
// buff its first byte stands in.
int64_t g_match = -1;
long g_match_message = 0;
int g_match_row = 0;

// The counting pass of a text: the messages that hold it where the reader shows it, in order.
// Kept until another text is searched for, so that "n" and "N" go straight to the next of them.
struct Counted {
  bool done = false;
  std::string text;
  std::vector<int> messages;
};
Counted g_count;  // of the search's text
Counted g_limit;  // of the text of "&"

long long now_ms() {
  if (g_set.now_ms)
    return g_set.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How a search looks at the log: with LOG_COLOUR, at its text as the screen shows it.
SearchOptions search_options() {
  SearchOptions o = g_set.search;
  o.sequences = log_col == 1;
  return o;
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

// The match shown last is in the shown message and on the screen.
bool match_on_screen() {
  return g_match >= 0 && rcount >= 1 && g_match_message == rcount && g_match_row >= top &&
         g_match_row < top + area_rows();
}

// Shows the message of the hit, scrolled to the match, every match in it marked.
void show_hit(const SearchHit& hit) {
  if (hit.message.number != rcount)
    message_jump(static_cast<int>(hit.message.number));
  std::vector<RowMark> marks;
  for (const RowPiece& p : matches_in_rows(g_pat, buff, btm, log_col == 1))
    marks.push_back({p.row, p.col, p.len});
  set_row_marks(std::move(marks));
  top = top_showing(hit.place.row);
  redraw_area();
  g_match = hit.offset;
  g_match_message = hit.message.number;
  g_match_row = hit.place.row;
}

// The look for ESC and the progress of a search or a counting pass: the progress shows in the
// clock's place once it has run long enough.
class Watch {
 public:
  Watch() : started_(now_ms()) {}
  bool operator()(double done) {
    if (key_poll() == kKeyEsc)
      return false;
    if (now_ms() - started_ >= g_set.progress_after_ms) {
      char text[32];
      std::snprintf(text, sizeof text, msg::SEARCH_PROGRESS, static_cast<int>(done * 100));
      bar_notice(text);
      shown_ = true;
      console_flush_throttled();
    }
    return true;
  }
  bool shown() const { return shown_; }

 private:
  long long started_;
  bool shown_ = false;
};

// How a search or a counting pass that did not get through ends: its notice.
void notice_end(SearchEnd e) {
  bar_notice(e == SearchEnd::Stopped ? msg::SEARCH_STOPPED : msg::SEARCH_FAILED);
}

// The messages that hold `pat`, kept in `kept`: counted once for each text (the other kept
// count serves when it is of the same text), with the progress and ESC of a search. Null (the
// notice shown) when the pass was stopped or failed; nothing is kept then.
const Counted* counted(const SjisPattern& pat, Counted& kept) {
  if (kept.done && kept.text == pat.text())
    return &kept;
  for (const Counted* other : {&g_count, &g_limit}) {
    if (other != &kept && other->done && other->text == pat.text()) {
      kept = *other;
      return &kept;
    }
  }
  MessageSearch s(*wri, *pnt, search_options());
  Watch watch;
  Counted c;
  c.text = pat.text();
  const SearchEnd e =
      s.messages_holding(pat, c.messages, [&watch](double done) { return watch(done); });
  if (e != SearchEnd::Found) {
    notice_end(e);
    return nullptr;
  }
  if (watch.shown())
    bar_notice_end();
  c.done = true;
  kept = std::move(c);
  return &kept;
}

// "k/n": the shown message is the k-th of the n that hold the text. Numbers too long for the
// ten columns are shown in the compact form of the status bar's counts.
std::string place_text(size_t k, size_t n) {
  for (int w = 7; w >= 3; w--) {
    auto compact = [w](size_t v) {
      std::string s = fit_number(static_cast<long long>(v), w);
      return s.substr(s.find_first_not_of(' '));
    };
    const std::string t = compact(k) + "/" + compact(n);
    if (t.size() <= 9)
      return " " + t;
    if (t.size() <= 10)
      return t;
  }
  return std::to_string(k);
}

// One search, forward or backward: within the shown message from where the view stands (from
// the match shown, `from_match`, while it is on the screen; else from the top row shown), then
// in the next (previous) message that holds the text, and with SEARCH_WRAP from the other end
// of the log, saying so. After each jump the place of the message among those that hold the
// text shows in the clock's place.
void search(SearchDirection dir, bool from_match) {
  const bool fwd = dir == SearchDirection::Forward;
  const Counted* c = counted(g_pat, g_count);
  if (!c)
    return;
  const std::vector<int>& holding = c->messages;
  if (holding.empty()) {
    bar_notice(fwd ? msg::SEARCH_NONE_AFTER : msg::SEARCH_NONE_BEFORE);
    return;
  }
  MessageSearch s(*wri, *pnt, search_options());
  Watch watch;
  auto hook = [&watch](double done) { return watch(done); };
  SearchHit hit;
  SearchEnd e = SearchEnd::NotFound;
  if (rcount >= 1 && std::binary_search(holding.begin(), holding.end(), rcount)) {
    const MessageSpan m = s.message(rcount);
    const int64_t at =
        from_match && match_on_screen() ? g_match + (fwd ? 1 : 0) : s.row_offset(m, top);
    e = s.find(g_pat, at, dir, hit, hook, fwd ? m.end : m.start);
  }
  bool wrapped = false;
  if (e == SearchEnd::NotFound) {
    // The next (previous) message that holds it, else the first (last) one.
    auto it = fwd ? std::upper_bound(holding.begin(), holding.end(), rcount)
                  : std::lower_bound(holding.begin(), holding.end(), rcount);
    int target = 0;
    if (fwd ? it != holding.end() : it != holding.begin())
      target = fwd ? *it : *(it - 1);
    else if (srch_wrap == 1)
      target = fwd ? holding.front() : holding.back();
    if (target == 0) {
      bar_notice(fwd ? msg::SEARCH_NONE_AFTER : msg::SEARCH_NONE_BEFORE);
      return;
    }
    wrapped = fwd ? target <= rcount : target >= rcount;
    const MessageSpan m = s.message(target);
    e = s.find(g_pat, fwd ? m.start : m.end, dir, hit, hook, fwd ? m.end : m.start);
    if (e == SearchEnd::NotFound)
      e = SearchEnd::Failed;  // the file is not what the count found
  }
  if (e != SearchEnd::Found) {
    notice_end(e);
    return;
  }
  show_hit(hit);
  if (wrapped) {
    bar_notice(fwd ? msg::SEARCH_WRAP_TOP : msg::SEARCH_WRAP_BOTTOM);
  } else {
    const auto k = std::lower_bound(holding.begin(), holding.end(), rcount) - holding.begin();
    bar_notice(place_text(static_cast<size_t>(k) + 1, holding.size()));
  }
}

// The prompt of "/" and "&" on row 2 (row 3 stays clear for the line editor's notice), the view
// below it. The texts searched for before come back with ↑ and ↓; RET on an empty line gives an
// empty text. False when ESC cancelled it.
bool prompt(const char* label, std::string& text) {
  t_vram(1);
  for (int r : {2, 3}) {
    locate(r, 0);
    std_out("\x1b[0K");
  }
  locate(2, 0);
  std_out(label);
  char typed[kFindLength + 2] = {};
  std_out("\x1b[>5l");
  const int ended = str_input_recall(typed, kFindLength, search_history());
  std_out("\x1b[>5h");
  restore_screen();
  text = typed;
  return ended != 0;
}

}  // namespace

void set_find_settings(const FindSettings& s) {
  g_set = s;
}

void find_reset() {
  g_pat = SjisPattern();
  g_match = -1;
  g_match_message = 0;
  g_match_row = 0;
  g_count = {};
  g_limit = {};
  clear_message_list_limit();
}

bool find_repeatable() {
  return !g_pat.empty();
}

void find_command() {
  std::string text;
  if (!prompt(msg::SEARCH_PROMPT, text))
    return;
  if (text.empty()) {
    // The last search again: this run's text, else the newest one kept from before.
    if (g_pat.empty() && !search_history().empty())
      find_set_text(search_history().front().c_str());
    if (!g_pat.empty())
      search(SearchDirection::Forward, true);
    return;
  }
  find_text(text.c_str());
}

void find_set_text(const char* text) {
  g_pat = SjisPattern(text);
  g_match = -1;
  g_match_message = 0;
  g_match_row = 0;
}

void find_text(const char* text) {
  find_set_text(text);
  if (g_pat.empty())
    return;
  search_history_add(g_pat.text());
  search(SearchDirection::Forward, false);
}

void find_next() {
  search(SearchDirection::Forward, true);
}

void find_previous() {
  search(SearchDirection::Backward, true);
}

bool marks_shown() {
  for (int r = 1; r < btm && r < kBuffRows; r++)
    if (!row_marks(r).empty())
      return true;
  return false;
}

void marks_off() {
  clear_row_marks();
  redraw_area();
}

void limit_command() {
  std::string text;
  if (!prompt(msg::LIMIT_PROMPT, text))
    return;
  limit_text(text.c_str());
}

void limit_text(const char* text) {
  const SjisPattern pat(text);
  if (pat.empty()) {
    clear_message_list_limit();
    bar_notice(msg::LIMIT_OFF);
    return;
  }
  search_history_add(pat.text());
  const Counted* c = counted(pat, g_limit);
  if (!c)
    return;
  if (c->messages.empty()) {
    bar_notice(msg::LIMIT_NONE);
    return;
  }
  std::string n = fit_number(static_cast<long long>(c->messages.size()), 6);
  char notice[32];
  std::snprintf(notice, sizeof notice, msg::LIMIT_SET, n.substr(n.find_first_not_of(' ')).c_str());
  set_message_list_limit(c->messages, pat.text());
  bar_notice(notice);
}

}  // namespace pamu
