// The upload file rewritten whole (E, and the queue's drop and re-edit): under its lock, and only
// while it still holds what the caller read from it. Entries another reader appended meanwhile
// follow the new content; any other change leaves the file to the other reader.
#pragma once

#include <string>
#include <string_view>

#include "session/writer.h"

namespace pamu {

// The upload file as it is now, read under the shared lock so that no append or rewrite is
// seen half done: 1 read, 0 no such file, -1 there but not readable as a regular file.
int read_upload(const std::string& path, std::string& out);

enum class Rewritten {
  Written,          // the new content is the file's
  WrittenWithTail,  // the same, with entries appended meanwhile after it
  Changed,          // the file no longer holds `original`: left as it is
  Failed,           // could not be written: left as it was
};

// Puts `make`'s content in the place of the upload file `path`, which was read as `original`
// (an empty `original` for a file that did not exist: one is made then).
Rewritten rewrite_upload(const std::string& path,
                         std::string_view original,
                         const MakeContent& make);

}  // namespace pamu
