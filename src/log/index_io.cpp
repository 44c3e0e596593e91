#include "log/index_io.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fdio.h"

namespace pamu {

namespace {

IndexIoSizes g_sizes;

// A piece this short that follows bytes copied into a block is copied after them rather than
// given a span of its own: a log of bare-LF lines would otherwise make two spans a line.
constexpr size_t kShortPiece = 128;

// A span this long is written from where it is; shorter ones are copied together first.
constexpr size_t kLongSpan = 16 * 1024;

}  // namespace

IndexIoSizes set_index_io_sizes(IndexIoSizes sizes) {
  IndexIoSizes old = g_sizes;
  sizes.buffer = std::max<size_t>(sizes.buffer, 1024);
  sizes.room = std::max<size_t>(sizes.room, 64);
  g_sizes = sizes;
  return old;
}

IndexIo::IndexIo(int log_fd,
                 int64_t log_at,
                 int64_t log_end,
                 int64_t log_size,
                 int msg_fd,
                 int64_t msg_at,
                 int rec_fd)
    : sizes_(g_sizes),
      head_(g_sizes.buffer / 4),
      log_fd_(log_fd),
      msg_fd_(msg_fd),
      rec_fd_(rec_fd),
      log_end_(log_end),
      base_(log_at),
      msg_at_(msg_at),
      read_pos_(log_at) {
  for (Slot& s : slots_)
    s.mem.reset(new char[head_ + sizes_.buffer]);
  records_.start(rec_fd, log_size);
  lo_ = end_ = rpos_ = head_;
  base_ = log_at - static_cast<int64_t>(head_);
  // The threads take no signal meant for the reader: the handlers run where they always did.
  sigset_t all, old;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
    sigdelset(&all, s);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  writer_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "pamu-write");
    writer_loop();
  });
  reader_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "pamu-read");
    reader_loop();
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

IndexIo::~IndexIo() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  work_.notify_one();
  refill_.notify_one();
  convert_.notify_one();
  writer_.join();
  reader_.join();
  if (converter_.joinable())
    converter_.join();
}

// ---- Reading ---------------------------------------------------------------------------------

int IndexIo::buffer_of(const char* p) const {
  for (int k = 0; k < kBuffers; k++) {
    const char* b = slots_[k].mem.get();
    if (p >= b && p < b + head_ + sizes_.buffer)
      return k;
  }
  return -1;
}

// Under mu_: the reader may read into buffer k, which the scan neither has nor is to take next,
// and in which no span waits to be written.
bool IndexIo::slot_free(int k) const {
  return k != current_ && !slots_[k].ready && released(used_by_[k]);
}

// Under mu_: batch `seq` no longer needs the bytes of the buffers it was made from: written,
// or (a UTF-8 one) converted.
bool IndexIo::released(uint64_t seq) const {
  return seq < conv_from_ ? done_ >= seq : converted_ >= seq;
}

void IndexIo::reader_loop() {
  const size_t cap = sizes_.buffer;
  for (;;) {
    int k;
    int64_t pos;
    uint64_t gen;
    {
      std::unique_lock<std::mutex> lk(mu_);
      refill_.wait(lk, [&] { return stop_ || (!read_stopped_ && slot_free(fill_next_)); });
      if (stop_)
        return;
      k = fill_next_;
      pos = read_pos_;
      gen = generation_;
    }
    char* const to = slots_[k].mem.get() + head_;
    size_t len = 0;
    bool last = false, error = false;
    while (len < cap) {
      // Once a write has failed, what is read could not be kept: the log ends here.
      const int64_t at = pos + static_cast<int64_t>(len);
      if (msg_failed() || rec_failed() || at >= log_end_) {
        last = true;
        break;
      }
      const size_t want = static_cast<size_t>(std::min<int64_t>(cap - len, log_end_ - at));
      ssize_t n = ::pread(log_fd_, to + len, want, at);
      if (n < 0 && errno == ESPIPE)
        n = ::read(log_fd_, to + len, want);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        error = n < 0;
        last = true;
        break;
      }
      len += static_cast<size_t>(n);
    }
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (gen != generation_)
        continue;  // the scan moved elsewhere meanwhile
      Slot& s = slots_[k];
      s.pos = pos;
      s.len = len;
      s.last = last;
      s.error = error;
      s.ready = true;
      read_pos_ = pos + static_cast<int64_t>(len);
      fill_next_ = (k + 1) % kBuffers;
      read_stopped_ = last;
    }
    readable_.notify_one();
  }
}

