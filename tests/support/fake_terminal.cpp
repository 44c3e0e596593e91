/*
 * Interprets the bytes written to an in-memory terminal and keeps the screen they would produce as
 * a grid of cells. Output goes through a byte-at-a-time state machine that either assembles a
 * UTF-8 character for drawing or collects an escape sequence and dispatches it by its final byte.
 * Both paths share the cursor, the current attribute, the scroll region and the character sets, so
 * the order of the bytes decides the result. Unsupported sequences are recorded in `stray` rather
 * than dropped. Input is separate: reads come from a scripted queue, and waiting moves only the
 * fake clock.
 */
#include "support/fake_terminal.h"

#include <algorithm>
#include <cstring>

#include "platform/east_asian_width.h"

namespace pamu::test {

FakeTerminal::FakeTerminal(int rows, int ambiguous_width)
    : rows_(rows), amb_(ambiguous_width), grid(rows, std::vector<Cell>(kCols)) {
  // The scroll region starts as the whole screen. Both ends are zero-based and inclusive, so 25
  // rows give 0 to 24.
  bottom_ = rows - 1;
}

void FakeTerminal::write(std::string_view bytes) {
  // One entry per call, so the way output was split into writes stays visible.
  writes.emplace_back(bytes);
  for (unsigned char b : bytes)
    feed(b);
}

int FakeTerminal::read(uint8_t* buf, int n, int timeout_ms) {
  if (reads.empty()) {
    if (timeout_ms < 0)
      return -1;
    clock.sleep_ms(timeout_ms);
    return 0;
  }
  Read r = reads.front();
  reads.pop_front();
  // The resize is applied before the result is looked at, so it can accompany an interrupted read
  // (-1) as well as one that delivers bytes.
  if (r.resize) {
    resized_flag = true;
    rows_ = r.rows ? r.rows : rows_;
    cols_ = r.cols ? r.cols : cols_;
  }
  if (r.result <= 0)
    return r.result;
  int k = std::min<int>(n, static_cast<int>(r.bytes.size()));
  std::memcpy(buf, r.bytes.data(), k);
  // What does not fit stays for the next read.
  if (k < static_cast<int>(r.bytes.size()))
    reads.push_front({r.bytes.substr(k), 1, false});
  return k;
}

// Reading the flag clears it, so a resize is reported once.
bool FakeTerminal::resized() {
  bool r = resized_flag;
  resized_flag = false;
  return r;
}

std::string FakeTerminal::row_text(int r) const {
  std::string s;
  for (const Cell& c : grid[r])
    if (!c.cont)
      s += c.text;
  return s;
}

// Empty when all these modes are at their defaults; otherwise names joined by blanks, such as
// "insert G0=0". G1 is named only while it is shifted in for drawing.
std::string FakeTerminal::drawing_modes() const {
  std::string m;
  auto add = [&](bool on, const std::string& name) {
    if (on)
      m += (m.empty() ? "" : " ") + name;
  };
  add(insert, "insert");
  add(origin, "origin");
  add(dec_on(1), "cursor-keys");
  add(keypad_app, "keypad");
  add(g0 != 'B', std::string("G0=") + g0);
  add(shifted_out, std::string("SO G1=") + g1);
  return m;
}

// `state_` is 0 for text, 1 after ESC, 2 inside a CSI sequence and 3 after an ESC intermediate
// byte. It lives in the object, so a sequence may be split across writes.
void FakeTerminal::feed(unsigned char b) {
  if (state_ == 1) {
    if (b == '[') {
      state_ = 2;
      params_.clear();
    } else if (b >= 0x20 && b <= 0x2F) {
      inter_.assign(1, static_cast<char>(b));
      state_ = 3;
    } else {
      inter_.clear();
      esc(static_cast<char>(b));
      state_ = 0;
    }
    return;
  }
  if (state_ == 3) {
    if (b >= 0x30 && b <= 0x7E)
      esc(static_cast<char>(b));
    else
      stray.push_back("bad ESC byte");
    state_ = 0;
    return;
  }
  if (state_ == 2) {
    if (b >= 0x20 && b <= 0x3F) {
      params_ += static_cast<char>(b);
    } else if (b >= 0x40 && b <= 0x7E) {
      csi(static_cast<char>(b));
      state_ = 0;
    } else {
      stray.push_back("bad CSI byte");
      state_ = 0;
    }
    return;
  }
  if (b == 0x1B) {
    state_ = 1;
    return;
  }
  if (b == 0x0E || b == 0x0F) {
    shifted_out = b == 0x0E;
    return;
  }
  if (b < 0x20 || b == 0x7F) {
    stray.push_back("control " + std::to_string(b));
    return;
  }
  // UTF-8
  if (need_ == 0) {
    if (b < 0x80) {
      put(b, std::string(1, static_cast<char>(b)));
      return;
    }
    utf_.assign(1, static_cast<char>(b));
    // The lead byte gives the number of bytes still to come and the top bits. For E2 94 80,
    // `need_` is 2 and `cp_` goes 0x02, 0x94, 0x2500.
    need_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    cp_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
    return;
  }
  utf_ += static_cast<char>(b);
  cp_ = cp_ << 6 | (b & 0x3F);
  if (--need_ == 0)
    put(cp_, utf_);
}

// A missing number becomes 0 and the result is never empty, so callers may use v[0] unchecked: ""
// gives {0} and "5;" gives {5, 0}.
std::vector<int> FakeTerminal::nums() const {
  std::vector<int> v;
  std::string p = params_;
  if (!p.empty() && p[0] == '?')
    p.erase(0, 1);
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(';', i);
    if (j == std::string::npos)
      j = p.size();
    v.push_back(j > i ? std::stoi(p.substr(i, j - i)) : 0);
    i = j + 1;
  }
  return v;
}

