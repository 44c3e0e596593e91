// The message viewer: one endless polling loop that pages, scrolls and runs the commands.
#pragma once

#include <span>

#include "core/command.h"

namespace pamu {

// The viewer's commands, in the order in which a pass tests them.
std::span<const Command> viewer_commands();

// One pass: read a key and the mouse, run at most one command of `table` (the first whose key,
// click or step matches, when it applies), put the mouse back.
void viewer_pass(std::span<const Command> table);
void viewer_pass();  // over the viewer's own commands
[[noreturn]] void viewer_loop();

// Scrolling of the message area by s rows (the step is chosen by the callers' rules).
void scroll_up_rows(int s);
void scroll_down_rows(int s);

}  // namespace pamu
