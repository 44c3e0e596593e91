// The message list (L): one row per message of the log, with its number, kind, board and
// message number or the mail's title, sender and line count; the shown message selected. The
// arrows, the mouse's steps and wheel, PageUp, PageDown, Home and End move; RET or the left
// button shows the selected message, ESC or the right button gives the view back as it was.
// Only the rows on the screen are read, each through the pointer file.
#pragma once

#include <string>
#include <vector>

#include "log/summary.h"

namespace pamu {

// A row of the list, and the row of column names above it: 80 columns each.
std::string message_list_row(const MessageSummary& m);
std::string message_list_head();

// The L command.
void message_list();

// The limit of "&": L lists only the messages `numbers` (in order), those that hold `text`, and
// says so, with their count, above its column names; cleared, every message.
void set_message_list_limit(std::vector<int> numbers, std::string text);
void clear_message_list_limit();
bool message_list_limited();

}  // namespace pamu
