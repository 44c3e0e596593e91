// What the benchmarks share: the directory they write their files in and the clock they
// measure with.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pamu {

// The directory named by the first argument, else a new one under /tmp, which the benchmark
// removes when it ends. `made` is set when the directory is a new one. Ends the program when
// none can be made.
inline std::string bench_dir(int argc, char** argv, const char* name, bool& made) {
  made = argc <= 1;
  if (!made)
    return argv[1];
  std::string tmpl = std::string("/tmp/") + name + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return tmpl;
}

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace pamu
