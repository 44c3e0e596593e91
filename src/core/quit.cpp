/*
 * Ends the program through eexit after closing the streams and removing the working files, either
 * at once or once a prompt is answered with 1.
 */
#include "core/quit.h"

#include "console/choice.h"
#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "messages.h"
#include "session/state.h"
#include "session/workfiles.h"

namespace pamu {

void quit_with_confirmation() {
  prompt_area(msg::QUIT_BANNER);
  if (ask(msg::QUIT_ASK, 0, kPairConfirm) == 1) {
    std_out("\x1b[2J");
    close_all_streams();
    working_files_remove_all();
    eexit();
  }
  // Reached only on another answer, since eexit never returns.
  std_out("\x1b[0J");
  t_vram(0);
  pr();
}

void quick_end() {
  close_all_streams();
  working_files_remove_all();
  std_out("\x1b[2J");
  eexit();
}

}  // namespace pamu
