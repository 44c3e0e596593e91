// What the terminal can do, as far as the reader asks: whether it reports the mouse. Read from
// the compiled terminfo entry of $TERM (no curses library), else from a short list of terminal
// types known to send SGR mouse reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pamu {

// The directories of the terminfo database in the order they are searched: $TERMINFO,
// ~/.terminfo, each directory of $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo. A null or empty argument adds nothing.
std::vector<std::string> terminfo_dirs(const char* terminfo,
                                       const char* home,
                                       const char* terminfo_dirs);

// The compiled entry of terminal type `term`: the first regular file of at most 32 KiB that
// holds an entry, found in a directory of `dirs` as DIR/c/NAME or DIR/hh/NAME (c the first
// character of the name, hh its code in hexadecimal). Nothing for a name that cannot be a file
// name of the database (empty, ".", "..", holding a "/").
std::optional<std::string> terminfo_find(std::string_view term,
                                         const std::vector<std::string>& dirs);

// Whether a compiled entry (legacy or extended-number format) has the mouse capability: the
// string kmous is there, not cancelled, and not empty. Nothing when the bytes are no entry.
std::optional<bool> terminfo_has_mouse(std::string_view entry);

// A terminal type that sends SGR mouse reports although no terminfo entry says so.
bool known_sgr_mouse_terminal(std::string_view term);

// Whether terminal type `term` (the value of $TERM, maybe null) reports the mouse: its entry
// found along the directories of the environment says so; without an entry, the type is a
// known one.
bool terminal_reports_mouse(const char* term);

}  // namespace pamu