// The scan goes on to the next buffer, with the end of this one (`rpos_` on) before its bytes.
void IndexIo::next_buffer() {
  const int k = (cur_ + 1) % kBuffers;
  {
    std::unique_lock<std::mutex> lk(mu_);
    readable_.wait(lk, [&] { return slots_[k].ready; });
  }
  Slot& s = slots_[k];
  const size_t tail = end_ - rpos_;  // less than a fill asks for: it fits in the room
  char* const mem = s.mem.get();
  std::memcpy(mem + head_ - tail, slots_[cur_].mem.get() + rpos_, tail);
  {
    std::lock_guard<std::mutex> lk(mu_);
    s.ready = false;
    current_ = k;
  }
  refill_.notify_one();
  cur_ = k;
  base_ = s.pos - static_cast<int64_t>(head_);
  lo_ = rpos_ = head_ - tail;
  end_ = head_ + s.len;
  if (s.last) {
    eof_ = true;
    read_error_ = read_error_ || s.error;
  }
}

bool IndexIo::fill(size_t want) {
  if (end_ - rpos_ >= want)
    return true;
  if (eof_)
    return end_ > rpos_;
  // What was kept so far is written while the next bytes are looked at.
  submit();
  while (end_ - rpos_ < want && !eof_) {
    next_buffer();
    if (msg_failed() || rec_failed())
      eof_ = true;  // what is read now could not be kept
  }
  return end_ > rpos_;
}

std::string_view IndexIo::window(size_t want) {
  fill(std::min(want, head_));
  return std::string_view(slots_[cur_].mem.get() + rpos_, end_ - rpos_);
}

void IndexIo::consume(size_t n) {
  rpos_ += std::min(n, end_ - rpos_);
  mid_line_ = false;
}

bool IndexIo::read_piece(size_t max, LinePiece& out) {
  max = std::clamp<size_t>(max, 2, head_ - 2);
  fill(max + 2);
  const size_t avail = end_ - rpos_;
  if (avail == 0)
    return false;
  const char* p = slots_[cur_].mem.get() + rpos_;
  out.first = !mid_line_;
  const size_t scan = std::min(avail, max + 2);
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', scan));
  if (nl) {
    const size_t j = static_cast<size_t>(nl - p);
    if (j <= max || p[max] == '\r') {
      const bool crlf = j > 0 && p[j - 1] == '\r';
      out.text = std::string_view(p, crlf ? j - 1 : j);
      out.end = out.newline = true;
      out.crlf = crlf;
      rpos_ += j + 1;
      mid_line_ = false;
      return true;
    }
  }
  if (avail <= max) {
    // The log ends without a line end.
    out.text = std::string_view(p, avail);
    out.end = true;
    out.newline = out.crlf = false;
    rpos_ += avail;
    mid_line_ = false;
    return true;
  }
  out.text = std::string_view(p, max);
  out.end = out.newline = out.crlf = false;
  rpos_ += max;
  mid_line_ = true;
  return true;
}

void IndexIo::seek(int64_t pos) {
  mid_line_ = false;
  if (pos >= base_ + static_cast<int64_t>(lo_) && pos <= base_ + static_cast<int64_t>(end_)) {
    rpos_ = static_cast<size_t>(pos - base_);
    return;
  }
  restart(pos);
}

// The reader starts again at `pos`: what it read ahead is dropped, and the scan takes the
// buffer it reads next, with nothing before it.
void IndexIo::restart(int64_t pos) {
  submit();
  {
    std::lock_guard<std::mutex> lk(mu_);
    generation_++;
    for (int k = 0; k < kBuffers; k++)
      if (k != current_)
        slots_[k].ready = false;
    fill_next_ = (current_ + 1) % kBuffers;
    read_pos_ = pos;
    read_stopped_ = false;
  }
  refill_.notify_one();
  eof_ = false;
  rpos_ = end_;  // nothing of this buffer comes along
  next_buffer();
}

// ---- Writing ---------------------------------------------------------------------------------

IndexIo::Batch& IndexIo::open_batch() {
  if (open_ == 0) {
    const uint64_t seq = ++last_;
    if (seq > kBatches)
      wait_done(seq - kBatches);
    Batch& b = batches_[seq % kBatches];
    b.spans.clear();
    b.msg_at = msg_at_ + msg_given_;
    b.given_at = msg_given_;
    b.msg_bytes = 0;
    b.room_used = 0;
    b.marks.clear();
    b.last = false;
    open_ = seq;
  }
  return batches_[open_ % kBatches];
}

