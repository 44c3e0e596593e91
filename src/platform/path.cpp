/*
 * Splits and joins paths purely as text.
 */
#include "platform/path.h"

namespace pamu {

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string in_dir(const std::string& dir, const std::string& name) {
  // The root is dropped first, so "/" and "a" give "/a", not "//a".
  return (dir == "/" ? "" : dir) + "/" + name;
}

}  // namespace pamu
