// The text screen: a character plane and an attribute plane of 80 columns by 25 + exline rows.
// A double-width Shift-JIS character occupies two cells (lead byte, then trail byte), exactly as
// in the text screen memory of the original machine.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sjis.h"

namespace pamu {

inline constexpr int kCols = 80;

// Attribute of a cell. The system's own: 0 is the normal attribute; kAttrReverse plus a colour
// index 1..7 (SGR 31..37: red, green, yellow, blue, magenta, cyan, white) is reverse video in
// that colour. A log's colours: kAttrLog plus the LogAttr its sequences ask for (platform/sgr.h).
using Attr = uint16_t;
inline constexpr Attr kAttrNormal = 0;
inline constexpr Attr kAttrReverse = 0x80;
inline constexpr Attr kAttrColourMask = 0x07;
inline constexpr Attr kAttrLog = 0x8000;
inline constexpr Attr kAttrLogMask = 0x1FFF;

// The cell attribute of log text with attributes `a` (a LogAttr): plain text is the normal one.
inline constexpr Attr log_cell_attr(uint16_t a) {
  return a & kAttrLogMask ? static_cast<Attr>(kAttrLog | (a & kAttrLogMask)) : kAttrNormal;
}

class Screen {
 public:
  explicit Screen(int rows = 25);

  int rows() const { return rows_; }
  uint8_t* chars(int row) { return &ch_[row * kCols]; }  // row counted from 0
  Attr* attrs(int row) { return &at_[row * kCols]; }
  const uint8_t* chars(int row) const { return &ch_[row * kCols]; }
  const Attr* attrs(int row) const { return &at_[row * kCols]; }

  // Cursor, counted from 0; col may be kCols (a wrap is pending until the next character).
  int row = 0;
  int col = 0;
  Attr attr = kAttrNormal;  // attribute given to the cells written next
  int saved_row = 0, saved_col = 0;
  Attr saved_attr = kAttrNormal;
  bool cursor_shown = true;  // "\e[>5h" hides, "\e[>5l" shows
  bool fnkey_line = true;    // "\e[>1h" hides, "\e[>1l" shows (no meaning on a terminal)

  // Writes one character at the cursor with the current attribute: a double-width character
  // when `trail` is given (>= 0), else a single byte. Wraps at column 80; a double-width
  // character never starts in column 80. Overwriting half of a double-width character blanks
  // its other half. `scroll_at_bottom` makes a wrap on the last row scroll the screen up.
  void put_char(uint8_t lead, int trail, bool scroll_at_bottom);

  // Clears cells to blanks with the normal attribute.
  void clear_all();
  void clear_to_end_of_screen();
  void clear_to_end_of_line();
  void clear_row(int row);

  // Moves `n` rows starting at `src` to `dst` in both planes, as a block copy; the rows that
  // the block leaves keep their old content (as in screen memory). Recorded for the renderer.
  void move_rows(int src, int dst, int n);
  // The console's own scroll: everything up one row, a blank last row.
  void scroll_up();

  // Cell class by scanning the row from its first column: 0 single, 1 lead, 2 trail.
  int cell_class(int row, int col) const;

  struct Move {
    int src, dst, n;
  };
  // Row moves since the renderer last drew; it replays them as terminal scrolls.
  std::vector<Move> moves;

 private:
  int rows_;
  std::vector<uint8_t> ch_;
  std::vector<Attr> at_;
};

}  // namespace pamu
