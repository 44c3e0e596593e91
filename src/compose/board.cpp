#include "compose/board.h"

#include <cstring>
#include <string>

#include "compose/flow.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "messages.h"
#include "session/state.h"

namespace pamu {

namespace {

constexpr int kChooserRow = 4;
constexpr int kChooserCol = 32;

// One row of the board table at (4, 32). The name comes from the log: it is shown as text,
// without the line end that a short board line leaves in it.
void show_board(int i) {
  locate(kChooserRow, kChooserCol);
  std_printf("%04d : ", blist.board_no[i]);
  const char* s = blist.board_str[i];
  size_t n = strnlen(s, sizeof blist.board_str[i]);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r'))
    n--;
  text_out(std::string_view(s, n));
}

// The title field on rows 6 and 7, below the chooser's row.
bool ask_title(char* wtitle, int mode, const char* name, int st) {
  locate(6, 0);
  guide_line(60, '_');
  std_out(msg::COMPOSE_PROMPT_TITLE);
  return field_input(wtitle, 60, mode, name, st);
}

}  // namespace

void board_nwrite(const std::string& f, const std::string& u, const std::string& fn, int mode) {
  prompt_area(mode == 1 ? msg::BOARD_BANNER_NEW : msg::BOARD_BANNER_MOVE);
  locate(kChooserRow, 0);
  std_out(msg::BOARD_CHOOSE);
  int i = 0;
  show_board(i);
  const bool m = mouseflg == 1;
  if (m)
    mouse_set(320, 200);
  for (;;) {
    keyc = key_input(1, 0);
    mouse_step(1);
    if (keyc == kKeyDown || (m && m_updown == 2)) {
      if (i < blist.max_blist - 1) {
        i++;
        locate(kChooserRow, kChooserCol);
        std_out("\x1b[0K");
        show_board(i);
      }
    } else if (keyc == kKeyUp || (m && m_updown == 1)) {
      if (i >= 1) {
        i--;
        locate(kChooserRow, kChooserCol);
        std_out("\x1b[0K");
        show_board(i);
      }
    } else if (keyc == kKeyRet || (m && mouse == 1)) {
      if (mode == 1) {
        data_write(f, u, fn, blist.board_no[i]);
      } else {
        move_responce(f, u, fn, blist.board_no[i]);
      }
      restore_screen();
      return;
    } else if (keyc == kKeyEsc || (m && mouse == 2)) {
      restore_screen();
      return;
    }
    mouse_recentre();
  }
}

void data_write(const std::string& f, const std::string& u, const std::string& fn, int bn) {
  char wtitle[kFieldBuf] = {};
  char mail_id[kFieldBuf] = {};
  if (!ask_title(wtitle, 0, "", 0))
    return;
  make_edit_file(f, false);
  if (bn == 0) {
    std_out("\n");
    if (!prompt_field(mail_id, 8, '_', msg::COMPOSE_PROMPT_ID))
      return;
    edit_and_write(f, u, fn, {EntryKind::MailToMember, mail_id, wtitle});
  } else {
    edit_and_write(f, u, fn, {EntryKind::PostToBoard, std::to_string(bn), wtitle});
  }
}

void move_responce(const std::string& f, const std::string& u, const std::string& fn, int bn) {
  std::string temp = title_conv(movetitle, b_no, mess_no, handle, kDefaultTitleMax);
  char wtitle[kFieldBuf] = {};
  if (!ask_title(wtitle, 1, temp.c_str(), 1))
    return;
  make_edit_file(f, true);
  if (bn == 0) {
    edit_and_write(f, u, fn, {EntryKind::MovedAsMail, id, wtitle});
  } else {
    edit_and_write(f, u, fn, {EntryKind::MovedToBoard, std::to_string(bn), wtitle});
  }
}

}  // namespace pamu
