/*
 * Ends the program in one fixed order: an optional message, the banner, the console modes, the
 * streams, then the exit hook. Streams are closed first because the hook normally does not return.
 */
#include "console/eexit.h"

#include <cstdlib>

#include "console/console.h"
#include "messages.h"
#include "session/state.h"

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
  std_printf(msg::BANNER, kVersion);
  std_out("\x1b[>5l");
  std_out("\x1b[>1l");
  close_all_streams();
  g_hook(1);
  std::exit(1);  // a hook that returns still ends the program
}

void fatal(const std::function<void()>& say, Clear how, int row) {
  // The full clear precedes the positioning, but Clear::Below erases from the cursor and so must
  // follow it.
  if (how == Clear::Screen)
    std_out("\x1b[2J");
  if (row >= 0)
    locate(row, 0);
  if (how == Clear::Below)
    std_out("\x1b[0J");
  say();
  eexit();
}

void fatal(const char* fmt, std::string_view name, Clear how, int row) {
  fatal([&] { std_out_with_name(fmt, name); }, how, row);
}

}  // namespace pamu
