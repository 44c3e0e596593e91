// Shared pieces of the fuzz targets: a property check that stops the run, and a reader that
// takes the fuzzer's bytes apart into small choices and pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "support/test_console.h"

// A property of the code under test that must hold for every input.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace pamu::fuzz {

// Reads the input from the front: single bytes for choices, length-prefixed pieces, the rest.
// Past the end every read gives 0 or an empty piece.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  bool empty() const { return n_ == 0; }
  size_t left() const { return n_; }

  uint8_t byte() {
    if (n_ == 0)
      return 0;
    n_--;
    return *p_++;
  }
  // A piece of at most `max` bytes whose length is given by the next byte.
  std::string piece(size_t max) {
    size_t len = byte() % (max + 1);
    return take(len);
  }
  std::string take(size_t len) {
    if (len > n_)
      len = n_;
    std::string s(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    n_ -= len;
    return s;
  }
  std::string rest() { return take(n_); }

 private:
  const uint8_t* p_;
  size_t n_;
};

// A fresh session for one input: state, screen and the scripted keys (none left over from
// the input before, and the count of empty polls started again).
inline void fresh_session(test::ScriptedInput& in, int rows = 25) {
  in.events.clear();
  in.idle = 0;
  test::fresh_session(in, rows);
}

// The cursor, and the one saved with it, stand on the screen (column 80 is a pending wrap).
inline bool cursor_on_screen(const Screen& s) {
  return s.row >= 0 && s.row < s.rows() && s.col >= 0 && s.col <= kCols && s.saved_row >= 0 &&
         s.saved_row < s.rows() && s.saved_col >= 0 && s.saved_col <= kCols;
}

}  // namespace pamu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
