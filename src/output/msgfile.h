// The shown message as a file for the user's own tools (the cut file, the print file): lines 0
// to btm - 1 of buff, the first one empty.
#pragma once

#include <string>
#include <vector>

namespace pamu {

// The lines as CP932, without line ends.
std::vector<std::string> message_lines();

// True when `path` names one of the session's own files (the log, the upload file, the record
// file, the working files), symbolic links followed, also the place where one of them is still
// to be created: a file put there would become the upload file, the record file or a working
// file.
bool names_session_file(const std::string& path);

}  // namespace pamu
