#include "compose/board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "compose/flow.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/list.h"
#include "messages.h"
#include "session/state.h"

namespace pamu {

namespace {

constexpr int kChooserRow = 4;
constexpr int kChooserCol = 32;

// A row of the board table as the chooser shows it. The name comes from the log: it is shown as
// text, without the line end that a short board line leaves in it.
std::string board_row(size_t i) {
  char num[16];
  std::snprintf(num, sizeof num, "%04d : ", blist.board_no[i]);
  const char* s = blist.board_str[i];
  size_t n = strnlen(s, sizeof blist.board_str[i]);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r'))
    n--;
  return num + std::string(s, n);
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
  // Row 0, the mail row, is always there.
  FieldView view(kChooserRow, kChooserCol);
  List list(static_cast<size_t>(std::max(blist.max_blist, 1)), board_row, view);
  if (std::optional<size_t> i = list.run()) {
    if (mode == 1) {
      data_write(f, u, fn, blist.board_no[*i]);
    } else {
      move_responce(f, u, fn, blist.board_no[*i]);
    }
  }
  restore_screen();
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
