#include "output/print.h"

#include "console/choice.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/handover.h"
#include "console/input.h"
#include "messages.h"
#include "output/msgfile.h"
#include "session/state.h"
#include "session/userfile.h"
#include "session/workfiles.h"
#include "session/writer.h"

namespace pamu {

void printout(const std::string& prtf) {
  prompt_area(msg::PRINT_BANNER);
  if (ask(msg::PRINT_ASK, 0, kPairConfirm) != 1) {
    std_out("\x1b[>5h");
    restore_screen();
    return;
  }

  std_out("\x1b[2J");
  // The print file is a working file: refused when it is a symbolic link, another user's, a
  // hard link or a file the user named; recorded, so that only the file written here is
  // deleted afterwards.
  if (!write_user_lines(prtf, message_lines())) {
    working_file_remove(prtf);  // half a message is printed by no one
    notice_start();
    std_out_with_name(msg::PRINT_OPEN_FAIL, prtf);
    std_out("\x1b[>5h");
    notice_end();
    return;
  }

  // PRINT_PROG is a command line of the user's; the path is one word of it, whatever it holds.
  const std::string command = print.prt_prg + " " + shell_quote(prtf);
  ScreenTrip trip;
  trip.clear = false;  // the question's screen was cleared before the print file was written
  trip.hide_again = true;
  trip.back = TakeBack::ClearedView;
  hand_over(shell_command_argv(command), trip);  // what becomes of it is not looked at
  working_file_remove(prtf);
  kcls();
}

}  // namespace pamu
