// What the benchmarks share: the directory they write their files in, the clock they measure
// with, the generator of their data, their CP932 texts, a generated upload file, and a file read
// or written whole.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/charset.h"
#include "platform/fdio.h"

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

// Writes an upload file of about `megabytes` MB of realistic entries: board replies with their
// header line and a quote, posts and mail replies, Japanese text with NEC and IBM characters.
// The same bytes on every run.
inline void make_upload_file(const std::string& path, size_t megabytes) {
  const std::string sentences[] = {
      cp932("こんばんは、今日も寒いですね。"),
      cp932("先日の件、ありがとうございました。"),
      cp932("来週の集まりには参加できそうです。"),
      cp932("モデムを新しくしたら速くなりました。"),
      cp932("オフラインで読めるのは本当に便利です。"),
      cp932("また書き込みます。よろしくお願いします。"),
      "A:\xfa\x5c \xed\x40 \x87\x40\xfa\x4a",  // one character in its IBM and NEC forms
  };
  const std::string head = cp932("さん、こんにちは");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  Rng rng;
  // A number from 0 to n - 1, from the whole state of the generator (as the entries were
  // always made).
  auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng.step() % n); };
  size_t target = megabytes << 20, written = 0;
  std::string e;
  for (unsigned n = 1; written < target; n++) {
    e.clear();
    char line[128];
    switch (n % 4) {
      case 0:
      case 1:  // a board reply with its header line and a quote
        std::snprintf(line, sizeof line, "ER%u;%u\r\nY\r\n%u:%u foo", n % 40 + 1, n, n % 40 + 1, n);
        e += line + head + "\r\n\r\n";
        for (int q = 0; q < 5; q++)
          e += "> " + sentences[below(7)] + "\r\n";
        e += ">\r\n";
        break;
      case 2:
        std::snprintf(line, sizeof line, "EW%u\r\n", n % 40 + 1);
        e += line + sentences[below(6)] + "\r\nY\r\n";
        break;
      default:
        std::snprintf(line, sizeof line, "EMABC%05u\r\n0\r\nRe:", n % 100000);
        e += line + sentences[below(6)] + "\r\nY\r\n";
    }
    for (int b = 0, lines = 3 + static_cast<int>(below(8)); b < lines; b++) {
      std::snprintf(line, sizeof line, " (%u-%d)\r\n", n, b);
      e += sentences[below(7)] + line;
    }
    e += "\r\n//\r\nS\r\n";
    std::fwrite(e.data(), 1, e.size(), f);
    written += e.size();
  }
  std::fclose(f);
}

// The whole of a file; the program ends when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !read_whole(fd, out)) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
  return out;
}

// Writes a file whole and flushes it to the disk; the program ends when it cannot.
inline void write_file(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !write_all(fd, bytes) || ::fsync(fd) != 0 || ::close(fd) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

}  // namespace pamu