void IndexIo::mark_used(const char* p, size_t n) {
  for (const char* q : {p, p + n - 1}) {
    const int k = buffer_of(q);
    if (k >= 0)
      used_by_[k] = open_;
  }
}

void IndexIo::add_span(const char* p, size_t n) {
  Batch& b = open_batch();
  b.msg_bytes += n;
  msg_given_ += static_cast<int64_t>(n);
  if (!b.spans.empty()) {
    iovec& last = b.spans.back();
    if (static_cast<const char*>(last.iov_base) + last.iov_len == p) {
      last.iov_len += n;
      return;
    }
  }
  b.spans.push_back({const_cast<char*>(p), n});
}

void IndexIo::put(std::string_view bytes) {
  if (bytes.empty())
    return;
  const char* p = bytes.data();
  size_t n = bytes.size();
  if (buffer_of(p) >= 0) {
    Batch& b = open_batch();
    const bool after_copied =
        !b.spans.empty() && b.room &&
        static_cast<const char*>(b.spans.back().iov_base) + b.spans.back().iov_len ==
            b.room.get() + b.room_used &&
        sizes_.room - b.room_used >= n;
    if (n >= kShortPiece || !after_copied) {
      mark_used(p, n);
      add_span(p, n);
      return;
    }
  }
  while (n > 0) {
    const size_t k = std::min(n, sizes_.room);
    std::memcpy(room(k), p, k);
    commit(k);
    p += k;
    n -= k;
  }
}

void IndexIo::mark(char kind) {
  Batch& b = open_batch();
  b.marks.push_back({kind, open_ < conv_from_ ? msg_at_ + msg_given_ : msg_given_});
}

char* IndexIo::room(size_t n) {
  Batch* b = &open_batch();
  if (b->room && sizes_.room - b->room_used < n) {
    submit();
    b = &open_batch();
  }
  if (!b->room)
    b->room.reset(new char[sizes_.room]);
  return b->room.get() + b->room_used;
}

void IndexIo::commit(size_t used) {
  if (used == 0)
    return;
  Batch& b = open_batch();
  char* p = b.room.get() + b.room_used;
  b.room_used += used;
  add_span(p, used);
}

void IndexIo::submit(bool even_empty) {
  if (open_ == 0)
    return;
  const Batch& b = batches_[open_ % kBatches];
  if (b.spans.empty() && b.marks.empty() && !even_empty)
    return;  // nothing in it yet: it stays open
  {
    std::lock_guard<std::mutex> lk(mu_);
    submitted_ = open_;
  }
  if (open_ >= conv_from_)
    convert_.notify_one();
  else
    work_.notify_one();
  open_ = 0;
}

void IndexIo::wait_done(uint64_t seq) {
  std::unique_lock<std::mutex> lk(mu_);
  finished_.wait(lk, [&] { return done_ >= seq; });
}

void IndexIo::convert_from_now() {
  submit();
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The batch open now (one with nothing in it yet) is the first of UTF-8 bytes.
    conv_from_ = open_ != 0 ? open_ : last_ + 1;
    converted_ = conv_from_ - 1;
  }
  converted_to_ = msg_at_ + msg_given_;
  sigset_t all, old;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
    sigdelset(&all, s);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  converter_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "pamu-convert");
    converter_loop();
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void IndexIo::finish() {
  open_batch().last = true;
  submit(true);
  uint64_t seq;
  {
    std::lock_guard<std::mutex> lk(mu_);
    seq = submitted_;
  }
  wait_done(seq);
}

bool IndexIo::msg_failed() const {
  return msg_failed_.load(std::memory_order_relaxed);
}

bool IndexIo::rec_failed() const {
  return rec_failed_.load(std::memory_order_relaxed);
}

