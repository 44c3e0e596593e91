#pragma once

#include <functional>
#include <string_view>

namespace pamu {

// Ends the program: prints the banner, shows the cursor and the function-key line, closes
// every stream, and exits with status 1. Every end of the program goes through here.
[[noreturn]] void eexit();

// Where the message of a fatal error goes.
enum class Clear {
  Screen,  // on the cleared screen; from (row, 0) when a row is given
  Below,   // from (row, 0), with the rest of the screen below it cleared first
  None,    // at the cursor, over what is shown
};

// Ends the program on a fatal error: the message `fmt`, whose "%s" (if any) stands for the
// file-system name `name`, shown as text; then eexit.
[[noreturn]] void fatal(const char* fmt,
                        std::string_view name = {},
                        Clear how = Clear::Screen,
                        int row = -1);
// The same for a message the caller writes in several pieces.
[[noreturn]] void fatal(const std::function<void()>& say, Clear how = Clear::Screen, int row = -1);

// How eexit leaves the process; tests replace it so that a fatal path can be observed.
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);

}  // namespace pamu
