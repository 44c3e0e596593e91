// The directory a benchmark writes its files in: the one named by its first argument, else a
// new one under /tmp, which the benchmark removes when it ends.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pamu {

// `made` is set when the directory is a new one. Ends the program when none can be made.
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

}  // namespace pamu
