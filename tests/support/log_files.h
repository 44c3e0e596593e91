// Test support: a captured log and the two working files in a temporary directory, indexed with
// the real indexer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "log/logcut.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/text_file_open.h"

namespace pamu::test {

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
    wri = test::open_text(dir_ + "/w", "w+").release();
    pnt = test::open_text(dir_ + "/p", "w+").release();
    ASSERT_TRUE(log && wri && pnt);
    logcut();
  }

  std::string messages() const { return file_bytes(dir_ + "/w"); }
  std::string pointers() const { return file_bytes(dir_ + "/p"); }

 private:
  TempDir tmp_;
  std::string dir_ = tmp_.path("");
};

}  // namespace pamu::test
