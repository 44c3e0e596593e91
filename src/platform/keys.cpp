#include "platform/keys.h"

namespace pamu {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kMaxParams = 32;  // longer sequences are nothing a key or mouse sends

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta). Meta counts as Alt.
int xterm_mods(int m) {
  if (m < 2)
    return 0;
  int bits = m - 1;
  int mods = 0;
  if (bits & 1)
    mods |= kModShift;
  if (bits & 2)
    mods |= kModAlt;
  if (bits & 4)
    mods |= kModCtrl;
  if (bits & 8)
    mods |= kModAlt;
  return mods;
}

int arrow_code(uint8_t final) {
  switch (final) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case 'C':
      return kKeyRight;
    case 'D':
      return kKeyBs;  // left is the same code as BS
  }
  return -1;
}

}  // namespace

void KeyDecoder::key(int code, int mods, std::vector<KeyEvent>& out) {
  KeyEvent k;
  k.ev.type = InputEvent::Key;
  k.ev.code = code;
  k.ev.mods = mods;
  out.push_back(k);
}

bool KeyDecoder::cursor_key(uint8_t final, int mods, int rxvt_mods, std::vector<KeyEvent>& out) {
  int arrow = arrow_code(final);
  if (arrow >= 0)
    key(arrow, mods, out);
  else if (final >= 'a' && final <= 'd')
    key(arrow_code(final - 'a' + 'A'), rxvt_mods, out);
  else if (final == 'H')
    key(kKeyHome, mods, out);
  else if (final == 'F')
    key(kKeyEnd, mods, out);
  else
    return false;
  return true;
}

void KeyDecoder::feed(const uint8_t* bytes, size_t n, std::vector<KeyEvent>& out) {
  for (size_t i = 0; i < n; i++) {
    uint8_t b = bytes[i];
    switch (st_) {
      case St::Ground:
        ground(b, out);
        break;
      case St::Esc:
        if (b == '[') {
          st_ = St::Csi;
          params_.clear();
          inter_ = bad_ = false;
        } else if (b == 'O') {
          st_ = St::Ss3;
          params_.clear();
          inter_ = bad_ = false;
        } else if (b == kEsc) {
          // ESC twice: the first was the key itself; the second may start a sequence.
          key(kKeyEsc, 0, out);
        } else if (b >= 0x80) {
          // Not a sequence: the ESC key, then a byte of text.
          key(kKeyEsc, 0, out);
          st_ = St::Ground;
          ground(b, out);
        } else {
          // Alt with a key (ESC x): no code of the reader, dropped.
          st_ = St::Ground;
        }
        break;
      case St::Csi:
        csi_byte(b, out);
        break;
      case St::CsiLinux:
        st_ = St::Ground;
        if (b < 0x40 || b > 0x7E)
          ground(b, out);
        break;
      case St::Ss3:
        ss3_byte(b, out);
        break;
      case St::X10Mouse:
        x10_[x10_n_++] = b;
        if (x10_n_ == 3) {
          st_ = St::Ground;
          int cb = x10_[0] - 32, x = x10_[1] - 32, y = x10_[2] - 32;
          bool release = (cb & 0x63) == 3;  // no motion, no wheel, button "3"
          if (cb >= 0 && x >= 1 && y >= 1)
            mouse_report(cb, x, y, release, out);
        }
        break;
    }
  }
}

void KeyDecoder::ground(uint8_t b, std::vector<KeyEvent>& out) {
  if (b == kEsc) {
    st_ = St::Esc;
  } else if (b == 0) {
    // A 0 byte is no key.
  } else if (b == 0x7F || b == 0x08) {
    key(kKeyBs, 0, out);  // Backspace, either way the terminal sends it
  } else if (b == '\r' || b == '\n') {
    key(kKeyRet, 0, out);
  } else if (b < 0x20) {
    // Ctrl with a letter; Tab stays a plain key.
    key(b, b == '\t' ? 0 : kModCtrl, out);
  } else {
    KeyEvent k;
    k.text = true;
    k.byte = b;
    out.push_back(k);
  }
}

void KeyDecoder::csi_byte(uint8_t b, std::vector<KeyEvent>& out) {
  if (b >= 0x30 && b <= 0x3F) {
    if (inter_)
      bad_ = true;  // a parameter after an intermediate breaks the grammar
    if (params_.size() < kMaxParams)
      params_.push_back(static_cast<char>(b));
    else
      bad_ = true;
  } else if (b >= 0x20 && b <= 0x2F) {
    inter_ = true;
  } else if (b >= 0x40 && b <= 0x7E) {
    st_ = St::Ground;
    if (bad_)
      return;
    if (!inter_ && params_.empty() && b == '[') {
      st_ = St::CsiLinux;
    } else if (!inter_ && params_.empty() && b == 'M') {
      st_ = St::X10Mouse;
      x10_n_ = 0;
    } else {
      csi_done(b, out);
    }
  } else if (b == kEsc) {
    st_ = St::Esc;  // the broken sequence is dropped; a new one starts
  } else if (b == 0x7F) {
    // DEL inside a sequence is ignored.
  } else if (b == 0x18 || b == 0x1A) {
    st_ = St::Ground;  // CAN and SUB cancel the sequence
  } else {
    // Any other byte cannot be part of the sequence: drop what came, keep the byte.
    st_ = St::Ground;
    ground(b, out);
  }
}

