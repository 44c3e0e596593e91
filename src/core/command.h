// A command of the viewer is one row of its table: the keys and the mouse alternative that
// start it, when it applies, what it does, and its lines on the help screen. The loop and the
// help screen are both drawn from the rows, so a new command is its handler and one row.
#pragma once

#include <string>

namespace pamu {

// The mouse alternative of a command (only with a mouse: `mouseflg` 1).
enum class Mouse { None, StepUp, StepDown, LeftClick, RightClick };

// Where a help line stands: a row of the first page (4 to 22, at column 8), the page of H, which
// holds the original's commands and nothing else; or, for a command beyond them, the next free
// row of the pages of "?", in table order. A command that is on neither says so with
// kUnlisted, so that a row without any help line is a mistake a test can see.
constexpr int kLaterPage = -1;
constexpr int kUnlisted = -2;

// One line of a command's help. With `name` set, the line is `text`, then the text `name`
// gives (shown as text, since it comes from outside), then `end`: the "!" line names the shell
// it starts.
struct HelpLine {
  int row = 0;  // 0: no line
  const char* text = nullptr;
  std::string (*name)() = nullptr;
  const char* end = nullptr;
};

struct Command {
  int codes[3] = {};          // the key codes that start it (0: an unused column; no key is 0)
  Mouse mouse = Mouse::None;  // or this click or mouse step
  bool (*when)() = nullptr;   // it runs only when this holds (nullptr: always)
  void (*run)() = nullptr;    // what it does
  bool fresh_edit = false;    // the edit file of an earlier composition is deleted first
  HelpLine help[2] = {};      // its lines on the help screen, or {kUnlisted}
};

}  // namespace pamu
