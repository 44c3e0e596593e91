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
  if (top <= 1)
    return;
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
  if (rcount < mcount && mcount > 0) {
    file_seek(1, 1);
    mesread(0, 0);
    rcount++;
  }
}

void previous_message() {
  if (rcount > 1 && mcount > 0) {
    file_seek(1, 0);
    mesread(1, 0);
    rcount--;
  }
}

bool is(int code, int a, int b) {
  return code == a || code == b;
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
  keyc = key_input(1, 1);
  if (func_check() != 0) {
    keyc = 0;
    kcls();
  }
  if (mouseflg == 1) {
    mouse = b_push();
    mouse_y = mouselocate(1);
    if (mouse_y > 200 + mousemove) {
      mouse_wait_delay();
      m_updown = 2;
    }
    if (mouse_y < 200 - mousemove) {
      mouse_wait_delay();
      m_updown = 1;
    }
  }
  bool m = mouseflg == 1;
  if (is(keyc, 0x0B, 0x38) || (m && m_updown == 1)) {
    scroll_up();
  } else if (is(keyc, 0x0A, 0x32) || (m && m_updown == 2)) {
    scroll_down();
  } else if (keyc == 0x0C || keyc == 0x0D || keyc == 0x36 || (m && mouse == 2)) {
    next_message();
  } else if (is(keyc, 0x08, 0x34) || (m && mouse == 1)) {
    previous_message();
  } else if (is(keyc, 0x6A, 0x4A)) {
    jump_position();
  } else if (is(keyc, 0x73, 0x53)) {
    save_position();
  } else if (is(keyc, 0x68, 0x48)) {
    help_screen();
  } else if (is(keyc, 0x72, 0x52)) {
    if (rcount >= 1)
      responce(sv.editf, sv.upfil, sv.menu_f, bcheck(kShiftGroup, kShiftAlone));
  } else if (is(keyc, 0x77, 0x57)) {
    if (rcount >= 1 && mess_flg == 1) {
      working_file_remove(sv.editf);
      new_write(sv.editf, sv.upfil, sv.menu_f);
    }
  } else if (is(keyc, 0x7A, 0x5A)) {
    // The board chooser starts from an empty edit file: the one of an earlier composition goes.
    working_file_remove(sv.editf);
    board_nwrite(sv.editf, sv.upfil, sv.menu_f, 1);
  } else if (is(keyc, 0x6D, 0x4D)) {
    if (rcount >= 1) {
      working_file_remove(sv.editf);
      board_nwrite(sv.editf, sv.upfil, sv.menu_f, 0);
    }
  } else if (is(keyc, 0x49, 0x69)) {
    working_file_remove(sv.editf);
    mail_write(sv.editf, sv.upfil, sv.menu_f, 1);
  } else if (is(keyc, 0x63, 0x43)) {
    if (rcount >= 1)
      text_cut();
  } else if (is(keyc, 0x70, 0x50)) {
    if (rcount >= 1 && print.prt_flg == 1)
      printout(sv.prntf);
  } else if (is(keyc, 0x45, 0x65)) {
    upf_edit(sv.upfil.c_str());
  } else if (is(keyc, 0x71, 0x51)) {
    quick_end();
  } else if (keyc == 0x1B) {
    quit_with_confirmation();
  } else if (keyc == 0x1A) {
    panic_screen();
  } else if (keyc == 0x21) {
    shell_command();
  }
  if (mouseflg == 1) {
    mouse_set(320, 200);
    m_updown = 0;
  }
}

void viewer_loop() {
  for (;;)
    viewer_pass();
}

}  // namespace pamu
