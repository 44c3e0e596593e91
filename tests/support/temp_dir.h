// Test support: a temporary directory, removed with everything in it at the end of the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pamu::test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/pamu_test_XXXXXX";
    if (mkdtemp(tmpl))
      dir_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!dir_.empty())
      std::filesystem::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory itself for "", else a name inside it.
  std::string path(const std::string& rel) const { return rel.empty() ? dir_ : dir_ + "/" + rel; }

 private:
  std::string dir_;
};

}  // namespace pamu::test
