// Running another program and waiting for it. The real runner starts it without a shell; tests
// use a fake one that records what would have run.
#pragma once

#include <string>
#include <vector>

namespace pamu {

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs argv[0] with the arguments argv[1..] and waits for it to end. Returns its exit
  // status (128 + the signal's number when a signal ended it), or -1 when it could not be
  // started (errno tells why: ENOENT when no such program was found).
  virtual int run(const std::vector<std::string>& argv) = 0;
};

// The real one. argv[0] without a "/" is looked for along PATH (the system's default path
// when PATH is not set), in absolute directories only: an empty or relative entry would name
// the current directory, which is never searched for programs. A name with a "/" is used as
// given. While the child runs, the reader ignores SIGINT and SIGQUIT (a Ctrl-C typed for the
// child reaches the whole process group); the child gets them back at their defaults, with
// an empty signal mask.
ProcessRunner* posix_process_runner();

// The program file that run() would start for `name`, or "" when there is none.
std::string find_program(const std::string& name);

}  // namespace pamu