// Blanking one half of a wide character must blank the other too, or the row would keep a lone
// half.
void FakeTerminal::clear_cell(int r, int c) {
  Cell& x = grid[r][c];
  if (x.cont && c > 0)
    grid[r][c - 1] = Cell{" ", sgr_};
  if (!x.cont && c + 1 < kCols && grid[r][c + 1].cont)
    grid[r][c + 1] = Cell{" ", sgr_};
  x = Cell{" ", sgr_};
}

// Each step removes one row and inserts a blank one at the region's other end, so rows outside the
// region stay put.
void FakeTerminal::scroll(int n, bool up) {
  for (int k = 0; k < n; k++) {
    if (up) {
      grid.erase(grid.begin() + top_);
      grid.insert(grid.begin() + bottom_, std::vector<Cell>(kCols, Cell{" ", sgr_}));
    } else {
      grid.erase(grid.begin() + bottom_);
      grid.insert(grid.begin() + top_, std::vector<Cell>(kCols, Cell{" ", sgr_}));
    }
  }
}

void FakeTerminal::csi(char f) {
  std::vector<int> v = nums();
  int p0 = v[0] ? v[0] : 1;
  bool priv = !params_.empty() && params_[0] == '?';
  if (priv && (f == 'h' || f == 'l')) {
    for (int m : v)
      dec_mode(m, f == 'h');
    return;
  }
  if (priv) {
    stray.push_back("CSI " + params_ + f);
    return;
  }
  switch (f) {
    case 'h':
    case 'l':
      if (params_ == "4")
        insert = f == 'h';
      else
        stray.push_back("CSI " + params_ + f);
      break;
    case 'H':
      // In origin mode the rows are those of the scroll region, and the cursor stays in it.
      if (origin)
        row = std::clamp(top_ + p0, top_ + 1, bottom_ + 1) - 1;
      else
        row = std::clamp(p0, 1, rows_) - 1;
      col = std::clamp(v.size() > 1 && v[1] ? v[1] : 1, 1, kCols) - 1;
      break;
    case 'G':
      col = std::clamp(p0, 1, kCols) - 1;
      break;
    case 'J':
      if (v[0] != 2)
        stray.push_back("CSI J " + params_);
      for (int r = 0; r < rows_; r++)
        for (auto& c : grid[r])
          c = Cell{" ", sgr_};
      break;
    case 'X':
      for (int k = 0; k < p0 && col + k < kCols; k++)
        clear_cell(row, col + k);
      break;
    case 'S':
    case 'T':
      scroll(p0, f == 'S');
      break;
    case 'r':
      top_ = v[0] ? v[0] - 1 : 0;
      bottom_ = v.size() > 1 && v[1] ? v[1] - 1 : rows_ - 1;
      row = origin ? top_ : 0;
      col = 0;
      break;
    case 'm':
      // The attribute is the raw parameter text, and each sequence replaces the previous one
      // whole.
      sgr_ = params_ == "0" ? "" : params_;
      break;
    default:
      stray.push_back("CSI " + params_ + f);
  }
}

