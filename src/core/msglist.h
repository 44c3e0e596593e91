// The message list (L): one row per message of the log, with its number, whether an entry of
// the upload file answers it, its kind, board and message number or the mail's title, sender
// and line count; the shown message selected. The
// arrows, the mouse's steps and wheel, PageUp, PageDown, Home and End move; RET or the left
// button shows the selected message, ESC or the right button gives the view back as it was.
// Only the rows on the screen are read, each through the pointer file.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "log/summary.h"

namespace pamu {

// The messages that the entries of the upload file answer by name: a board reply names its
// board and message number, the reply to a mail its sender (or address) and "Re:" with the
// mail's title. Read once when the list opens; each row drawn is then one look-up.
class AnsweredMessages {
 public:
  void read(const std::string& upload_path);
  bool answers(const MessageSummary& m) const;

 private:
  std::unordered_set<std::string> keys_;
};

// A row of the list (`answered` puts the mark in it), and the row of column names above it:
// 80 columns each.
std::string message_list_row(const MessageSummary& m, bool answered = false);
std::string message_list_head();

// The L command.
void message_list();

// The limit of "&": L lists only the messages `numbers` (in order), those that hold `text`, and
// says so, with their count, above its column names; cleared, every message.
void set_message_list_limit(std::vector<int> numbers, std::string text);
void clear_message_list_limit();
bool message_list_limited();

}  // namespace pamu
