#include "core/viewer.h"

#include "compose/board.h"
#include "compose/composers.h"
#include "compose/queue.h"
#include "compose/upedit.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/command.h"
#include "core/find.h"
#include "core/help.h"
#include "core/msglist.h"
#include "core/panic.h"
#include "core/position.h"
#include "core/quit.h"
#include "core/shell.h"
#include "log/reader.h"
#include "messages.h"
#include "output/cut.h"
#include "output/print.h"
#include "session/state.h"
#include "session/workfiles.h"

namespace pamu {

namespace {

constexpr int kShiftGroup = 0x0E;
constexpr int kShiftAlone = 0x01;

// Only when top > 1: the lines above the area are the room.
void scroll_up() {
  scroll_up_rows(scroll_step(top - 1));
}

// The area shows lines top to top + exline + 22; the message's last line is btm - 1.
void scroll_down() {
  if (int s = scroll_step(btm - (top + exline + 23)))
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

// The composers and the output commands, handed the start-up values.
void reply() {
  responce(sv.editf, sv.upfil, sv.menu_f, bcheck(kShiftGroup, kShiftAlone));
}
void post_to_board() {
  new_write(sv.editf, sv.upfil, sv.menu_f);
}
void post_after_choice() {
  board_nwrite(sv.editf, sv.upfil, sv.menu_f, 1);
}
void move_reply() {
  board_nwrite(sv.editf, sv.upfil, sv.menu_f, 0);
}
void internet_mail() {
  mail_write(sv.editf, sv.upfil, sv.menu_f);
}
void print_shown() {
  printout(sv.prntf);
}
void edit_upload_file() {
  upf_edit(sv.upfil.c_str());
}
void upload_queue_list() {
  upload_queue(sv.upfil, sv.editf, sv.menu_f);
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
bool jump_saved() {
  return jump >= 1 && jump <= mcount;
}
bool quick_end_allowed() {
  return quick_e == 1;
}
bool has_messages() {
  return mcount > 0;
}
bool search_repeatable() {
  return mcount > 0 && find_repeatable();
}

// The commands in the order in which a pass tests them; the first whose key, click or step
// matches is taken, and at most one runs in a pass. A help row number is the line's place on
// the first page of the help screen (H), which holds the original's commands and nothing else:
// a new command goes after these, with its help on kLaterPage (the help of "?"), its key in
// --help's list, in the manual's KEYS and in the README's table of keys, and a row in the
// viewer test's table of preconditions; the tests say what is missing.
const Command kCommands[] = {
    {.codes = {kKeyUp, '8'},
     .mouse = Mouse::StepUp,
     .when = above_first_line,
     .run = scroll_up,
     .help = {{6, msg::HELP_UP}}},
    {.codes = {kKeyDown, '2'},
     .mouse = Mouse::StepDown,
     .run = scroll_down,
     .help = {{7, msg::HELP_DOWN}}},
    {.codes = {kKeyRight, kKeyRet, '6'},
     .mouse = Mouse::RightClick,
     .when = has_next,
     .run = next_message,
     .help = {{4, msg::HELP_NEXT}}},
    {.codes = {kKeyBs, '4'},
     .mouse = Mouse::LeftClick,
     .when = has_previous,
     .run = previous_message,
     .help = {{5, msg::HELP_PREV}}},
    {.codes = {'j', 'J'}, .when = jump_saved, .run = jump_position, .help = {{17, msg::HELP_JUMP}}},
    {.codes = {'s', 'S'},
     .when = message_shown,
     .run = save_position,
     .help = {{16, msg::HELP_SAVE}}},
    {.codes = {'h', 'H'}, .run = help_screen, .help = {{19, msg::HELP_HELP}}},
    {.codes = {'r', 'R'},
     .when = message_shown,
     .run = reply,
     .help = {{8, msg::HELP_RES}, {9, msg::HELP_SHIFT_R}}},
    {.codes = {'w', 'W'},
     .when = board_message_shown,
     .run = post_to_board,
     .fresh_edit = true,
     .help = {{10, msg::HELP_WRITE}}},
    {.codes = {'z', 'Z'},
     .run = post_after_choice,
     .fresh_edit = true,
     .help = {{12, msg::HELP_Z}}},
    {.codes = {'m', 'M'},
     .when = message_shown,
     .run = move_reply,
     .fresh_edit = true,
     .help = {{11, msg::HELP_MOVE}}},
    {.codes = {'I', 'i'},
     .run = internet_mail,
     .fresh_edit = true,
     .help = {{15, msg::HELP_INTERNET}}},
    {.codes = {'c', 'C'}, .when = message_shown, .run = text_cut, .help = {{13, msg::HELP_CUT}}},
    {.codes = {'p', 'P'}, .when = printable, .run = print_shown, .help = {{14, msg::HELP_PRINT}}},
    {.codes = {'E', 'e'}, .run = edit_upload_file, .help = {{18, msg::HELP_EDIT}}},
    // Not on the help screen, as the original has it.
    {.codes = {'q', 'Q'}, .when = quick_end_allowed, .run = quick_end, .help = {{kUnlisted}}},
    {.codes = {kKeyEsc}, .run = quit_with_confirmation, .help = {{22, msg::HELP_QUIT}}},
    {.codes = {kKeyHome}, .run = panic_screen, .help = {{21, msg::HELP_PANIC}}},
    {.codes = {'!'},
     .run = shell_command,
     .help = {{20, msg::HELP_SHELL_KEY, shell_display_name, msg::HELP_SHELL_END}}},
    // Beyond the original's keys, on the help of "?": searching, the list of the messages and
    // its limit, the upload queue.
    {.codes = {'/'},
     .when = has_messages,
     .run = find_command,
     .help = {{kLaterPage, msg::HELP_SEARCH}}},
    {.codes = {'n'},
     .when = search_repeatable,
     .run = find_next,
     .help = {{kLaterPage, msg::HELP_SEARCH_NEXT}}},
    {.codes = {'N'},
     .when = search_repeatable,
     .run = find_previous,
     .help = {{kLaterPage, msg::HELP_SEARCH_PREV}}},
    {.codes = {'l', 'L'},
     .when = has_messages,
     .run = message_list,
     .help = {{kLaterPage, msg::HELP_LIST}}},
    {.codes = {'&'},
     .when = has_messages,
     .run = limit_command,
     .help = {{kLaterPage, msg::HELP_LIMIT}}},
    {.codes = {'-'},
     .when = marks_shown,
     .run = marks_off,
     .help = {{kLaterPage, msg::HELP_MARKS_OFF}}},
    {.codes = {'U', 'u'}, .run = upload_queue_list, .help = {{kLaterPage, msg::HELP_QUEUE}}},
    {.codes = {'?'}, .run = later_help_screen, .help = {{kLaterPage, msg::HELP_LATER}}},
};

bool matches(const Command& c) {
  for (int code : c.codes)
    if (code != 0 && keyc == code)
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

void run_command(const Command& c) {
  if (c.when && !c.when())
    return;
  // The composer then starts from an empty edit file, not from an earlier composition's.
  if (c.fresh_edit)
    working_file_remove(sv.editf);
  c.run();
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

std::span<const Command> viewer_commands() {
  return kCommands;
}

void viewer_pass(std::span<const Command> table) {
  // A function key never gets here: the key decoder recognises its sequence and drops it
  // whole, so nothing it sends is taken as a command.
  keyc = key_input(1, 1, true);
  mouse_step(1);
  for (const Command& c : table) {
    if (matches(c)) {
      run_command(c);
      break;
    }
  }
  mouse_recentre();
}

void viewer_pass() {
  viewer_pass(kCommands);
}

void viewer_loop() {
  for (;;)
    viewer_pass();
}

}  // namespace pamu
