// Test support: a reader of its own, in a child process, that a signal is to end while it runs a
// program; and the pid a program wrote into a file.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "core/signals.h"
#include "session/workfiles.h"
#include "session/writer.h"

namespace pamu::test {

// Forks a reader in a process group of its own that installs its signal handlers, prepares the
// working file `work` and makes `call` (which runs the program); it is to end by the signal
// before the call returns. Waits up to `limit` for it and returns its wait status (-1 when it
// could not be started).
inline int reader_running(const std::string& work,
                          const std::function<void()>& call,
                          std::chrono::seconds limit) {
  pid_t reader = fork();
  if (reader < 0) {
    ADD_FAILURE() << "no reader was started";
    return -1;
  }
  if (reader == 0) {
    setpgid(0, 0);
    signals_install();
    working_files_reset();
    if (!write_working_file(work, ""))
      _exit(2);
    call();
    _exit(3);  // the signal was to end the reader before the program ended
  }
  int status = 0;
  pid_t w = 0;
  auto start = std::chrono::steady_clock::now();
  while ((w = waitpid(reader, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - start < limit)
    usleep(20000);
  if (w == 0) {
    kill(reader, SIGKILL);
    waitpid(reader, &status, 0);
    ADD_FAILURE() << "the reader did not end";
  }
  return status;
}

// The pid written into `path`, or 0.
inline pid_t pid_in(const std::string& path) {
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}

}  // namespace pamu::test
