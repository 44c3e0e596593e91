#include "core/eexit.h"

#include <cstdlib>

#include "console/console.h"
#include "core/startup.h"
#include "core/state.h"

namespace pamu {

namespace {

void plain_exit(int status) {
  std::exit(status);
}

ExitHook g_hook = plain_exit;

}  // namespace

void set_exit_hook(ExitHook hook) {
  g_hook = hook ? hook : plain_exit;
}

void eexit() {
  // ＫＴＢＢＳオフライン書き込みツール ぱむちゃん -- PAMU.exe version%s
  std_printf(
      "\n\x82j\x82s\x82"
      "a\x82"
      "a\x82r\x83I\x83t\x83\x89\x83"
      "C\x83\x93\x8f\x91\x82\xab"
      "\x8d\x9e\x82\xdd\x83"
      "c\x81[\x83\x8b \x82\xcf\x82\xde\x82\xbf\x82\xe1\x82\xf1 -- "
      "PAMU.exe version%s\n",
      kVersion);
  std_out("\x1b[>5l");
  std_out("\x1b[>1l");
  close_all_streams();
  g_hook(1);
  std::exit(1);  // a hook that returns still ends the program
}

}  // namespace pamu
