#include "core/quit.h"

#include "console/choice.h"
#include "console/console.h"
#include "console/elements.h"
#include "core/eexit.h"
#include "core/startup.h"
#include "core/state.h"

namespace pamu {

void quit_with_confirmation() {
  t_vram(1);
  locate(2, 0);
  std_out("\x1b[0J");
  locate(2, 0);
  // [ぱむちゃんの終了]  (ESC:取り消し)
  std_out(
      "[\x82\xcf\x82\xde\x82\xbf\x82\xe1\x82\xf1\x82\xcc\x8fI\x97\xb9]  (ESC:\x8e\xe6\x82\xe8"
      "\x8f\xc1\x82\xb5)\n\n");
  put_window(31, 12, " \x8fI\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81H ");  //  終了しますか？
  int k = key(0, 33, 14, 1);
  if (k == 1) {
    std_out("\x1b[2J");
    close_all_streams();
    delete_working_files();
    eexit();
  }
  std_out("\x1b[0J");
  t_vram(0);
  pr();
}

void quick_end() {
  if (quick_e != 1)
    return;
  close_all_streams();
  delete_working_files();
  std_out("\x1b[2J");
  eexit();
}

}  // namespace pamu
