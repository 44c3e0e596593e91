#include "console/list.h"

#include <algorithm>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "platform/screen.h"
#include "session/state.h"

namespace pamu {

namespace {

enum class Act { None, Down, Up, PageDown, PageUp, First, Last, Take, Leave };

// What this poll's key, click and mouse step ask of the list; the first rule that matches.
Act act(const ListKeys& keys) {
  const bool m = mouseflg == 1;
  if (keyc == kKeyDown || (m && m_updown == 2))
    return Act::Down;
  if (keyc == kKeyUp || (m && m_updown == 1))
    return Act::Up;
  if (keys.paging) {
    switch (keyc) {
      case kKeyPageDown:
        return Act::PageDown;
      case kKeyPageUp:
        return Act::PageUp;
      case kKeyHome:
        return Act::First;
      case kKeyEnd:
        return Act::Last;
    }
  }
  const bool leave = keyc == kKeyEsc || (m && mouse == 2);
  const bool take = keyc == kKeyRet || (m && mouse == 1);
  if (leave && (keys.cancel_first || !take))
    return Act::Leave;
  return take ? Act::Take : Act::None;
}

// Columns from screen column `col` (counted from 1, 0 the first) to the end of the row.
int cols_from(int col) {
  return kCols - std::max(col, 1) + 1;
}

// A row of the list at (row, col), cut to the screen's width; the selected one in white
// reverse video as wide as its text. The rest of the screen row is cleared.
void draw_text_row(int row, int col, const std::string& text, bool selected) {
  locate(row, col);
  if (selected)
    std_out("\x1b[47m");
  text_out(fit_columns(text, cols_from(col)));
  std_out(selected ? "\x1b[m\x1b[0K" : "\x1b[0K");
}

}  // namespace

void List::select(size_t i) {
  sel_ = count_ == 0 ? 0 : std::min(i, count_ - 1);
}

void List::set_count(size_t n) {
  count_ = n;
  select(sel_);
}

void List::set_footer(int row, std::string keys) {
  footer_row_ = row;
  footer_keys_ = std::move(keys);
}

void List::add_key(ListKey key) {
  keys_.push_back(std::move(key));
}

void key_bar(int row, std::string_view keys) {
  // Centred in the row, cut with the mark when it is wider. In CP932 a character takes as
  // many columns as it has bytes.
  const std::string text = fit_columns("[ " + std::string(keys) + " ]", kCols);
  const size_t left = (static_cast<size_t>(kCols) - text.size()) / 2;
  locate(row, 0);
  std_printf("\x1b[7;%dm", bar_colour());
  std_out(fit_field(std::string(left, ' ') + text, kCols));
  std_out("\x1b[m");
}

void List::draw_footer() const {
  if (footer_row_ <= 0)
    return;
  std::string text = footer_keys_;
  for (const ListKey& k : keys_)
    if (k.label)
      text += std::string(" , ") + k.label;
  key_bar(footer_row_, text);
}

const ListKey* List::own_key() const {
  if (keyc <= 0)
    return nullptr;
  for (const ListKey& k : keys_)
    for (int code : k.codes)
      if (code != 0 && code == keyc)
        return &k;
  return nullptr;
}

bool List::move_to(size_t to) {
  if (count_ == 0)
    return false;
  to = std::min(to, count_ - 1);
  if (to == sel_)
    return false;
  size_t from = sel_;
  sel_ = to;
  view_.moved(*this, from);
  return true;
}

void List::show() {
  view_.draw(*this);
  draw_footer();
  if (mouseflg == 1)
    mouse_set(320, 200);
}

std::optional<size_t> List::choose(const ListKeys& keys) {
  for (;;) {
    keyc = key_input(keys.clock ? 1 : 0, 0, false, keys.paging);
    mouse_step(1);
    switch (act(keys)) {
      case Act::Down:
        move_down();
        break;
      case Act::Up:
        move_up();
        break;
      case Act::PageDown:
        move_down(view_.page());
        break;
      case Act::PageUp:
        move_up(view_.page());
        break;
      case Act::First:
        move_to(0);
        break;
      case Act::Last:
        move_to(count_);
        break;
      case Act::Take:
        if (count_ > 0)
          return sel_;
        break;
      case Act::Leave:
        return std::nullopt;
      case Act::None:
        if (const ListKey* k = own_key(); k && k->run && k->run(*this) == ListAfter::Leave)
          return std::nullopt;
        break;
    }
    mouse_recentre();
  }
}

// Screen row r shows list row selected + r - bar; rows beyond either end stay blank.
void BarView::draw_row(const List& list, int r) const {
  long i = static_cast<long>(list.selected()) + (r - bar_);
  bool in_list = i >= 0 && static_cast<size_t>(i) < list.count();
  draw_text_row(r, 0, in_list ? list.row(static_cast<size_t>(i)) : std::string(), r == bar_);
}

void BarView::draw(const List& list) {
  for (int r = first_; r <= last_; r++)
    draw_row(list, r);
}

void BarView::moved(const List& list, size_t from) {
  // Screen rows are counted from 0 by the row copy.
  if (list.selected() == from + 1) {
    screen().move_rows(first_, first_ - 1, last_ - first_);
    draw_row(list, bar_ - 1);
    draw_row(list, bar_);
    draw_row(list, last_);
  } else if (list.selected() + 1 == from) {
    screen().move_rows(first_ - 1, first_, last_ - first_);
    draw_row(list, bar_);
    draw_row(list, bar_ + 1);
    draw_row(list, first_);
  } else {
    draw(list);
  }
}

void FieldView::draw(const List& list) {
  locate(row_, col_);
  if (list.count() > 0)
    text_out(fit_columns(list.row(list.selected()), cols_from(col_)));
}

void FieldView::moved(const List& list, size_t) {
  locate(row_, col_);
  std_out("\x1b[0K");
  draw(list);
}

void PageView::draw_row(const List& list, size_t i) const {
  int r = top_ + static_cast<int>(i - first_);
  draw_text_row(r, 0, list.row(i), i == list.selected());
}

void PageView::draw_page(const List& list) const {
  for (int k = 0; k < rows_; k++) {
    size_t i = first_ + static_cast<size_t>(k);
    if (i < list.count()) {
      draw_row(list, i);
    } else {
      locate(top_ + k, 0);
      std_out("\x1b[0K");
    }
  }
}

void PageView::draw(const List& list) {
  // The selected row comes on the page, as high as the end of the list lets it.
  size_t last_first = list.count() > page() ? list.count() - page() : 0;
  if (!on_page(list.selected()))
    first_ = list.selected();
  first_ = std::min(first_, last_first);
  draw_page(list);
}

void PageView::moved(const List& list, size_t from) {
  const size_t sel = list.selected();
  if (on_page(sel)) {
    draw_row(list, from);
    draw_row(list, sel);
    return;
  }
  const bool one_down = sel == from + 1 && from == first_ + page() - 1;
  const bool one_up = sel + 1 == from && from == first_;
  if (rows_ > 1 && (one_down || one_up)) {
    // Screen rows are counted from 0 by the row copy.
    if (one_down) {
      screen().move_rows(top_, top_ - 1, rows_ - 1);
      first_++;
    } else {
      screen().move_rows(top_ - 1, top_, rows_ - 1);
      first_--;
    }
    draw_row(list, from);
    draw_row(list, sel);
    return;
  }
  // A longer move: the page goes as far as the selection did, within the list.
  if (sel > from)
    first_ += sel - from;
  else
    first_ -= std::min(first_, from - sel);
  draw(list);
}

}  // namespace pamu