void FakeTerminal::esc(char f) {
  if (inter_ == "(") {
    g0 = f;
  } else if (inter_ == ")") {
    g1 = f;
  } else if (inter_.empty() && (f == '=' || f == '>')) {
    keypad_app = f == '=';
  } else {
    stray.push_back("ESC " + inter_ + f);
  }
  inter_.clear();
}

void FakeTerminal::dec_mode(int mode, bool on) {
  switch (mode) {
    case 25:
      cursor_visible = on;
      return;
    case 2026:
      in_update = on;
      return;
    case 6:
      // Setting or resetting origin mode puts the cursor at the home position.
      origin = on;
      row = on ? top_ : 0;
      col = 0;
      return;
    case 1049:
      // As xterm: the cursor is saved with the attribute, the character sets and origin mode,
      // and given back when the main screen returns.
      if (on && !alternate) {
        saved_ = Saved{row, col, sgr_, g0, g1, shifted_out, origin};
        main_grid_ = grid;
        grid.assign(rows_, std::vector<Cell>(kCols, Cell{" ", sgr_}));
        alternate = true;
      } else if (!on && alternate) {
        grid = main_grid_;
        alternate = false;
        row = saved_.row;
        col = saved_.col;
        sgr_ = saved_.sgr;
        g0 = saved_.g0;
        g1 = saved_.g1;
        shifted_out = saved_.shifted_out;
        origin = saved_.origin;
      }
      return;
    case 1047:
      // The alternate screen without the cursor's save.
      if (on != alternate) {
        // On entry the swap parks the main screen in `main_grid_` before the grid is blanked; on
        // exit the same swap brings it back.
        std::swap(grid, main_grid_);
        if (on)
          grid.assign(rows_, std::vector<Cell>(kCols, Cell{" ", sgr_}));
        alternate = on;
      }
      return;
    case 1:
    case 7:
    case 1000:
    case 1002:
    case 1003:
    case 1004:
    case 1005:
    case 1006:
    case 1015:
    case 2004:
      dec[mode] = on;
      return;
    default:
      stray.push_back("CSI ?" + std::to_string(mode) + (on ? "h" : "l"));
  }
}

int FakeTerminal::width(char32_t cp) const {
  if (cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F))
    return 1;
  return east_asian_wide(cp) ? 2 : amb_;
}

void FakeTerminal::put(char32_t cp, const std::string& text_in) {
  std::string text = text_in;
  // The line-drawing set stands in for the ASCII letters and signs from 0x5F on.
  static const char* const kLineDrawing[] = {" ", "◆", "▒", "␉", "␌", "␍", "␊", "°", "±", "␤", "␋",
                                             "┘", "┐", "┌", "└", "┼", "⎺", "⎻", "─", "⎼", "⎽", "├",
                                             "┤", "┴", "┬", "│", "≤", "≥", "π", "≠", "£", "·"};
  if ((shifted_out ? g1 : g0) == '0' && cp >= 0x5F && cp <= 0x7E)
    text = kLineDrawing[cp - 0x5F];
  // The width comes from the code received, not the glyph substituted: 'q' in the line-drawing set
  // shows "─" but still takes one column.
  int w = width(cp);
  // A wide character has no room for its right half in the last column, so it is stored there as a
  // single cell.
  if (w == 2 && col == kCols - 1)
    w = 1;
  if (insert) {
    std::vector<Cell>& r = grid[row];
    r.insert(r.begin() + col, w, Cell{" ", sgr_});
    r.resize(kCols);
  }
  clear_cell(row, col);
  if (w == 2)
    clear_cell(row, col + 1);
  grid[row][col] = Cell{text, sgr_};
  if (w == 2)
    grid[row][col + 1] = Cell{"", sgr_, true};
  col = std::min(col + w, kCols - 1);  // autowrap is off
}

}  // namespace pamu::test
