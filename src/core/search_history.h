// The texts searched for, kept for the prompts of "/" and "&": the newest first, at most
// SEARCH_HISTORY of them, and across runs in the user's state directory
// ($XDG_STATE_HOME/pamu/search-history, else ~/.local/state/pamu/search-history), one a line in
// UTF-8, the oldest first. A file that cannot be read or written is left alone: the prompts
// then recall the texts of this run only.
#pragma once

#include <string>
#include <vector>

namespace pamu {

// The history file's path; empty when neither XDG_STATE_HOME (an absolute path) nor HOME says
// where it is.
std::string search_history_path();

// The texts (CP932), newest first; the file is read the first time. None with SEARCH_HISTORY 0.
const std::vector<std::string>& search_history();

// `text` (CP932) searched for: it goes first (once), the oldest beyond SEARCH_HISTORY are
// dropped, and the file is rewritten from what it holds now, with `text` added, so that the
// texts another run added meanwhile stay.
void search_history_add(const std::string& text);

// Forgets the texts read (tests that start again).
void search_history_reset();

}  // namespace pamu
