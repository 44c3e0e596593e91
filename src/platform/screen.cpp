/*
 * Holds the text screen as two flat row-by-row planes and edits them in place. Text enters through
 * put_char at the cursor, which asks cell_class where double-width characters begin. Block row
 * copies are also logged in moves, for the renderer to replay before it compares cells.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstring>

namespace pamu {

Screen::Screen(int rows) : rows_(rows), ch_(rows * kCols, ' '), at_(rows * kCols, kAttrNormal) {}

// A trail byte can have the value of a lead byte, so looking at one cell alone cannot settle its
// class.
int Screen::cell_class(int r, int c) const {
  const uint8_t* p = chars(r);
  int i = 0;
  while (i < kCols) {
    if (sjis_char_len(p + i, static_cast<size_t>(kCols - i)) == 2) {
      if (c == i)
        return 1;
      if (c == i + 1)
        return 2;
      i += 2;
    } else {
      if (c == i)
        return 0;
      i++;
    }
  }
  return 0;
}

void Screen::put_char(uint8_t lead, int trail, bool scroll_at_bottom) {
  int w = trail >= 0 ? 2 : 1;
  if (col + w > kCols) {
    // A pending wrap, or a double-width character that would start in the last column.
    col = 0;
    if (row + 1 < rows_) {
      row++;
    } else if (scroll_at_bottom) {
      scroll_up();
    }
  }
  uint8_t* c = chars(row);
  Attr* a = attrs(row);
  // Overwriting half of a double-width character blanks its other half.
  if (cell_class(row, col) == 2) {
    c[col - 1] = ' ';
  }
  int last = col + w - 1;
  if (cell_class(row, last) == 1) {
    c[last + 1] = ' ';
  }
  c[col] = lead;
  a[col] = attr;
  if (w == 2) {
    c[col + 1] = static_cast<uint8_t>(trail);
    a[col + 1] = attr;
  }
  col += w;
}

void Screen::clear_row(int r) {
  std::memset(chars(r), ' ', kCols);
  std::fill_n(attrs(r), kCols, kAttrNormal);
}

void Screen::clear_all() {
  for (int r = 0; r < rows_; r++)
    clear_row(r);
  // With all rows blank, replaying earlier moves would gain nothing.
  moves.clear();
}

void Screen::clear_to_end_of_line() {
  // A pending wrap leaves col at 80, where the row has no cell.
  if (col >= kCols)
    return;
  if (cell_class(row, col) == 2)
    chars(row)[col - 1] = ' ';
  std::memset(chars(row) + col, ' ', kCols - col);
  std::fill_n(attrs(row) + col, kCols - col, kAttrNormal);
}

void Screen::clear_to_end_of_screen() {
  clear_to_end_of_line();
  for (int r = row + 1; r < rows_; r++)
    clear_row(r);
}

void Screen::move_rows(int src, int dst, int n) {
  if (n <= 0 || src == dst)
    return;
  src = std::clamp(src, 0, rows_);
  dst = std::clamp(dst, 0, rows_);
  // With 25 rows, src 1, dst 0 and n 30 give min(30, 24, 25) = 24.
  n = std::min({n, rows_ - src, rows_ - dst});
  if (n <= 0)
    return;
  std::memmove(chars(dst), chars(src), static_cast<size_t>(n) * kCols);
  std::memmove(attrs(dst), attrs(src), static_cast<size_t>(n) * kCols * sizeof(Attr));
  moves.push_back({src, dst, n});
}

void Screen::scroll_up() {
  // Copy first, then blank: the move leaves the last row's old content standing.
  move_rows(1, 0, rows_ - 1);
  clear_row(rows_ - 1);
}

}  // namespace pamu
