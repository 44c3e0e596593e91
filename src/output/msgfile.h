// The shown message as a file for the user's own tools (the cut file, the print file): lines 0
// to btm - 1 of buff, the first one empty, each in the user's character set and ended by LF.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace pamu {

std::string message_text();

// Writes every byte to `fd`; false when a write fails (a full disk among others).
bool write_all(int fd, std::string_view bytes);

// True when `st` is the same file (device and inode) as one of the streams the session holds
// open (the log, the message and pointer files, ...): such a file is never written over.
bool is_session_file(const struct stat& st);

// Deletes `path` only while it still names the file `st` describes (device and inode).
void remove_if_same(const std::string& path, const struct stat& st);

}  // namespace pamu
