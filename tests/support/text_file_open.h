// Test support: a text stream on a file opened with a C-like mode ("w+" made empty for reading
// and writing, "r+" read and write, "a" appended to), as the tests set up message, pointer and
// log files by hand. The reader itself opens files for writing only through its guarded writer.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string>

#include "session/textfile.h"

namespace pamu::test {

inline std::unique_ptr<TextFile> open_text(const std::string& path, const std::string& mode) {
  int flags;
  if (mode == "r")
    flags = O_RDONLY;
  else if (mode == "r+")
    flags = O_RDWR;
  else if (mode == "w" || mode == "wb")
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  else if (mode == "w+")
    flags = O_RDWR | O_CREAT | O_TRUNC;
  else if (mode == "a")
    flags = O_WRONLY | O_CREAT | O_APPEND;
  else if (mode == "a+")
    flags = O_RDWR | O_CREAT | O_APPEND;
  else {
    errno = EINVAL;
    return nullptr;
  }
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  return TextFile::from_fd(fd, mode != "r");
}

}  // namespace pamu::test
