// Test support: a process runner that starts nothing. It records every argv and runs a callback
// in the child's place (to look at the screen or files at that moment, or to type keys into a
// fake terminal), and returns the status the test chose.
#pragma once

#include <functional>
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

}  // namespace pamu::test
