#include "platform/sgr.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pamu {

namespace {

using Mode = SgrState::Mode;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;
constexpr uint8_t kBel = 0x07;

// The 16 colours as xterm's default palette has them.
constexpr std::array<std::array<int, 3>, 16> kPalette = {{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

// One parameter of an SGR sequence with its sub-parameters (the parts of "38:2::255:0:0"); an
// empty part is -1.
struct Param {
  static constexpr int kParts = 6;
  int part[kParts] = {-1, -1, -1, -1, -1, -1};
  int parts = 0;
  int value() const { return part[0] < 0 ? 0 : part[0]; }
};

// The parameters of the sequence, at most kMax of them.
struct Params {
  static constexpr int kMax = 32;
  Param p[kMax];
  int n = 0;
};

Params parse_params(const char* s, size_t len) {
  Params out;
  Param cur;
  int num = -1;
  auto end_part = [&] {
    if (cur.parts < Param::kParts)
      cur.part[cur.parts] = num;
    cur.parts++;
    num = -1;
  };
  for (size_t k = 0; k <= len; k++) {
    const char c = k < len ? s[k] : ';';
    if (c >= '0' && c <= '9') {
      num = std::min((num < 0 ? 0 : num) * 10 + (c - '0'), 99999);
    } else if (c == ':') {
      end_part();
    } else if (c == ';') {
      end_part();
      if (out.n < Params::kMax)
        out.p[out.n++] = cur;
      cur = Param{};
    }
    // Other parameter bytes ("<=>?") stand only first, and such a sequence is no SGR one.
  }
  return out;
}

// A colour of "38", "48" and their sub-parameter forms: 5;n or 2;r;g;b. Returns the colour of
// the 16, or -1 when the form is not complete, and sets `used` to the parameters it took.
int extended_colour(const int* v, int n, int& used) {
  used = 0;
  if (n < 1)
    return -1;
  if (v[0] == 5) {
    used = std::min(n, 2);
    return n >= 2 && v[1] >= 0 && v[1] <= 255 ? colour256_to_16(v[1]) : -1;
  }
  if (v[0] == 2) {
    used = std::min(n, 4);
    if (n < 4)
      return -1;
    auto ch = [](int x) { return x >= 0 && x <= 255; };
    return ch(v[1]) && ch(v[2]) && ch(v[3]) ? nearest_colour16(v[1], v[2], v[3]) : -1;
  }
  used = 1;
  return -1;
}

LogAttr with_fg(LogAttr a, int c) {
  return static_cast<LogAttr>((a & ~kLogFgMask) | (c + 1));
}
LogAttr with_bg(LogAttr a, int c) {
  return static_cast<LogAttr>((a & ~kLogBgMask) | ((c + 1) << kLogBgShift));
}

void apply_sgr(SgrState& st) {
  if (st.params_len > 0 && st.params[0] >= '<' && st.params[0] <= '?')
    return;  // a private sequence ("\e[>4;2m" sets a key mode): no attribute
  const Params ps = parse_params(st.params, st.params_len);
  LogAttr a = st.attr;
  for (int i = 0; i < ps.n; i++) {
    const Param& p = ps.p[i];
    const int v = p.value();
    if (v == 38 || v == 48) {
      int vals[Param::kParts];
      int n = 0, used = 0, c = -1;
      if (p.parts > 1) {
        // "38:5:n", "38:2:r:g:b", or with the colour space id "38:2::r:g:b".
        for (int k = 1; k < std::min(p.parts, Param::kParts); k++)
          vals[n++] = p.part[k];
        if (n == 5 && vals[0] == 2) {
          vals[1] = vals[2];
          vals[2] = vals[3];
          vals[3] = vals[4];
          n = 4;
        }
        c = extended_colour(vals, n, used);
      } else {
        for (int k = i + 1; k < ps.n && n < 4; k++)
          vals[n++] = ps.p[k].value();
        c = extended_colour(vals, n, used);
        i += used;
      }
      if (c >= 0)
        a = v == 38 ? with_fg(a, c) : with_bg(a, c);
      continue;
    }
    if (v == 0) {
      a = 0;
    } else if (v == 1) {
      a |= kLogBold;
    } else if (v == 22) {
      a &= static_cast<LogAttr>(~kLogBold);
    } else if (v == 4) {
      // "4:0" is no underline; "4:3" a curly one, drawn as the plain one.
      if (p.parts > 1 && p.part[1] == 0)
        a &= static_cast<LogAttr>(~kLogUnderline);
      else
        a |= kLogUnderline;
    } else if (v == 24) {
      a &= static_cast<LogAttr>(~kLogUnderline);
    } else if (v == 7) {
      a |= kLogReverse;
    } else if (v == 27) {
      a &= static_cast<LogAttr>(~kLogReverse);
    } else if (v >= 30 && v <= 37) {
      a = with_fg(a, v - 30);
    } else if (v == 39) {
      a &= static_cast<LogAttr>(~kLogFgMask);
    } else if (v >= 40 && v <= 47) {
      a = with_bg(a, v - 40);
    } else if (v == 49) {
      a &= static_cast<LogAttr>(~kLogBgMask);
    } else if (v >= 90 && v <= 97) {
      a = with_fg(a, v - 90 + 8);
    } else if (v >= 100 && v <= 107) {
      a = with_bg(a, v - 100 + 8);
    }
    // Anything else (dim, italic, blink, hidden, crossed out, fonts...) is not shown.
  }
  st.attr = a;
}

}  // namespace

int nearest_colour16(int r, int g, int b) {
  int best = 0;
  long best_d = -1;
  for (int c = 0; c < 16; c++) {
    const long dr = r - kPalette[c][0], dg = g - kPalette[c][1], db = b - kPalette[c][2];
    const long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) {
      best = c;
      best_d = d;
    }
  }
  return best;
}

int colour256_to_16(int n) {
  if (n < 16)
    return std::max(n, 0);
  if (n < 232) {
    static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
    const int k = n - 16;
    return nearest_colour16(kLevel[k / 36], kLevel[k / 6 % 6], kLevel[k % 6]);
  }
  const int grey = 8 + 10 * (std::min(n, 255) - 232);
  return nearest_colour16(grey, grey, grey);
}

void shown_text(std::string_view bytes, SgrState& st, ShownText& out, uint32_t base) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  auto show = [&](size_t k, size_t len) {
    out.text.append(bytes.data() + k, len);
    out.attrs.insert(out.attrs.end(), len, st.attr);
    const size_t was = out.from.size();
    out.from.resize(was + len);
    uint32_t* f = out.from.data() + was;
    for (size_t j = 0; j < len; j++)
      f[j] = base + static_cast<uint32_t>(k + j);
  };
  for (size_t k = 0; k < n;) {
    const uint8_t b = p[k];
    if (st.mode == Mode::Text) {
      // A run of text up to the next ESC, in one piece.
      const void* esc = std::memchr(p + k, kEsc, n - k);
      const size_t end = esc ? static_cast<size_t>(static_cast<const uint8_t*>(esc) - p) : n;
      show(k, end - k);
      if (esc)
        st.mode = Mode::Esc;
      k = end + 1;
      continue;
    }
    // Whether the byte ends what was begun and then stands as text.
    bool text = false;
    switch (st.mode) {
      case Mode::Text:
        break;
      case Mode::Esc:
        if (b == '[') {
          st.mode = Mode::Csi;
          st.csi_inter = false;
          st.params_len = 0;
        } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
          st.mode = Mode::String;  // OSC, DCS, SOS, PM, APC: up to their terminator
        } else if (b >= 0x20 && b <= 0x2F) {
          st.mode = Mode::EscInter;
        } else if (b >= 0x30 && b <= 0x7E) {
          st.mode = Mode::Text;  // a two-byte sequence
        } else if (b != kEsc) {
          text = true;  // a second ESC begins anew: the first one stood alone
        }
        break;
      case Mode::EscInter:
        if (b >= 0x30 && b <= 0x7E)
          st.mode = Mode::Text;
        else if (b == kEsc)
          st.mode = Mode::Esc;
        else if (b < 0x20 || b > 0x2F)
          text = true;
        break;
      case Mode::Csi:
        if (b >= 0x30 && b <= 0x3F) {
          if (st.params_len < SgrState::kParams)
            st.params[st.params_len++] = static_cast<char>(b);
        } else if (b >= 0x20 && b <= 0x2F) {
          st.csi_inter = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          if (b == 'm' && !st.csi_inter)
            apply_sgr(st);
          st.mode = Mode::Text;  // any other final byte: a command that shows nothing
        } else if (b == kEsc) {
          st.mode = Mode::Esc;
        } else {
          text = true;
        }
        break;
      case Mode::String:
        if (b == kBel)
          st.mode = Mode::Text;
        else if (b == kEsc)
          st.mode = Mode::StringEsc;
        else if (b == '\r' || b == '\n' || b == kCan || b == kSub)
          text = true;
        break;
      case Mode::StringEsc:
        if (b != '\\') {
          // An ESC in a string ends it and begins a sequence of its own: this byte is read
          // again as the one after that ESC.
          st.mode = Mode::Esc;
          continue;
        }
        st.mode = Mode::Text;  // the string terminator
        break;
    }
    k++;
    if (!text)
      continue;
    st.mode = Mode::Text;
    // CAN and SUB cancel a sequence and show nothing; any other byte that breaks one is text.
    if (b != kCan && b != kSub)
      show(k - 1, 1);
  }
}

std::string without_sequences(std::string_view bytes) {
  SgrState st;
  ShownText t;
  shown_text(bytes, st, t);
  return std::move(t.text);
}

}  // namespace pamu
