/*
 * Turns byte streams into cells, cursor moves and attribute changes on one shared Screen. Escape
 * sequences are recognised on only one of the four entry points, a state machine that hands each
 * finished sequence to csi(). That path and the direct one share text_byte(), which pairs lead and
 * trail bytes through lead_, while the other two pair bytes straight from their buffer. The
 * sequence state and its parameters outlive a call, so a sequence may be split between writes; a
 * waiting lead byte does not.
 */
#include "platform/interp.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/sgr.h"
#include "platform/sjis.h"

namespace pamu {

namespace {

// An empty field counts as 0 and the result is never empty: "" gives {0}, "1;;3" gives {1, 0, 3}
// and "5;" gives {5, 0}.
std::vector<int> split_params(const std::string& p) {
  std::vector<int> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(';', i);
    if (j == std::string::npos)
      j = p.size();
    out.push_back(j > i ? std::atoi(p.substr(i, j - i).c_str()) : 0);
    i = j + 1;
  }
  return out;
}

}  // namespace

void ConsoleInterp::flush_lead() {
  if (lead_ >= 0) {
    s_.put_char(static_cast<uint8_t>(lead_), -1, true);
    lead_ = -1;
  }
}

void ConsoleInterp::control(uint8_t b, bool direct) {
  switch (b) {
    case '\r':
      s_.col = 0;
      return;
    case '\n':
      // Direct output keeps the column on LF and stays put on the bottom row; standard output
      // returns to column 0 and scrolls there.
      if (!direct)
        s_.col = 0;
      if (s_.row + 1 < s_.rows()) {
        s_.row++;
      } else if (!direct) {
        s_.scroll_up();
      }
      return;
    case '\b':
      if (s_.col > 0)
        s_.col = std::min(s_.col, kCols) - 1;
      return;
    case '\t':
      if (!direct) {
        // Column 10 gives (10 / 8 + 1) * 8 = 16; the cells on the way are overwritten with spaces.
        int next = std::min((s_.col / 8 + 1) * 8, kCols);
        while (s_.col < next)
          s_.put_char(' ', -1, true);
        return;
      }
      break;
    case 0x07:
      if (!direct)
        return;  // the bell makes no mark
      break;
    default:
      break;
  }
  s_.put_char(b, -1, !direct);
}

void ConsoleInterp::text_byte(uint8_t b, bool direct) {
  if (lead_ >= 0) {
    // Tested before anything else, since a trail byte may have the value of an ASCII character. If
    // the pair fails, the lead gets a cell of its own and b is read afresh, perhaps as a new lead.
    if (sjis_trail(b)) {
      s_.put_char(static_cast<uint8_t>(lead_), b, !direct);
      lead_ = -1;
      return;
    }
    flush_lead();
  }
  if (sjis_lead(b)) {
    lead_ = b;
    return;
  }
  if (b < 0x20 || b == 0x7F) {
    control(b, direct);
    return;
  }
  s_.put_char(b, -1, !direct);
}

void ConsoleInterp::write_direct(std::string_view bytes) {
  for (unsigned char b : bytes)
    text_byte(b, true);
  flush_lead();
}

void ConsoleInterp::write_text(std::string_view bytes) {
  flush_lead();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t k = 0; k < bytes.size();) {
    if (sjis_char_len(p + k, bytes.size() - k) == 2) {
      s_.put_char(p[k], p[k + 1], false);
      k += 2;
    } else {
      s_.put_char(p[k], -1, false);
      k++;
    }
  }
}

void ConsoleInterp::write_shown(const ShownText& t) {
  flush_lead();
  const Attr keep = s_.attr;
  const auto* p = reinterpret_cast<const uint8_t*>(t.text.data());
  const size_t n = t.size();
  for (size_t k = 0; k < n;) {
    // attrs is indexed by byte, so a two-byte character takes the entry of its lead and the
    // trail's entry is skipped.
    s_.attr = log_cell_attr(t.attrs[k]);
    if (sjis_char_len(p + k, n - k) == 2) {
      s_.put_char(p[k], p[k + 1], false);
      k += 2;
    } else {
      s_.put_char(p[k], -1, false);
      k++;
    }
  }
  s_.attr = keep;
}

