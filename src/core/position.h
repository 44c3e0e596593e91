// The saved reading position: one record per OUT_FILE prefix in the position record file
// (MEMORYFILE), "PREFIX LOGPATH NUMBER" a line. S saves the shown message's number, the look-up
// at start-up finds it again, and J jumps to it.
#pragma once

#include <string>
#include <string_view>

namespace pamu {

// Start-up: when the record file exists, jump = the number of the last record whose prefix is
// i_name[i] and whose path is a leading part of logfile (letter case ignored). A file that is
// there but cannot be read ends the program with its message.
void point_lookup(int i);

// Rewrites the record file: every line that does not begin with the prefix of pair i is kept,
// whole and in its order, then the record for pair i with rcount is added last (no record when
// i names no pair). The new file replaces the old one only once it is completely written; a
// file that cannot be written ends the program with its message, the old one left as it was.
void point_w(int i);

// The commands S and J of the viewer, which runs S only while a message is shown and J only
// when the saved number is a message of this log.
void save_position();
void jump_position();

// The record of one line for `prefix`, as the look-up reads it: false when the line is none.
// The path is the text between the prefix's separating blank and the line's last blank, so
// that a path with blanks in it is read back whole; the number is the text after that blank.
bool parse_record(std::string_view line, std::string_view prefix, std::string& path, int& number);

}  // namespace pamu
