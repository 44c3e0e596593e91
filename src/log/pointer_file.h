// The pointer file: one fixed-size record per message, its kind letter ('W' board message, 'M'
// mail) and the byte offset of the message's first header line in the message file, in decimal,
// zero-filled, with no separators. Seven digits as a rule; a log too large for them gets wider
// records (pnt_digits), the same width for every record of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pamu {

class TextFile;

// Bytes of one record.
int64_t pointer_record_size();

// One record read back.
struct PointerRecord {
  char kind = 0;
  long offset = 0;
};
// Reads the record that starts at byte `at` of `f`. False when no whole record is there.
bool read_pointer_record(TextFile& f, int64_t at, PointerRecord& out);

// Writes v in decimal, zero-filled, into the `groups` * 8 bytes that end at `end`: eight digits
// at a time in 32-bit arithmetic, two per step (a record is written for every message).
inline void put_digits(char* end, int groups, uint64_t v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  for (int g = 0; g < groups; g++, end -= 8) {
    const uint32_t part = static_cast<uint32_t>(v % 100000000);
    v /= 100000000;
    const uint32_t hi = part / 10000, lo = part % 10000;
    std::memcpy(end - 8, kPairs + 2 * (hi / 100), 2);
    std::memcpy(end - 6, kPairs + 2 * (hi % 100), 2);
    std::memcpy(end - 4, kPairs + 2 * (lo / 100), 2);
    std::memcpy(end - 2, kPairs + 2 * (lo % 100), 2);
  }
}

// The records of one indexing run, appended to the pointer file in order. They wait in a small
// buffer of their own, so that each message costs no call on the stream.
class PointerWriter {
 public:
  // Writes to `out` (open and empty), records of the width for a log of `log_size` bytes (sets
  // pnt_digits).
  void start(TextFile& out, int64_t log_size);
  // Appends the record of a message whose first header line is at `offset` of the message file.
  // An offset too wide for the records makes every record so far wider first.
  void add(char kind, int64_t offset) {
    if (offset >= limit_)
      widen_for(offset);
    // The digits end the buffer; the kind letter stands just before the last pnt_digits of them.
    char buf[1 + 24];
    char* const end = buf + sizeof buf;
    put_digits(end, groups_, static_cast<uint64_t>(offset));
    char* const rec = end - digits_ - 1;
    rec[0] = kind;
    if (len_ + 1 + digits_ > sizeof buf_)
      flush();
    std::memcpy(buf_ + len_, rec, 1 + digits_);
    len_ += 1 + digits_;
    count_++;
  }
  // Writes what waits in the buffer.
  void flush();

 private:
  void widen_for(int64_t offset);
  void widen(int digits);
  void set_digits(int digits);

  TextFile* out_ = nullptr;
  int64_t log_size_ = 0;
  int64_t limit_ = 0;  // first offset too wide for the records
  int digits_ = 7;
  int groups_ = 1;  // blocks of eight digits that put_digits writes
  int64_t count_ = 0;
  char buf_[4096];
  size_t len_ = 0;
};

}  // namespace pamu