void KeyDecoder::params_to_numbers() {
  nums_.clear();
  int v = -1;
  for (char c : params_) {
    if (c >= '0' && c <= '9') {
      if (v < 0)
        v = 0;
      if (v < 100000)
        v = v * 10 + (c - '0');
    } else if (c == ';' || c == ':') {
      nums_.push_back(v);
      v = -1;
    }
  }
  nums_.push_back(v);
}

void KeyDecoder::csi_done(uint8_t final, std::vector<KeyEvent>& out) {
  char marker = params_.empty() ? 0 : params_[0];
  if (marker == '<') {
    if (!inter_ && (final == 'M' || final == 'm')) {
      params_.erase(0, 1);
      params_to_numbers();
      sgr_mouse(final == 'm', out);
    }
    return;
  }
  // Replies and private sequences ("\e[?...", "\e[>...") and anything with intermediates
  // carry no key.
  if (inter_ || marker == '=' || marker == '>' || marker == '?')
    return;
  params_to_numbers();
  int mods = nums_.size() >= 2 ? xterm_mods(nums_[1]) : 0;
  if (cursor_key(final, mods, kModShift, out))  // rxvt's Shift+arrows after CSI
    return;
  if (final == '~') {
    // The VT220 numbering (1 and 7 Home, 4 and 8 End: the Linux console's and rxvt's).
    switch (nums_[0]) {
      case 1:
      case 7:
        key(kKeyHome, mods, out);
        break;
      case 4:
      case 8:
        key(kKeyEnd, mods, out);
        break;
      case 5:
        key(kKeyPageUp, mods, out);
        break;
      case 6:
        key(kKeyPageDown, mods, out);
        break;
    }
  }
  // Everything else (Insert, Delete, the function keys, focus reports, cursor reports) has no
  // code and is dropped whole.
}

void KeyDecoder::ss3_byte(uint8_t b, std::vector<KeyEvent>& out) {
  if (b >= 0x30 && b <= 0x3F) {
    if (params_.size() < kMaxParams)
      params_.push_back(static_cast<char>(b));
    return;
  }
  if (b == kEsc) {
    st_ = St::Esc;
    return;
  }
  st_ = St::Ground;
  if (b < 0x40 || b > 0x7E) {
    ground(b, out);
    return;
  }
  params_to_numbers();
  int mods = xterm_mods(nums_.back());
  if (cursor_key(b, mods, kModCtrl, out))  // rxvt's Ctrl+arrows after SS3
    return;
  if (b == 'M') {
    key(kKeyRet, mods, out);  // keypad Enter
  } else if (b >= 'p' && b <= 'y') {
    key('0' + (b - 'p'), 0, out);  // keypad digits in application mode
  } else if (b >= 'j' && b <= 'o') {
    key("*+,-./"[b - 'j'], 0, out);
  } else if (b == 'X') {
    key('=', 0, out);
  }
  // F1-F4 (P-S) and the rest: dropped.
}

void KeyDecoder::sgr_mouse(bool release, std::vector<KeyEvent>& out) {
  if (nums_.size() != 3 || nums_[0] < 0 || nums_[1] < 1 || nums_[2] < 1)
    return;
  mouse_report(nums_[0], nums_[1], nums_[2], release, out);
}

void KeyDecoder::mouse_report(int b, int x, int y, bool release, std::vector<KeyEvent>& out) {
  KeyEvent k;
  InputEvent& e = k.ev;
  if (b & 4)
    e.mods |= kModShift;
  if (b & 8)
    e.mods |= kModAlt;
  if (b & 16)
    e.mods |= kModCtrl;
  e.x = x;
  e.y = y;
  if (b & 128)
    return;  // buttons 8 to 11
  if (b & 64) {
    // The wheel: 64 up, 65 down; sideways wheels and wheel "releases" mean nothing here.
    if ((b & 3) > 1 || release)
      return;
    e.type = InputEvent::MouseWheel;
    e.button = b & 3;
  } else if (b & 32) {
    e.type = InputEvent::MouseMove;
  } else {
    e.type = InputEvent::MouseButton;
    e.pressed = !release;
    int button = b & 3;
    if (button == 3) {
      if (!release)
        return;
      button = x10_last_button_;
    } else if (!release) {
      x10_last_button_ = button;
    }
    e.button = button;
  }
  out.push_back(k);
}

void KeyDecoder::flush_timeout(std::vector<KeyEvent>& out) {
  if (st_ == St::Esc) {
    st_ = St::Ground;
    key(kKeyEsc, 0, out);
  }
}

void KeyDecoder::abandon(std::vector<KeyEvent>& out) {
  flush_timeout(out);
  st_ = St::Ground;
}

}  // namespace pamu
