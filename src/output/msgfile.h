// The shown message as a file for the user's own tools (the cut file, the print file): lines 0
// to btm - 1 of buff, the first one empty.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace pamu {

// The lines as CP932, without line ends.
std::vector<std::string> message_lines();

// True when `st` is the same file (device and inode) as one of the streams the session holds
// open (the log, the message and pointer files, ...): such a file is never written over.
bool is_session_file(const struct stat& st);

}  // namespace pamu
