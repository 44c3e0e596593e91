#include "log/pointer_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fdio.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

int digits_for(int64_t v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    d++;
  }
  return d;
}

int64_t pow10(int d) {
  int64_t p = 1;
  while (d-- > 0)
    p *= 10;
  return p;
}

}  // namespace

int64_t pointer_record_size() {
  return 1 + pnt_digits;
}

bool read_pointer_record(TextFile& f, int64_t at, PointerRecord& out) {
  const int64_t rec = pointer_record_size();
  char r[32] = {};
  f.seek(at);
  if (f.read_raw(r, rec) != static_cast<size_t>(rec))
    return false;
  r[rec] = 0;
  out.kind = r[0];
  out.offset = std::strtol(r + 1, nullptr, 10);
  return true;
}

void PointerWriter::start(int fd, int64_t log_size) {
  fd_ = fd;
  log_size_ = log_size;
  count_ = 0;
  flushed_ = 0;
  len_ = 0;
  failed_ = false;
  // Seven digits as usual; a log too large for them gets records wide enough for its message
  // file (bare-LF lines grow by a CR each, so up to twice the log plus a last line end).
  set_digits(log_size <= 9999999 ? 7 : std::max(7, digits_for(2 * log_size + 2)));
}

void PointerWriter::set_digits(int digits) {
  digits_ = digits;
  limit_ = pow10(digits);
}

void PointerWriter::flush() {
  if (len_ > 0 && !failed_ &&
      pwrite_full(fd_, buf_, len_, static_cast<off_t>(flushed_ * (1 + digits_))) != len_)
    failed_ = true;
  flushed_ = count_;
  len_ = 0;
}

void PointerWriter::widen_for(int64_t offset) {
  widen(std::max({digits_ + 1, digits_for(2 * log_size_ + 2), digits_for(offset)}));
}

// Rewrites the records written so far with wider offsets. Works from the last record to the
// first, a block at a time: a record's new place never lies before its old one.
void PointerWriter::widen(int digits) {
  flush();
  const int64_t old_rec = 1 + digits_, new_rec = 1 + digits;
  constexpr int64_t kBlock = 16384;
  std::string in, out;
  for (int64_t hi = count_; hi > 0 && !failed_;) {
    int64_t lo = std::max<int64_t>(0, hi - kBlock);
    in.resize((hi - lo) * old_rec);
    const ssize_t got = pread_full(fd_, in.data(), in.size(), static_cast<off_t>(lo * old_rec));
    if (got != static_cast<ssize_t>(in.size())) {
      failed_ = true;
      break;
    }
    out.clear();
    for (int64_t k = 0; k + old_rec <= static_cast<int64_t>(in.size()); k += old_rec) {
      char rec[32];
      long long v = std::strtoll(std::string(in, k + 1, digits_).c_str(), nullptr, 10);
      int n = std::snprintf(rec, sizeof rec, "%c%0*lld", in[k], digits, v);
      out.append(rec, n);
    }
    if (pwrite_full(fd_, out.data(), out.size(), static_cast<off_t>(lo * new_rec)) != out.size())
      failed_ = true;
    hi = lo;
  }
  set_digits(digits);
}

}  // namespace pamu
