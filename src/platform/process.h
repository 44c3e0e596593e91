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
// given. The child runs in the reader's process group, so that what the terminal sends to the
// foreground (a Ctrl-C, a Ctrl-Z, the hang-up of a closed window) reaches both. While it runs,
// the reader ignores SIGINT and SIGQUIT; the child gets them back at their defaults (and
// SIGXFSZ, which the reader ignores), every signal the reader catches at its default, and an
// empty signal mask.
ProcessRunner* posix_process_runner();

// For the handler of a signal that ends the reader while run() waits for a child (the editor
// left running on the terminal without its parent, the edit file deleted under it): passes
// `sig` on to the child and waits for it to end, at most a few seconds; a child that is still
// there is hung up (an interactive shell ignores SIGTERM but ends on SIGHUP, hanging up its
// jobs), and at last killed. The programs the child started in the reader's process group (a
// command line's, run by /bin/sh -c) get the same and are waited for too; jobs in groups of
// their own are the child's to end. Only async-signal-safe calls. False when no child was
// running.
bool child_end_async_safe(int sig);

// The program file that run() would start for `name`, or "" when there is none.
std::string find_program(const std::string& name);

}  // namespace pamu
