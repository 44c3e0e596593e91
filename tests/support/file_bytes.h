// Test support: the bytes of a file, and of a file of the repository.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace pamu::test {

// The bytes of a file, or "" when it cannot be read.
inline std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A file of the repository, by its path from the top.
inline std::string repo_file(const std::string& rel) {
  std::string here = __FILE__;  // tests/support/file_bytes.h
  std::string root = here.substr(0, here.rfind('/'));
  root = root.substr(0, root.rfind('/'));
  root = root.substr(0, root.rfind('/'));
  return file_bytes(root + "/" + rel);
}

}  // namespace pamu::test
