// File names as the file system has them, "/" separating directories.
#pragma once

#include <string>

namespace pamu {

// The directory that holds `path`: "." for a bare name, "/" for a name at the root.
std::string dir_of(const std::string& path);
// `name` in the directory `dir` (as dir_of gives it).
std::string in_dir(const std::string& dir, const std::string& name);

}  // namespace pamu
