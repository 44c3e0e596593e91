// The panic screen (HOME/CLR): the message view replaced at once by the user's pamu.pnc and a
// function-key bar, so that the screen looks like an editor at work.
#pragma once

#include <string>
#include <string_view>

namespace pamu {

// pamu.pnc in the current directory, else in the first PATH directory that has it; only a
// regular file counts. Empty when there is none.
std::string find_panic_file();

// The file's text for the screen: CP932 (taken from UTF-8 when the file is UTF-8, as the
// configuration file is), ending at a Ctrl-Z, lines ended by "\n" and tabs expanded. Other
// control bytes are left for the screen, which shows them as placeholders.
std::string panic_text(std::string_view file_bytes);

// The HOME/CLR command.
void panic_screen();

}  // namespace pamu
