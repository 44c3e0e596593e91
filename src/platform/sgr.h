// The escape sequences a host leaves in a captured log, read as a terminal reads them: an SGR
// sequence (ESC [ parameters m) gives the attributes of the text after it; every other
// sequence and control string (CSI with another final byte, OSC, DCS, SOS, PM, APC, a lone ESC
// pair) shows nothing. What is left is the text as shown: its bytes, the attributes of each and
// where each stands in the log's bytes. The screen, the search and the message list all read a
// log's text through this one reading, so that the search finds what the screen shows and
// nothing of a sequence ever reaches the terminal as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pamu {

// Attributes of shown text, in 13 bits: foreground and background each 0 for the terminal's
// default or 1 + a colour of the 16 (0 to 7 as SGR 30 to 37, 8 to 15 the bright ones of 90 to
// 97), and bold, underline and reverse. 0 is plain text.
using LogAttr = uint16_t;
inline constexpr LogAttr kLogFgMask = 0x001F;
inline constexpr int kLogBgShift = 5;
inline constexpr LogAttr kLogBgMask = 0x03E0;
inline constexpr LogAttr kLogBold = 0x0400;
inline constexpr LogAttr kLogUnderline = 0x0800;
inline constexpr LogAttr kLogReverse = 0x1000;

// The colour (0 to 15) of a foreground or background field, -1 for the default.
inline constexpr int log_fg(LogAttr a) {
  return (a & kLogFgMask) - 1;
}
inline constexpr int log_bg(LogAttr a) {
  return ((a & kLogBgMask) >> kLogBgShift) - 1;
}

// Where a reading stands between two pieces of one line: the attributes in force and a
// sequence begun but not ended (a row of 79 bytes cuts a longer line wherever it falls, and the
// next row goes on with the same line). A line starts with a fresh state.
struct SgrState {
  enum class Mode : uint8_t { Text, Esc, EscInter, Csi, String, StringEsc };
  static constexpr size_t kParams = 64;  // parameter bytes kept of one sequence

  LogAttr attr = 0;
  Mode mode = Mode::Text;
  bool csi_inter = false;  // the sequence has intermediate bytes: not an SGR one
  uint8_t params_len = 0;
  char params[kParams] = {};
};

// The shown text of a piece of a log: one entry a byte in each of the three.
struct ShownText {
  std::string text;
  std::vector<LogAttr> attrs;
  std::vector<uint32_t> from;  // the byte's offset in the log's bytes (from `base`)

  void clear() {
    text.clear();
    attrs.clear();
    from.clear();
  }
  size_t size() const { return text.size(); }
};

// Reads `bytes` (CP932, any bytes) from where `st` stands and appends what shows to `out`, the
// offsets counted from `base`; `st` is left where the bytes end. Bytes outside sequences show
// as they are (control bytes among them, which the screen shows as placeholders); CAN and SUB
// end a sequence and show nothing with it, as they do on a terminal; CR and LF end any sequence
// or control string and show as themselves.
void shown_text(std::string_view bytes, SgrState& st, ShownText& out, uint32_t base = 0);

// Only the text of `bytes` read from a fresh state (header fields of the message list).
std::string without_sequences(std::string_view bytes);

// The colour of the 16 nearest to an RGB colour, and to one of the 256-colour palette.
int nearest_colour16(int r, int g, int b);
int colour256_to_16(int n);

}  // namespace pamu
