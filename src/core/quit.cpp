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
  put_window(31, 12, msg::QUIT_ASK);
  int k = key(0, 33, 14, 1);
  if (k == 1) {
    std_out("\x1b[2J");
    close_all_streams();
    working_files_remove_all();
    eexit();
  }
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
