#include "platform/renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "messages.h"
#include "platform/charset.h"
#include "platform/east_asian_width.h"
#include "platform/screen.h"
#include "platform/sgr.h"
#include "platform/sjis.h"
#include "platform/terminal.h"

namespace pamu {

namespace {

enum class Kind : uint8_t {
  Single,     // one column
  Wide,       // two columns on every terminal
  Ambiguous,  // two cells here, but a terminal may draw it one column wide
};

struct Glyph {
  char bytes[4];
  uint8_t len;
  Kind kind;
};

struct GlyphTable {
  Glyph single[256];
  Glyph pair[kSjisLeads][256];
};

Glyph make(std::string_view bytes, Kind kind) {
  Glyph g{};
  g.len = static_cast<uint8_t>(std::min<size_t>(bytes.size(), sizeof g.bytes));
  std::memcpy(g.bytes, bytes.data(), g.len);
  g.kind = kind;
  return g;
}

std::unique_ptr<GlyphTable> build_glyphs() {
  auto t = std::make_unique<GlyphTable>();
  const UserChar& geta = user_char(0x81, 0xAC);
  const Glyph geta_glyph = geta.len ? make(std::string_view(geta.bytes, geta.len), Kind::Wide)
                                    : make("??", Kind::Single);
  for (int b = 0; b < 256; b++) {
    // Control bytes and the bytes CP932 leaves unused stand in their cells as the placeholder.
    if (b < 0x20 || b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xFD) {
      t->single[b] = make(std::string_view(&kControlPlaceholder, 1), Kind::Single);
      continue;
    }
    const UserChar& c = user_char(static_cast<uint8_t>(b));
    if (c.len && c.code >= 0x20 && c.code != 0x7F) {
      t->single[b] = make(std::string_view(c.bytes, c.len), Kind::Single);
    } else {
      t->single[b] = make("?", Kind::Single);  // includes a lead byte standing alone
    }
  }
  for (int l = 0x81; l <= 0xFC; l++) {
    if (!sjis_lead(static_cast<uint8_t>(l)))
      continue;
    for (int r = 0; r < 256; r++) {
      Glyph& g = t->pair[sjis_lead_index(static_cast<uint8_t>(l))][r];
      if (!sjis_trail(static_cast<uint8_t>(r))) {
        g = make("?", Kind::Single);
        continue;
      }
      const UserChar& c = user_char(static_cast<uint8_t>(l), r);
      // The user-defined area maps to private code points that no terminal can show.
      if (!c.len || (c.code >= 0xE000 && c.code <= 0xF8FF)) {
        g = geta_glyph;
      } else {
        g = make(std::string_view(c.bytes, c.len),
                 east_asian_wide(c.code) ? Kind::Wide : Kind::Ambiguous);
      }
    }
  }
  return t;
}

const GlyphTable& glyphs() {
  static std::unique_ptr<GlyphTable> tables[3];
  auto& t = tables[static_cast<int>(user_charset())];
  if (!t)
    t = build_glyphs();
  return *t;
}

// Cell widths of a row as Screen::cell_class sees it: 1 or 2 where a character starts, 0 on
// the trail half. A lone lead byte is a one-column character.
void split_row(const uint8_t* ch, uint8_t* width) {
  int i = 0;
  while (i < kCols) {
    if (sjis_char_len(ch + i, static_cast<size_t>(kCols - i)) == 2) {
      width[i] = 2;
      width[i + 1] = 0;
      i += 2;
    } else {
      width[i++] = 1;
    }
  }
}

void append_csi(std::string& out, int n, char final) {
  char buf[16];
  int len = n == 1 ? std::snprintf(buf, sizeof buf, "\x1b[%c", final)
                   : std::snprintf(buf, sizeof buf, "\x1b[%d%c", n, final);
  out.append(buf, len);
}

}  // namespace

// A cell's log attribute holds every bit of a LogAttr.
static_assert((kLogFgMask | kLogBgMask | kLogBold | kLogUnderline | kLogReverse) == kAttrLogMask);

void Renderer::set_attr(uint16_t a) {
  if (attr_ == a)
    return;
  if (a & kAttrLog) {
    // A log's colours, from what its sequences asked for: only these codes of ours reach the
    // terminal, never the log's own bytes.
    const LogAttr la = static_cast<LogAttr>(a & kAttrLogMask);
    char buf[48];
    int len = std::snprintf(buf, sizeof buf, "\x1b[0%s%s%s", la & kLogBold ? ";1" : "",
                            la & kLogUnderline ? ";4" : "", la & kLogReverse ? ";7" : "");
    if (const int fg = log_fg(la); fg >= 0)
      len += std::snprintf(buf + len, sizeof buf - len, ";%d", fg < 8 ? 30 + fg : 90 + fg - 8);
    if (const int bg = log_bg(la); bg >= 0)
      len += std::snprintf(buf + len, sizeof buf - len, ";%d", bg < 8 ? 40 + bg : 100 + bg - 8);
    buf[len++] = 'm';
    out_.append(buf, len);
  } else if (a & kAttrReverse) {
    int c = a & kAttrColourMask;
    if (c == 0 || c == 7) {
      // The white reverse (the search marks, a list's selected row, a box's preselected
      // answer): the terminal's own reverse video, which stands out on a light theme as on a
      // dark one, where black on the palette's white barely shows on a white background.
      out_ += "\x1b[0;7m";
    } else {
      // Reverse video in a colour: the coloured field with dark text, whatever the theme.
      char buf[16];
      int len = std::snprintf(buf, sizeof buf, "\x1b[0;30;4%dm", c);
      out_.append(buf, len);
    }
  } else {
    out_ += "\x1b[m";
  }
  attr_ = a;
}

void Renderer::move_to(int row, int col) {
  if (row == cursor_row_ && col == cursor_col_)
    return;
  if (row == cursor_row_) {
    append_csi(out_, col + 1, 'G');
  } else {
    char buf[24];
    int len = col == 0 ? std::snprintf(buf, sizeof buf, "\x1b[%dH", row + 1)
                       : std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    out_.append(buf, len);
  }
  cursor_row_ = row;
  cursor_col_ = col;
}

void Renderer::replay_moves(Screen& s) {
  bool any = false;
  int top = -1, bottom = -1;
  for (const Screen::Move& m : s.moves) {
    int dist = std::abs(m.dst - m.src);
    if (m.n <= 0 || dist == 0 || m.n < dist)
      continue;  // cheaper drawn than scrolled
    int lo = std::min(m.src, m.dst);
    int hi = std::max(m.src, m.dst) + m.n - 1;
    if (lo < 0 || hi >= rows_)
      continue;
    if (!any) {
      set_attr(kAttrNormal);  // the rows a scroll uncovers take the current background
      any = true;
    }
    if (lo != top || hi != bottom) {
      char buf[24];
      int len = std::snprintf(buf, sizeof buf, "\x1b[%d;%dr", lo + 1, hi + 1);
      out_.append(buf, len);
      top = lo;
      bottom = hi;
    }
    bool up = m.dst < m.src;
    append_csi(out_, dist, up ? 'S' : 'T');
    // The same on the copy of the terminal.
    int keep = hi - lo + 1 - dist;
    uint8_t* ch = &ch_[lo * kCols];
    uint16_t* at = &at_[lo * kCols];
    size_t moved = static_cast<size_t>(keep) * kCols, gap = static_cast<size_t>(dist) * kCols;
    if (up) {
      std::memmove(ch, ch + gap, moved);
      std::memmove(at, at + gap, moved * sizeof *at);
      std::memset(ch + moved, ' ', gap);
      std::fill_n(at + moved, gap, kAttrNormal);
    } else {
      std::memmove(ch + gap, ch, moved);
      std::memmove(at + gap, at, moved * sizeof *at);
      std::memset(ch, ' ', gap);
      std::fill_n(at, gap, kAttrNormal);
    }
  }
  if (any) {
    out_ += "\x1b[r";  // the full region again; this also homes the cursor
    cursor_row_ = cursor_col_ = -1;
  }
}

void Renderer::draw_row(const Screen& s, int row) {
  const GlyphTable& gt = glyphs();
  const uint8_t* nc = s.chars(row);
  const uint16_t* na = s.attrs(row);
  uint8_t* oc = &ch_[row * kCols];
  uint16_t* oa = &at_[row * kCols];
  uint8_t nw[kCols], ow[kCols];
  split_row(nc, nw);
  split_row(oc, ow);

  // A character is unchanged when the terminal shows the same character starting in the
  // same column: same width, bytes and attributes.
  auto same = [&](int c) {
    if (nw[c] != ow[c])
      return false;
    for (int k = 0; k < nw[c]; k++) {
      if (nc[c + k] != oc[c + k] || na[c + k] != oa[c + k])
        return false;
    }
    return true;
  };
  auto glyph = [&](int c) -> const Glyph& {
    return nw[c] == 2 ? gt.pair[sjis_lead_index(nc[c])][nc[c + 1]] : gt.single[nc[c]];
  };
  auto put = [&](int c) {
    const Glyph& g = glyph(c);
    set_attr(na[c]);
    if (g.kind == Kind::Ambiguous) {
      // Erase both cells, draw, and step to the next column ourselves: right whether the
      // terminal draws the character one or two columns wide.
      out_ += "\x1b[2X";
      out_.append(g.bytes, g.len);
      append_csi(out_, c + 3, 'G');
    } else {
      out_.append(g.bytes, g.len);
    }
    int next = c + nw[c];
    // Autowrap is off: in the last column the cursor stays put.
    cursor_col_ = next < kCols ? next : -1;
  };

  int c = 0;
  while (c < kCols) {
    if (same(c)) {
      c += nw[c];
      continue;
    }
    move_to(row, c);
    while (c < kCols) {
      if (!same(c)) {
        put(c);
        c += nw[c];
        continue;
      }
      // A short run of unchanged plain characters costs less drawn again than jumped over.
      int g = c, cost = 0;
      bool redraw = true;
      while (g < kCols && same(g)) {
        const Glyph& gl = glyph(g);
        cost += gl.len;
        if (gl.kind == Kind::Ambiguous || na[g] != attr_ || cost > 4) {
          redraw = false;
          break;
        }
        g += nw[g];
      }
      if (!redraw || g >= kCols)
        break;
      while (c < g) {
        put(c);
        c += nw[c];
      }
    }
  }
  std::memcpy(oc, nc, kCols);
  std::memcpy(oa, na, kCols * sizeof *oa);
}

std::string terminal_too_small_text(int rows, int cols, int need_rows) {
  char msg[256];
  std::snprintf(msg, sizeof msg, msg::TERMINAL_TOO_SMALL, need_rows, cols, rows);
  // Broken at its blanks into lines as wide as the window (a word wider than it is cut), so
  // that the size at its end always shows; when there are more lines than rows, the last ones.
  const int width = std::max(cols, 1);
  std::vector<std::string> lines(1);
  int used = 0;
  std::string_view text(msg);
  for (size_t at = 0; at < text.size();) {
    // The size in its parentheses stays on one line where the width allows.
    size_t end = text.find(' ', at);
    const size_t close = text.find(')', at);
    if (text[at] == '(' && close != std::string_view::npos &&
        static_cast<int>(close + 1 - at) <= width)
      end = close + 1;
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    int w = 0;
    size_t cut = 0;
    while (cut < word.size()) {
      const size_t n = static_cast<size_t>(
          sjis_char_len(reinterpret_cast<const uint8_t*>(word.data()) + cut, word.size() - cut));
      if (w + static_cast<int>(n) > width)
        break;
      w += static_cast<int>(n);  // a double-byte character is two columns wide
      cut += n;
    }
    word = word.substr(0, cut);
    if (used > 0 && used + 1 + w > width) {
      lines.emplace_back();
      used = 0;
    }
    if (used > 0) {
      lines.back() += ' ';
      used++;
    }
    lines.back() += word;
    used += w;
  }
  const size_t first = rows > 0 && lines.size() > static_cast<size_t>(rows)
                           ? lines.size() - static_cast<size_t>(rows)
                           : 0;
  std::string out;
  for (size_t k = first; k < lines.size(); k++) {
    if (k > first)
      out += "\r\n";
    out += to_user(lines[k]);
  }
  return out;
}

void Renderer::present(Screen& s) {
  out_.clear();
  if (t_.screen_lost())
    invalidate();
  if (!valid_) {
    // A window made smaller than the screen cannot show it: one clear line until it grows,
    // written again only when it changes (long work presents many times a second).
    int tr = 0, tc = 0;
    t_.size(tr, tc);
    if (tr < s.rows() || tc < kCols) {
      std::string line = "\x1b[r\x1b[m\x1b[H\x1b[2J" + terminal_too_small_text(tr, tc, s.rows());
      if (line != too_small_shown_) {
        t_.write(line);
        bytes_written_ += line.size();
        too_small_shown_ = line;
      }
      too_small_ = true;
      s.moves.clear();
      return;
    }
    too_small_shown_.clear();
    too_small_ = false;
  }
  if (!valid_ || rows_ != s.rows()) {
    rows_ = s.rows();
    ch_.assign(static_cast<size_t>(rows_) * kCols, ' ');
    at_.assign(static_cast<size_t>(rows_) * kCols, kAttrNormal);
    out_ += "\x1b[r\x1b[m\x1b[H\x1b[2J";
    attr_ = kAttrNormal;
    cursor_row_ = cursor_col_ = 0;
    cursor_shown_ = -1;
    valid_ = true;
  } else {
    replay_moves(s);
  }
  s.moves.clear();

  for (int r = 0; r < rows_; r++)
    draw_row(s, r);

  if (s.cursor_shown) {
    move_to(std::clamp(s.row, 0, rows_ - 1), std::clamp(s.col, 0, kCols - 1));
  }
  if (cursor_shown_ != static_cast<int>(s.cursor_shown)) {
    out_ += s.cursor_shown ? "\x1b[?25h" : "\x1b[?25l";
    cursor_shown_ = s.cursor_shown;
  }
  if (out_.empty())
    return;

  // One synchronized update in one write: the terminal shows no half-drawn screen.
  std::string frame;
  frame.reserve(out_.size() + 16);
  frame += "\x1b[?2026h";
  frame += out_;
  frame += "\x1b[?2026l";
  t_.write(frame);
  bytes_written_ += frame.size();
}

}  // namespace pamu
