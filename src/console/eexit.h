#pragma once

namespace pamu {

// Ends the program: prints the banner, shows the cursor and the function-key line, closes
// every stream, and exits with status 1. Every end of the program goes through here.
[[noreturn]] void eexit();

// How eexit leaves the process; tests replace it so that a fatal path can be observed.
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);

}  // namespace pamu
