#include "core/viewer.h"

#include "compose/board.h"
#include "compose/composers.h"
#include "compose/upedit.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/help.h"
#include "core/panic.h"
#include "core/position.h"
#include "core/quit.h"
#include "core/shell.h"
#include "log/reader.h"
#include "output/cut.h"
#include "output/print.h"
#include "session/state.h"
#include "session/workfiles.h"

namespace pamu {

namespace {

constexpr int kShiftGroup = 0x0E;
constexpr int kShiftAlone = 0x01;
constexpr int kCtrlAlone = 0x10;

void scroll_up() {
  int s = 1;
  if (top > 4 && bcheck(kShiftGroup, kCtrlAlone) == 1) {
    s = 4;
  } else if (top > 2 && bcheck(kShiftGroup, kShiftAlone) == 1) {
    s = 2;
  }
  scroll_up_rows(s);
}

void scroll_down() {
  int s = 0;
  if (top + exline + 26 < btm && bcheck(kShiftGroup, kCtrlAlone) == 1) {
    s = 4;
  } else if (top + exline + 24 < btm && bcheck(kShiftGroup, kShiftAlone) == 1) {
    s = 2;
  } else if (top + exline + 23 < btm) {
    s = 1;
  }
  if (s)
    scroll_down_rows(s);
}

void next_message() {
  file_seek(1, 1);
  mesread(0, 0);
  rcount++;
}

void previous_message() {
  file_seek(1, 0);
  mesread(1, 0);
  rcount--;
}

// What a command needs before it runs. A key whose command does not apply is still taken:
// the checking ends with it, and nothing happens.
bool above_first_line() {
  return top > 1;
}
bool has_next() {
  return rcount < mcount && mcount > 0;
}
bool has_previous() {
  return rcount > 1 && mcount > 0;
}
bool message_shown() {
  return rcount >= 1;
}
bool board_message_shown() {
  return rcount >= 1 && mess_flg == 1;
}
bool printable() {
  return rcount >= 1 && print.prt_flg == 1;
}

// The mouse alternative of a command (only with a mouse: `mouseflg` 1).
enum class Mouse { None, StepUp, StepDown, LeftClick, RightClick };

constexpr int kNoCode = -1000;  // an unused key column

struct Command {
  int codes[3];    // the key codes that run it
  Mouse mouse;     // or this click or mouse step
  bool (*when)();  // it runs only when this holds (nullptr: always)
  void (*run)();   // what it does
};

// The commands in the order in which a pass tests them; the first whose key, click or step
// matches is taken, and at most one runs in a pass.
const Command kCommands[] = {
    {{kKeyUp, '8', kNoCode}, Mouse::StepUp, above_first_line, scroll_up},
    {{kKeyDown, '2', kNoCode}, Mouse::StepDown, nullptr, scroll_down},
    {{kKeyRight, kKeyRet, '6'}, Mouse::RightClick, has_next, next_message},
    {{kKeyBs, '4', kNoCode}, Mouse::LeftClick, has_previous, previous_message},
    {{'j', 'J', kNoCode}, Mouse::None, nullptr, jump_position},
    {{'s', 'S', kNoCode}, Mouse::None, message_shown, save_position},
    {{'h', 'H', kNoCode}, Mouse::None, nullptr, help_screen},
    {{'r', 'R', kNoCode},
     Mouse::None,
     message_shown,
     [] { responce(sv.editf, sv.upfil, sv.menu_f, bcheck(kShiftGroup, kShiftAlone)); }},
    {{'w', 'W', kNoCode},
     Mouse::None,
     board_message_shown,
     [] {
       working_file_remove(sv.editf);
       new_write(sv.editf, sv.upfil, sv.menu_f);
     }},
    // The board chooser starts from an empty edit file: the one of an earlier composition goes.
    {{'z', 'Z', kNoCode},
     Mouse::None,
     nullptr,
     [] {
       working_file_remove(sv.editf);
       board_nwrite(sv.editf, sv.upfil, sv.menu_f, 1);
     }},
    {{'m', 'M', kNoCode},
     Mouse::None,
     message_shown,
     [] {
       working_file_remove(sv.editf);
       board_nwrite(sv.editf, sv.upfil, sv.menu_f, 0);
     }},
    {{'I', 'i', kNoCode},
     Mouse::None,
     nullptr,
     [] {
       working_file_remove(sv.editf);
       mail_write(sv.editf, sv.upfil, sv.menu_f);
     }},
    {{'c', 'C', kNoCode}, Mouse::None, message_shown, text_cut},
    {{'p', 'P', kNoCode}, Mouse::None, printable, [] { printout(sv.prntf); }},
    {{'E', 'e', kNoCode}, Mouse::None, nullptr, [] { upf_edit(sv.upfil.c_str()); }},
    {{'q', 'Q', kNoCode}, Mouse::None, nullptr, quick_end},
    {{kKeyEsc, kNoCode, kNoCode}, Mouse::None, nullptr, quit_with_confirmation},
    {{kKeyHome, kNoCode, kNoCode}, Mouse::None, nullptr, panic_screen},
    {{'!', kNoCode, kNoCode}, Mouse::None, nullptr, shell_command},
};

bool matches(const Command& c) {
  for (int code : c.codes)
    if (code != kNoCode && keyc == code)
      return true;
  if (mouseflg != 1)
    return false;
  switch (c.mouse) {
    case Mouse::StepUp:
      return m_updown == 1;
    case Mouse::StepDown:
      return m_updown == 2;
    case Mouse::LeftClick:
      return mouse == 1;
    case Mouse::RightClick:
      return mouse == 2;
    case Mouse::None:
      break;
  }
  return false;
}

}  // namespace

void scroll_up_rows(int s) {
  // Rows 2 .. exline+24-s move down by s; the rows uncovered at the top are drawn anew.
  screen().move_rows(1, 1 + s, exline + 23 - s);
  top -= s;
  for (int row = 2; row <= s + 1; row++) {
    locate(row, 0);
    std_out("\x1b[0K");
    disp(top + row - 2);
  }
}

void scroll_down_rows(int s) {
  screen().move_rows(1 + s, 1, exline + 23 - s);
  for (int row = exline + 25 - s; row <= exline + 24; row++) {
    locate(row, 0);
    disp2(top + s + row - 2);
    std_out("\x1b[0K");
  }
  top += s;
}

void viewer_pass() {
  // A function key never gets here: the key decoder recognises its sequence and drops it
  // whole, so nothing it sends is taken as a command.
  keyc = key_input(1, 1, true);
  mouse_step(1);
  for (const Command& c : kCommands) {
    if (!matches(c))
      continue;
    if (!c.when || c.when())
      c.run();
    break;
  }
  mouse_recentre();
}

void viewer_loop() {
  for (;;)
    viewer_pass();
}

}  // namespace pamu