// A batch of UTF-8 bytes into CP932, in a block of its own that is then its one span; the
// records get their places in the message file.
void IndexIo::convert_batch(Batch& b) {
  const size_t need = Utf8ToCp932::room_for(b.msg_bytes) + 2;  // and the mark of a last cut
  if (b.converted_cap < need) {
    b.converted.reset(new char[need]);
    b.converted_cap = need;
  }
  char* const start = b.converted.get();
  char* o = start;
  int64_t given = b.given_at;  // of the next byte of the spans
  size_t m = 0;                // the next mark
  for (const iovec& v : b.spans) {
    std::string_view bytes(static_cast<const char*>(v.iov_base), v.iov_len);
    // A mark stands at a line start, where no character is cut.
    while (m < b.marks.size() && b.marks[m].at < given + static_cast<int64_t>(bytes.size())) {
      const size_t cut = static_cast<size_t>(b.marks[m].at - given);
      o = to_cp932_.add(bytes.substr(0, cut), o);
      b.marks[m++].at = converted_to_ + (o - start);
      bytes.remove_prefix(cut);
      given += static_cast<int64_t>(cut);
    }
    o = to_cp932_.add(bytes, o);
    given += static_cast<int64_t>(bytes.size());
  }
  for (; m < b.marks.size(); m++)
    b.marks[m].at = converted_to_ + (o - start);
  if (b.last)
    o = to_cp932_.finish(o);
  const size_t len = static_cast<size_t>(o - start);
  b.spans.clear();
  if (len > 0)
    b.spans.push_back({start, len});
  b.msg_at = converted_to_;
  b.msg_bytes = len;
  converted_to_ += static_cast<int64_t>(len);
}

void IndexIo::converter_loop() {
  for (;;) {
    uint64_t seq;
    {
      std::unique_lock<std::mutex> lk(mu_);
      convert_.wait(lk, [&] { return stop_ || submitted_ > converted_; });
      if (submitted_ <= converted_)
        return;
      seq = converted_ + 1;
    }
    convert_batch(batches_[seq % kBatches]);
    {
      std::lock_guard<std::mutex> lk(mu_);
      converted_ = seq;
    }
    work_.notify_one();
    refill_.notify_one();
  }
}

// Writes the spans v[0, count) at `at` of the message file, which moves past them.
bool IndexIo::write_spans(iovec* v, size_t count, int64_t& at) {
  while (count > 0) {
    const ssize_t w = ::pwritev(msg_fd_, v, static_cast<int>(std::min<size_t>(count, IOV_MAX)),
                                static_cast<off_t>(at));
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    at += w;
    // Past the spans that went, and into the one that went in part.
    size_t left = static_cast<size_t>(w);
    while (count > 0 && left >= v->iov_len) {
      left -= v->iov_len;
      v++;
      count--;
    }
    if (left > 0) {
      v->iov_base = static_cast<char*>(v->iov_base) + left;
      v->iov_len -= left;
    }
  }
  return true;
}

// A batch into the files. A long span goes from where it is; short ones (a message of a few
// lines each) are first copied together by this thread: the kernel copies each piece of a
// gathered write on its own, and for pieces of a few hundred bytes that costs more than the
// copy. Then the records, with their places.
void IndexIo::write_batch(Batch& b) {
  if (b.msg_bytes > 0 && !msg_failed()) {
    if (!gather_)
      gather_.reset(new char[sizes_.buffer]);
    std::vector<iovec>& out = out_spans_;
    out.clear();
    size_t used = 0;
    int64_t at = b.msg_at;
    bool ok = true;
    for (const iovec& v : b.spans) {
      if (v.iov_len >= kLongSpan) {
        out.push_back(v);
        continue;
      }
      if (used + v.iov_len > sizes_.buffer) {
        ok = write_spans(out.data(), out.size(), at);
        out.clear();
        used = 0;
        if (!ok)
          break;
      }
      char* const to = gather_.get() + used;
      std::memcpy(to, v.iov_base, v.iov_len);
      if (!out.empty() && static_cast<char*>(out.back().iov_base) + out.back().iov_len == to)
        out.back().iov_len += v.iov_len;
      else
        out.push_back({to, v.iov_len});
      used += v.iov_len;
    }
    if (ok)
      ok = write_spans(out.data(), out.size(), at);
    if (!ok)
      msg_failed_ = true;
  }
  if (!b.marks.empty() && !rec_failed()) {
    for (const Mark& k : b.marks)
      records_.add(k.kind, k.at);
    records_.flush();
    if (records_.failed())
      rec_failed_ = true;
  }
}

void IndexIo::writer_loop() {
  for (;;) {
    uint64_t seq;
    {
      std::unique_lock<std::mutex> lk(mu_);
      work_.wait(lk, [&] {
        return stop_ || (submitted_ > done_ && (done_ + 1 < conv_from_ || converted_ > done_));
      });
      if (submitted_ <= done_ || (done_ + 1 >= conv_from_ && converted_ <= done_))
        return;
      seq = done_ + 1;
    }
    write_batch(batches_[seq % kBatches]);
    {
      std::lock_guard<std::mutex> lk(mu_);
      done_ = seq;
    }
    finished_.notify_one();
    refill_.notify_one();
  }
}

}  // namespace pamu
