// The list widget: rows of text with one of them selected, moved with the arrow keys and the
// mouse's vertical steps (the wheel makes steps too) and, on a list that pages, with PageUp,
// PageDown, Home and End; RET or the left button takes the selected row, ESC or the right
// button leaves; the caller may add keys of its own, named in a footer. Rows are asked for by
// index only when they are drawn, so a list can be as long as the messages of a log, and their
// count may change while the list is open. Where the rows stand on the screen is the business
// of a view.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pamu {

// The text of row `index` (counted from 0) as CP932, shown as text: control bytes become
// placeholders and a row wider than its place is cut with the mark that says so.
using ListRows = std::function<std::string(size_t index)>;

class List;

// How a list stands on the screen. It draws through the list, which fetches the rows.
class ListView {
 public:
  virtual ~ListView() = default;
  // Draws everything the view shows.
  virtual void draw(const List& list) = 0;
  // The selection has moved from row `from` to list.selected(): redraws what changed.
  virtual void moved(const List& list, size_t from) = 0;
  // How many rows PageUp and PageDown move (a screenful); 0 for a view that does not page.
  virtual size_t page() const { return 0; }
};

// What a key of the caller's own did: the list goes on, or it ends with no row taken.
enum class ListAfter { Stay, Leave };

// A key of the caller's own on a list (beside the moves, RET and ESC): its codes, its name in
// the footer, and what it does. The handler may draw over the screen, change the rows and
// their count (List::set_count) and draw the list again (List::show) before it returns.
struct ListKey {
  int codes[2] = {};            // 0: an unused place
  const char* label = nullptr;  // in the footer: "D:削除"
  std::function<ListAfter(List&)> run;
};

// How the list reads the user.
struct ListKeys {
  bool clock = true;    // the clock of the status bar is kept drawn while the list waits
  bool paging = false;  // PageUp, PageDown, Home (HOME/CLR) and End move the selection too
  // In a poll that both leaves and takes (a key with a button held from before), leaving
  // wins; else taking does.
  bool cancel_first = false;
};

class List {
 public:
  List(size_t count, ListRows rows, ListView& view)
      : count_(count), rows_(std::move(rows)), view_(view) {}

  size_t count() const { return count_; }
  size_t selected() const { return sel_; }
  // The text of row i, fetched from the row source.
  std::string row(size_t i) const { return rows_(i); }

  // Selects row i (the last one when i is past the end) without drawing: before show().
  void select(size_t i);
  // The list now has `n` rows (the row source gives the new ones): the selection keeps its
  // index, within the list. Nothing is drawn: show() draws the list anew.
  void set_count(size_t n);

  // The footer: a bar in the status bar's colours on screen row `row` that names the list's
  // own keys (`keys`, in words) and after them the labels of the caller's keys. show() draws it.
  void set_footer(int row, std::string keys);
  // A key of the caller's own, taken by choose() and named in the footer.
  void add_key(ListKey key);
  // Moves the selection to row `to` (the last one when past the end) and has the view redraw
  // what changed; false when the selection stays where it is.
  bool move_to(size_t to);
  bool move_down(size_t n = 1) { return move_to(sel_ + n < sel_ ? count_ : sel_ + n); }
  bool move_up(size_t n = 1) { return move_to(sel_ > n ? sel_ - n : 0); }

  // Draws the list and its footer and, with a mouse, puts it at the reference point.
  void show();
  // Polls until the user takes a row (its index) or leaves (nothing). An empty list has no
  // row to take: RET and the left button do nothing there.
  std::optional<size_t> choose(const ListKeys& keys = {});
  // show(), then choose().
  std::optional<size_t> run(const ListKeys& keys = {}) {
    show();
    return choose(keys);
  }

 private:
  void draw_footer() const;
  // The caller's key that the key just read is, or nullptr.
  const ListKey* own_key() const;

  size_t count_;
  ListRows rows_;
  ListView& view_;
  size_t sel_ = 0;
  int footer_row_ = 0;  // 0: no footer
  std::string footer_keys_;
  std::vector<ListKey> keys_;
};

// A bar of keys in the status bar's colours on screen row `row`, all of its 80 columns: "[ ",
// `keys` (the program's own text), " ]", centred.
void key_bar(int row, std::string_view keys);

// A fixed selection bar on screen row `bar`: rows `first` to `last` show the list around the
// selected row, and moving the selection scrolls the list under the bar by copying screen rows,
// so that only the three rows whose content changed are drawn again.
class BarView : public ListView {
 public:
  BarView(int first, int bar, int last) : first_(first), bar_(bar), last_(last) {}
  void draw(const List& list) override;
  void moved(const List& list, size_t from) override;

 private:
  void draw_row(const List& list, int r) const;
  int first_, bar_, last_;
};

// One row at a time, the selected one, at (row, col); nothing else of the list shows.
class FieldView : public ListView {
 public:
  FieldView(int row, int col) : row_(row), col_(col) {}
  void draw(const List& list) override;
  void moved(const List& list, size_t from) override;

 private:
  int row_, col_;
};

// A page of `rows` screen rows from row `top`, the selected row highlighted. A step past the
// edge of the page scrolls it by one row (a row copy and the rows that changed); a longer move
// takes the page along by as much, within the list, and draws it whole.
class PageView : public ListView {
 public:
  PageView(int top, int rows) : top_(top), rows_(rows > 0 ? rows : 1) {}
  void draw(const List& list) override;
  void moved(const List& list, size_t from) override;
  size_t page() const override { return static_cast<size_t>(rows_); }
  // The list row shown on the page's first screen row.
  size_t first() const { return first_; }

 private:
  bool on_page(size_t i) const { return i >= first_ && i - first_ < page(); }
  void draw_row(const List& list, size_t i) const;
  void draw_page(const List& list) const;
  int top_, rows_;
  size_t first_ = 0;
};

}  // namespace pamu
