// What the benchmarks share: the directory they write their files in, the clock they measure
// with, the generator of their data and their CP932 texts.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/charset.h"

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

// Xorshift: the same numbers on every run for the same seed.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed = 0x9E3779B97F4A7C15ull) : s(seed) {}
  // The next state, all 64 bits.
  uint64_t step() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Its low 32 bits.
  uint32_t next() { return static_cast<uint32_t>(step()); }
  // A number from 0 to n - 1, from the low 32 bits.
  template <typename N>
  N below(N n) {
    return static_cast<N>(next() % n);
  }
};

// A UTF-8 literal in CP932.
inline std::string cp932(const char* utf8) {
  return to_cp932(utf8, UserCharset::Utf8);
}

}  // namespace pamu
