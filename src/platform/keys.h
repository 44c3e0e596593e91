// The key decoder: the bytes that a terminal sends for keys and mouse reports, turned into the
// reader's key codes. A pure state machine over bytes (ECMA-48 control sequences, SS3, two-byte
// escapes), so that a sequence split across reads is put together and an unknown one is
// dropped whole. No I/O: the caller feeds bytes and says when the lone-ESC timeout is up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input_event.h"

namespace pamu {

// One decoded item: a byte of typed text (still in the user's character set), or a key code
// or mouse report ready for the input layer.
struct KeyEvent {
  bool text = false;
  uint8_t byte = 0;  // text: the byte
  InputEvent ev;     // otherwise: a Key, MouseButton, MouseMove or MouseWheel event
};

class KeyDecoder {
 public:
  // Decodes `n` bytes, appending what they complete to `out`.
  void feed(const uint8_t* bytes, size_t n, std::vector<KeyEvent>& out);
  void feed(const std::string& bytes, std::vector<KeyEvent>& out) {
    feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  }

  // True while an ESC has come with nothing after it yet.
  bool lone_esc() const { return st_ == St::Esc; }
  // True while any sequence is incomplete.
  bool pending() const { return st_ != St::Ground; }

  // The lone-ESC timeout has run out: a waiting ESC is the ESC key (27); the start of a
  // longer sequence is kept, since its rest may still be on the way.
  void flush_timeout(std::vector<KeyEvent>& out);
  // Nothing more came for a long time: an incomplete sequence is thrown away (a lone ESC
  // still counts as the ESC key).
  void abandon(std::vector<KeyEvent>& out);
  // Forgets a half-read sequence without giving anything out.
  void reset() { *this = KeyDecoder{}; }

 private:
  enum class St {
    Ground,
    Esc,       // ESC seen
    Csi,       // ESC [ and parameters / intermediates
    CsiLinux,  // ESC [ [ : the Linux console's F1-F5, one more byte
    Ss3,       // ESC O and optional parameters
    X10Mouse,  // ESC [ M : three raw bytes follow
  };

  void ground(uint8_t b, std::vector<KeyEvent>& out);
  void csi_byte(uint8_t b, std::vector<KeyEvent>& out);
  void csi_done(uint8_t final, std::vector<KeyEvent>& out);
  void ss3_byte(uint8_t b, std::vector<KeyEvent>& out);
  void sgr_mouse(bool release, std::vector<KeyEvent>& out);
  void mouse_report(int b, int x, int y, bool release, std::vector<KeyEvent>& out);
  void params_to_numbers();

  static void key(int code, int mods, std::vector<KeyEvent>& out);
  // The final bytes that CSI and SS3 share: the arrows, rxvt's lower-case arrows (which carry
  // `rxvt_mods`), Home and End. False for any other byte, which gives nothing.
  static bool cursor_key(uint8_t final, int mods, int rxvt_mods, std::vector<KeyEvent>& out);

  St st_ = St::Ground;
  std::string params_;  // parameter bytes 0x30-0x3F
  bool inter_ = false;  // an intermediate byte came
  bool bad_ = false;    // the sequence broke the grammar or grew too long
  std::vector<int> nums_;
  uint8_t x10_[3] = {};
  int x10_n_ = 0;
  int x10_last_button_ = 0;  // the legacy report does not say which button was let go
};

}  // namespace pamu
