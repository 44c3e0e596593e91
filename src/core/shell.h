// The command shell (!): the user's shell over the reader, the message view given back after it.
#pragma once

#include <string>

namespace pamu {

// The shell that "!" starts: $SHELL, else /bin/sh.
std::string shell_program();
// Its name without the directory, as CP932 text to show.
std::string shell_display_name();

// The ! command. A shell that cannot be started is reported on one line, and the reader goes
// on after a key.
void shell_command();

}  // namespace pamu
