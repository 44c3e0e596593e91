/*
 * Scrolls rows of text in a band of the screen until the user leaves. page_rows polls a key and a
 * mouse step together and turns them into calls on a Pager, which keeps the index of the top row
 * shown. Short steps copy screen rows and draw the uncovered ones; jumps redraw the whole band.
 */
#include "console/pager.h"

#include <algorithm>

#include "console/console.h"
#include "console/input.h"
#include "session/state.h"

namespace pamu {

namespace {

class Pager {
 public:
  Pager(size_t count, const PagerRows& rows, int first, int last)
      : count_(count), rows_(rows), first_(first), height_(std::max(last - first + 1, 1)) {}

  void draw_all() const {
    for (int r = 0; r < height_; r++)
      draw(r);
  }
  // Rows below the screen, and above it.
  long below() const {
    // A list that ends within the band gives 0, since the unsigned difference would wrap.
    const size_t shown = top_ + static_cast<size_t>(height_);
    return count_ > shown ? static_cast<long>(count_ - shown) : 0;
  }
  long above() const { return static_cast<long>(top_); }

  // Screen rows are counted from 0 by the row copy.
  void down(int s) {
    // With first_ 3, height_ 20 and s 2, screen rows 4 to 21 move to 2 to 19; then r 18 and 19 are
    // drawn, after top_ has advanced because draw reads it.
    screen().move_rows(first_ - 1 + s, first_ - 1, height_ - s);
    top_ += static_cast<size_t>(s);
    for (int r = height_ - s; r < height_; r++)
      draw(r);
  }
  void up(int s) {
    screen().move_rows(first_ - 1, first_ - 1 + s, height_ - s);
    top_ -= static_cast<size_t>(s);
    for (int r = 0; r < s; r++)
      draw(r);
  }
  // A jump: the screen drawn anew.
  void go(size_t top) {
    // 50 rows at height 20 stop at top 30, which keeps the last page full.
    const size_t last_top = count_ > static_cast<size_t>(height_) ? count_ - height_ : 0;
    top = std::min(top, last_top);
    if (top == top_)
      return;
    top_ = top;
    draw_all();
  }
  size_t top() const { return top_; }
  int height() const { return height_; }

 private:
  void draw(int r) const {
    locate(first_ + r, 0);
    // Clearing comes first, so a place past the end of the list stays blank.
    std_out("\x1b[0K");
    const size_t i = top_ + static_cast<size_t>(r);
    if (i < count_)
      text_out(rows_(i));
  }

  size_t count_;
  const PagerRows& rows_;
  int first_, height_;
  size_t top_ = 0;
};

}  // namespace

void page_rows(size_t count, const PagerRows& rows, int first, int last) {
  Pager p(count, rows, first, last);
  p.draw_all();
  if (mouseflg == 1)
    mouse_set(320, 200);
  const bool m = mouseflg == 1;
  const size_t page = static_cast<size_t>(p.height());
  for (;;) {
    keyc = key_input(1, 0, false, true);
    mouse_step(1);
    if (keyc == kKeyUp || keyc == '8' || (m && m_updown == 1)) {
      if (int s = scroll_step(p.above()))
        p.up(s);
    } else if (keyc == kKeyDown || keyc == '2' || (m && m_updown == 2)) {
      if (int s = scroll_step(p.below()))
        p.down(s);
    } else if (keyc == kKeyPageDown) {
      p.go(p.top() + page);
    } else if (keyc == kKeyPageUp) {
      p.go(p.top() > page ? p.top() - page : 0);
    } else if (keyc == kKeyHome) {
      p.go(0);
    } else if (keyc == kKeyEnd) {
      // count lies past the last top; go() brings it back.
      p.go(count);
    } else if (keyc == kKeyEsc || (m && mouse == 2)) {
      return;
    }
    mouse_recentre();
  }
}

}  // namespace pamu
