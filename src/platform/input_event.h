// What the terminal hands the reader: keys with their modifiers, mouse reports and resizes, and
// the source that delivers them (the real terminal, or a scripted one in tests).
#pragma once

namespace pamu {

// The reader's key codes. Character bytes 32..255 stand for themselves.
enum KeyCode : int {
  kKeyNone = -1,  // no key was waiting
  kKeyBs = 8,     // BS and the left arrow
  kKeyDown = 10,
  kKeyUp = 11,
  kKeyRight = 12,
  kKeyRet = 13,
  kKeyHome = 26,  // HOME/CLR
  kKeyEsc = 27,
  // Keys the original keyboard gave no code: above the byte range, so that nothing that reads
  // bytes can take them for text, and handed only to a screen that asks for them (a list that
  // pages). Home is HOME/CLR above.
  kKeyPageUp = 0x101,
  kKeyPageDown = 0x102,
  kKeyEnd = 0x103,
};

// Modifier bits that came with a key or a mouse report.
enum : int { kModShift = 1, kModAlt = 2, kModCtrl = 4 };

struct InputEvent {
  // Refused: a typed character that CP932 cannot hold; it was dropped, nothing else came of it.
  enum Type { None, Key, MouseButton, MouseMove, MouseWheel, Resize, Refused } type = None;
  int code = 0;          // Key: the key code (8, 10, 11, 12, 13, 26, 27, 32..255, 0x101..0x103)
  int mods = 0;          // kMod* bits
  int button = 0;        // MouseButton: 0 left, 2 right (1 middle); MouseWheel: 0 up, 1 down
  bool pressed = false;  // MouseButton: press (true) or release (false)
  int x = 0, y = 0;      // MouseButton, MouseMove: cell position, counted from 1
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Next event, waiting at most timeout_ms (0: not at all, -1: without limit). False when none
  // came in that time (or the wait was interrupted).
  virtual bool next(InputEvent& ev, int timeout_ms) = 0;
  // True when the terminal reports the mouse.
  virtual bool has_mouse() = 0;
  // Throws away everything not yet handed out: a half-read key sequence and what was typed
  // meanwhile (after another program had the terminal).
  virtual void discard() {}
};

}  // namespace pamu
