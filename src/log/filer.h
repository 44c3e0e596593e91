// The log file selector: started without a log on the command line, the reader lists the logs
// of LOGDIR and the user picks one with the cursor keys or the mouse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pamu {

// One log file of the directory: its name as the file system spells it (opened as it is) and
// its size, -1 when unknown.
struct LogEntry {
  std::string name;
  int64_t size = -1;
};

// The regular, not hidden files of `dir` whose extension is `ext` (letter case ignored),
// sorted by name. Empty when there are none or the directory cannot be read.
std::vector<LogEntry> list_logs(const std::string& dir, const std::string& ext);

// LOGDIR as a directory to look in and to put before a file name: "\" taken as "/", and a
// closing separator added when it is missing (an empty LOGDIR is the current directory).
std::string log_directory(const std::string& configured);

// The line shown for a file: the name in the terminal's character set converted to CP932,
// padded to 12 columns, with LOG_SIZE its size in 9 columns; a line wider than the screen is
// cut with the mark that says so. It is shown as text: control bytes stay placeholders.
std::string filer_line(const LogEntry& e, bool with_size);

// Lists the logs and sets logfile to the chosen one; ESC, a right click or an empty directory
// end the program.
void filer();

}  // namespace pamu
