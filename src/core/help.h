// The help screens, drawn from the command table. H shows the first page: the original's
// commands on the rows they always had, and nothing else; any key or click ends it. "?" shows
// the commands beyond the original's on pages of their own, which SPACE turns.
#pragma once

#include <span>

#include "core/command.h"

namespace pamu {

// Draws page `page` of the help of `table` below the status bar and returns without waiting:
// page 0 is H's, pages 1 on are those of "?". True when another page of "?" follows it (the
// page then names SPACE on row 23).
bool help(std::span<const Command> table, int page);
// The number of pages of "?" for `table` (at least one, which may be empty of commands).
int later_help_pages(std::span<const Command> table);
// H over `table`: the first page over the message view until a key or click, then the view
// back. The key or click is not run as a command.
void help_screen_for(std::span<const Command> table);
// "?" over `table`: its pages, SPACE turning to the next where there is one; any other key or
// click (or SPACE on the last) gives the view back.
void later_help_screen_for(std::span<const Command> table);
// The H and "?" commands of the viewer.
void help_screen();
void later_help_screen();

}  // namespace pamu