void ConsoleInterp::write(std::string_view bytes) {
  for (unsigned char b : bytes) {
    switch (st_) {
      case State::Text:
        if (b == 0x1B) {
          // The waiting lead must reach its cell before the sequence can move the cursor or change
          // the attribute.
          flush_lead();
          st_ = State::Esc;
        } else {
          text_byte(b, false);
        }
        break;
      case State::Esc:
        if (b == '[') {
          params_.clear();
          st_ = State::Csi;
        } else if (b >= 0x20 && b <= 0x2F) {
          st_ = State::EscInter;
        } else {
          st_ = State::Text;  // a two-byte sequence: swallowed
        }
        break;
      case State::EscInter:
        if (b < 0x20 || b > 0x2F)
          st_ = State::Text;
        break;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) {
          csi(b);
          st_ = State::Text;
        } else if (b >= 0x20 && b <= 0x3F) {
          // Parameter bytes past 64 are dropped, but the sequence still runs on to its final byte.
          if (params_.size() < 64)
            params_.push_back(static_cast<char>(b));
        } else {
          st_ = State::Text;  // a broken sequence ends here
        }
        break;
    }
  }
  flush_lead();
}

void ConsoleInterp::sgr() {
  std::vector<int> ps = split_params(params_);
  for (int p : ps) {
    if (p == 0) {
      s_.attr = kAttrNormal;
    } else if (p == 7) {
      s_.attr = static_cast<Attr>(s_.attr | kAttrReverse);
      if ((s_.attr & kAttrColourMask) == 0)
        s_.attr |= 7;
    } else if (p >= 30 && p <= 37) {
      int c = p - 30;
      // Only the colour bits change, so reverse video set earlier stays. Colour 0 becomes 7.
      s_.attr = static_cast<Attr>((s_.attr & ~kAttrColourMask) | (c == 0 ? 7 : c));
    } else if (p >= 40 && p <= 47) {
      // A background colour is shown as reverse video in that colour.
      int c = p - 40;
      // Replaces the whole attribute, so order matters: "31;42" ends as kAttrReverse | 2, with the
      // 31 lost.
      s_.attr = static_cast<Attr>(kAttrReverse | (c == 0 ? 7 : c));
    }
  }
}

void ConsoleInterp::csi(uint8_t final) {
  bool priv = !params_.empty() && params_[0] == '>';
  if (priv) {
    if (final == 'h' || final == 'l') {
      // Skips the '>' and reads just the first number. The sense is inverted: ">5h" hides the
      // cursor, ">5l" shows it.
      int p = std::atoi(params_.c_str() + 1);
      bool set = final == 'h';
      if (p == 1)
        s_.fnkey_line = !set;
      if (p == 5)
        s_.cursor_shown = !set;
    }
    return;
  }
  if (!params_.empty() && (params_[0] < '0' || params_[0] > ';'))
    return;  // other private ones
  std::vector<int> ps = split_params(params_);
  int p0 = ps.empty() ? 0 : ps[0];
  int rows = s_.rows();
  switch (final) {
    case 'H':
    case 'f': {
      int r = p0;
      int c = ps.size() > 1 ? ps[1] : 0;
      // Positions count from 1, and a missing or zero one means the first: "5;10" gives row 4,
      // column 9.
      s_.row = std::clamp(r < 1 ? 0 : r - 1, 0, rows - 1);
      s_.col = std::clamp(c < 1 ? 0 : c - 1, 0, kCols - 1);
      break;
    }
    case 'J':
      if (p0 == 2) {
        s_.clear_all();
        s_.row = s_.col = 0;
      } else if (p0 == 0) {
        s_.clear_to_end_of_screen();
      } else if (p0 == 1) {
        for (int r = 0; r < s_.row; r++)
          s_.clear_row(r);
        // The cursor's own cell is blanked too; the bound keeps a column of kCols inside the row.
        for (int c = 0; c <= std::min(s_.col, kCols - 1); c++)
          s_.chars(s_.row)[c] = ' ';
      }
      break;
    case 'K':
      if (p0 == 0) {
        s_.clear_to_end_of_line();
      } else if (p0 == 2) {
        s_.clear_row(s_.row);
      }
      break;
    case 's':
      s_.saved_row = s_.row;
      s_.saved_col = s_.col;
      s_.saved_attr = s_.attr;
      break;
    case 'u':
      s_.row = s_.saved_row;
      s_.col = s_.saved_col;
      s_.attr = s_.saved_attr;
      break;
    case 'm':
      sgr();
      break;
    case 'A':
      // A missing or zero count moves by one, here and in the other three directions.
      s_.row = std::max(0, s_.row - std::max(1, p0));
      break;
    case 'B':
      s_.row = std::min(rows - 1, s_.row + std::max(1, p0));
      break;
    case 'C':
      s_.col = std::min(kCols - 1, s_.col + std::max(1, p0));
      break;
    case 'D':
      s_.col = std::max(0, std::min(s_.col, kCols - 1) - std::max(1, p0));
      break;
    default:
      break;  // unknown sequences are swallowed
  }
}

}  // namespace pamu
