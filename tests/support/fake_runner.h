// Test support: a process runner that starts nothing. It records every argv and runs a callback
// in the child's place (to look at the screen or files at that moment, or to type keys into a
// fake terminal), and returns the status the test chose. FakeEditor is one that edits the file
// it is given.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace pamu::test {

class FakeRunner : public ProcessRunner {
 public:
  int run(const std::vector<std::string>& argv) override {
    runs.push_back(argv);
    if (child)
      child(argv);
    return status;
  }

  std::vector<std::vector<std::string>> runs;
  std::function<void(const std::vector<std::string>&)> child;
  int status = 0;  // -1: the program could not be started
};

// The editor: each run keeps the file it is given (the last argument) as it found it in `seen`,
// saves the next text of `texts` in its place (none left: the file stays as it is) and then
// adds `added` to its end. With status -1 it is a program that cannot be started: nothing is
// touched, not even the callback runs.
class FakeEditor : public FakeRunner {
 public:
  int run(const std::vector<std::string>& argv) override {
    if (status == -1 || argv.empty()) {
      runs.push_back(argv);
      return status;
    }
    const std::string& file = argv.back();
    std::ifstream in(file, std::ios::binary);
    std::stringstream was;
    was << in.rdbuf();
    seen.push_back(was.str());
    if (!texts.empty()) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << texts.front();
      texts.erase(texts.begin());
    }
    if (!added.empty())
      std::ofstream(file, std::ios::binary | std::ios::app) << added;
    return FakeRunner::run(argv);
  }

  std::vector<std::string> texts;
  std::string added;
  std::vector<std::string> seen;
};

}  // namespace pamu::test
