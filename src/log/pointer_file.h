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

// Writes v (below 10 to the power `digits`) in decimal, zero-filled, into the `digits` bytes that
// end at `end`: eight digits at a time in 32-bit arithmetic, two per step (a record is written
// for every message).
inline void put_digits(char* end, int digits, uint64_t v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  for (; digits >= 8; digits -= 8, end -= 8) {
    const uint32_t part = static_cast<uint32_t>(v % 100000000);
    v /= 100000000;
    const uint32_t hi = part / 10000, lo = part % 10000;
    std::memcpy(end - 8, kPairs + 2 * (hi / 100), 2);
    std::memcpy(end - 6, kPairs + 2 * (hi % 100), 2);
    std::memcpy(end - 4, kPairs + 2 * (lo / 100), 2);
    std::memcpy(end - 2, kPairs + 2 * (lo % 100), 2);
  }
  uint32_t part = static_cast<uint32_t>(v);
  for (; digits >= 2; digits -= 2, part /= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (part % 100), 2);
  }
  if (digits > 0)
    end[-1] = static_cast<char>('0' + part % 10);
}

// The records of one indexing run, appended to the pointer file in order. They wait in a small
// buffer of their own, so that each message costs no system call; the file is written with
// pread and pwrite on its descriptor alone, so that any one thread may do it.
class PointerWriter {
 public:
  // Records of the width for a log of `log_size` bytes, for the pointer file open as `fd` (open
  // and empty).
  void start(int fd, int64_t log_size);
  // Appends the record of a message whose first header line is at `offset` of the message file.
  // An offset too wide for the records makes every record so far wider first.
  void add(char kind, int64_t offset) {
    if (offset >= limit_)
      widen_for(offset);
    if (len_ + 1 + digits_ > kBuffer)
      flush();
    char* const rec = buf_ + len_;
    rec[0] = kind;
    put_digits(rec + 1 + digits_, digits_, static_cast<uint64_t>(offset));
    len_ += 1 + digits_;
    count_++;
  }
  // Writes what waits in the buffer.
  void flush();
  // The width of the records: what pnt_digits is to be once they are written.
  int digits() const { return digits_; }
  // A write (or a read of a widening) failed; the file is not to be trusted.
  bool failed() const { return failed_; }

 private:
  void widen_for(int64_t offset);
  void widen(int digits);
  void set_digits(int digits);

  int fd_ = -1;
  int64_t flushed_ = 0;  // records in the file
  int64_t log_size_ = 0;
  int64_t limit_ = 0;  // first offset too wide for the records
  int digits_ = 7;
  int64_t count_ = 0;
  bool failed_ = false;
  static constexpr size_t kBuffer = 4096;
  char buf_[kBuffer];
  size_t len_ = 0;
};

}  // namespace pamu
