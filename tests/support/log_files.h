// Test support: a captured log and the two working files in a temporary directory, indexed with
// the real indexer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "log/logcut.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/temp_dir.h"

namespace pamu::test {

// The bytes of a file, or "" when it cannot be read.
inline std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// "\n" of a readable expectation as the CR LF of the file.
inline std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

class LogFiles {
 public:
  LogFiles() = default;
  ~LogFiles() { close(); }
  LogFiles(const LogFiles&) = delete;
  LogFiles& operator=(const LogFiles&) = delete;

  const std::string& dir() const { return dir_; }

  // Closes the log and the working files of the session.
  static void close() {
    close_file(log);
    close_file(wri);
    close_file(pnt);
  }

  // Writes `bytes` as the log, opens fresh working files and indexes it.
  void index(const std::string& bytes) {
    close();
    std::ofstream(dir_ + "/log", std::ios::binary) << bytes;
    logfile = dir_ + "/log";
    log = TextFile::open(logfile, "r").release();
    wri = TextFile::open(dir_ + "/w", "w+").release();
    pnt = TextFile::open(dir_ + "/p", "w+").release();
    ASSERT_TRUE(log && wri && pnt);
    logcut();
  }

  std::string messages() const { return file_bytes(dir_ + "/w"); }
  std::string pointers() const { return file_bytes(dir_ + "/p"); }

 private:
  TempDir tmp_;
  std::string dir_ = tmp_.path("");
};

// A file of the repository, by its path from the top.
inline std::string repo_file(const std::string& rel) {
  std::string here = __FILE__;  // tests/support/log_files.h
  std::string root = here.substr(0, here.rfind('/'));
  root = root.substr(0, root.rfind('/'));
  root = root.substr(0, root.rfind('/'));
  return file_bytes(root + "/" + rel);
}

}  // namespace pamu::test
