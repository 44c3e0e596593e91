// The help screen (H): the commands of the viewer and their keys and clicks, drawn from the
// command table. The first page holds the commands it has a row for; a command it has no row
// for is listed on a page after it, which a key named on the first page turns to.
#pragma once

#include <span>

#include "core/command.h"

namespace pamu {

// Draws page `page` (0 the first) of the help of `table` below the status bar and returns
// without waiting; true when another page follows it.
bool help(std::span<const Command> table, int page);
// The H command over `table`: the help over the message view until a key or click (the key
// named on a page turns to the next one), then the view back.
void help_screen_for(std::span<const Command> table);
// The H command of the viewer.
void help_screen();

}  // namespace pamu
