#include "log/index_io.h"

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
      // Room for what the scan asks of a window and of a piece of a line (64 kB and a little).
      head_(std::min(g_sizes.buffer, std::max<size_t>(g_sizes.buffer / 4, 65 * 1024))),
      log_fd_(log_fd),
      msg_fd_(msg_fd),
      log_end_(log_end),
      base_(log_at),
      read_pos_(log_at),
      write_at_(msg_at) {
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
  for (std::thread& t : converters_)
    t = std::thread([this] {
      pthread_setname_np(pthread_self(), "pamu-convert");
      converter_loop();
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
  convert_.notify_all();
  chain_.notify_all();
  writer_.join();
  reader_.join();
  for (std::thread& t : converters_)
    if (t.joinable())
      t.join();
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
  return k != current_ && !slots_[k].ready && converted_ >= used_by_[k];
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
  rpos_ += cut_piece(p, avail, max, mid_line_, out);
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
    b.given_at = msg_given_;
    b.utf8 = utf8_;
    b.msg_bytes = 0;
    b.room_used = 0;
    b.marks.clear();
    b.last = false;
    b.clean_start = put_clean_;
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
  put_clean_ = bytes.back() == '\n';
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
  b.marks.push_back({kind, msg_given_ - b.given_at});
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
  convert_.notify_one();
  open_ = 0;
}

void IndexIo::wait_done(uint64_t seq) {
  std::unique_lock<std::mutex> lk(mu_);
  finished_.wait(lk, [&] { return done_ >= seq; });
}

void IndexIo::convert_from_now() {
  // The batch open now, if any, holds only ASCII, which reads the same either way.
  if (open_ != 0)
    batches_[open_ % kBatches].utf8 = true;
  utf8_ = true;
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

// A batch's bytes put together in a block of its own, a UTF-8 batch's in CP932; its records
// get their places in that block.
void IndexIo::convert_batch(uint64_t seq) {
  Batch& b = batches_[seq % kBatches];
  const size_t need = b.utf8 ? Utf8ToCp932::room_for(b.msg_bytes) + 2 : b.msg_bytes;
  if (b.block_cap < need) {
    b.block.reset(new char[need]);
    b.block_cap = need;
  }
  char* const start = b.block.get();
  char* o = start;
  if (!b.utf8) {
    for (const iovec& v : b.spans) {
      std::memcpy(o, v.iov_base, v.iov_len);
      o += v.iov_len;
    }
    b.block_len = static_cast<size_t>(o - start);
    return;
  }
  Utf8ToCp932 c;
  if (!b.clean_start) {
    // It goes on with a character the batch before left unfinished.
    std::unique_lock<std::mutex> lk(mu_);
    chain_.wait(lk, [&] { return converted_ >= seq - 1; });
    c.continue_from(ends_[(seq - 1) % (2 * kBatches)]);
  }
  int64_t given = 0;  // of the next byte of the spans
  size_t m = 0;       // the next mark
  for (const iovec& v : b.spans) {
    std::string_view bytes(static_cast<const char*>(v.iov_base), v.iov_len);
    // A mark stands at a line start, where no character is cut.
    while (m < b.marks.size() && b.marks[m].at < given + static_cast<int64_t>(bytes.size())) {
      const size_t cut = static_cast<size_t>(b.marks[m].at - given);
      o = c.add(bytes.substr(0, cut), o);
      b.marks[m++].at = o - start;
      bytes.remove_prefix(cut);
      given += static_cast<int64_t>(cut);
    }
    o = c.add(bytes, o);
    given += static_cast<int64_t>(bytes.size());
  }
  for (; m < b.marks.size(); m++)
    b.marks[m].at = o - start;
  if (b.last)
    o = c.finish(o);
  b.block_len = static_cast<size_t>(o - start);
  std::lock_guard<std::mutex> lk(mu_);
  ends_[seq % (2 * kBatches)] = c;
  replaced_ += c.replaced();
  bad_ += c.bad();
}

void IndexIo::converter_loop() {
  for (;;) {
    uint64_t seq;
    {
      std::unique_lock<std::mutex> lk(mu_);
      convert_.wait(lk, [&] { return stop_ || submitted_ >= conv_next_; });
      if (submitted_ < conv_next_)
        return;
      seq = conv_next_++;
    }
    convert_batch(seq);
    {
      std::lock_guard<std::mutex> lk(mu_);
      batches_[seq % kBatches].conv_done = true;
      while (converted_ < submitted_ && batches_[(converted_ + 1) % kBatches].conv_done) {
        batches_[(converted_ + 1) % kBatches].conv_done = false;
        converted_++;
      }
    }
    chain_.notify_all();  // one may wait for this batch's end
    work_.notify_one();
    refill_.notify_one();
  }
}

// A batch's block into the message file, after the one before, and its records.
void IndexIo::write_batch(Batch& b) {
  const int64_t at = write_at_;
  write_at_ += static_cast<int64_t>(b.block_len);
  if (b.block_len > 0 && !msg_failed() &&
      pwrite_full(msg_fd_, b.block.get(), b.block_len, static_cast<off_t>(at)) != b.block_len)
    msg_failed_ = true;
  if (!b.marks.empty() && !rec_failed()) {
    for (const Mark& k : b.marks)
      records_.add(k.kind, at + k.at);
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
      work_.wait(lk, [&] { return stop_ || converted_ > done_; });
      if (converted_ <= done_)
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
