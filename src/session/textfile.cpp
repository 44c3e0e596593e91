#include "session/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fdio.h"

namespace pamu {

namespace {

// Large enough that a log is read in few system calls; a line of up to a quarter of it is seen
// whole by read_piece.
constexpr size_t kBufSize = 1 << 20;
constexpr size_t kJumpRead = 64 * 1024;
constexpr char kCtrlZ = 0x1a;

}  // namespace

std::unique_ptr<TextFile> TextFile::open(const std::string& path, const char* mode) {
  std::string m = mode ? mode : "r";
  m.erase(std::remove(m.begin(), m.end(), 'b'), m.end());
  m.erase(std::remove(m.begin(), m.end(), 't'), m.end());
  // Files are written only through the guarded writer, which hands its descriptors to from_fd.
  if (m != "r") {
    errno = EINVAL;
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  // A directory opens for reading on this system, but it is no text file.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  return std::unique_ptr<TextFile>(new TextFile(fd, false));
}

// Takes over fd, which close will close. Reads go by base_, so it starts from the descriptor's
// present offset; on a pipe lseek fails and base_ is left alone.
std::unique_ptr<TextFile> TextFile::from_fd(int fd, bool writable) {
  if (fd < 0)
    return nullptr;
  std::unique_ptr<TextFile> f(new TextFile(fd, writable));
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos > 0)
    f->base_ = pos;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0 && (fl & O_APPEND))
    f->append_ = true;
  return f;
}

TextFile::TextFile(int fd, bool writable) : fd_(fd), writable_(writable) {}

// Waiting bytes may reach the file only here, so a puts that succeeded does not yet mean its text
// was written; this result does count that last flush.
bool TextFile::close() {
  if (fd_ < 0)
    return !error_;
  if (writing_)
    flush_write();
  writing_ = false;
  bool closed = ::close(fd_) == 0;
  fd_ = -1;
  writable_ = false;
  rpos_ = rlen_ = 0;
  eof_ = true;
  return closed && !error_;
}

TextFile::~TextFile() {
  close();
}

bool close_file(TextFile*& f) {
  bool ok = !f || f->close();
  delete f;
  f = nullptr;
  return ok;
}

// To be called before reading starts: bytes already in the buffer are neither searched nor cut to
// the new limit.
void TextFile::set_ctrl_z(CtrlZ mode) {
  ctrl_z_ = mode;
  limit_ = INT64_MAX;
  if (mode == CtrlZ::Trailing)
    find_trailing_ctrl_z();
}

// The end-of-file mark of DOS tools is a run of Ctrl-Z bytes after the last text.
void TextFile::find_trailing_ctrl_z() {
  struct stat st;
  // A size of 0 says nothing of a file of the system's (/proc): its reading tells.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    return;
  int64_t end = st.st_size;
  char blk[4096];
  while (end > 0) {
    int64_t from = std::max<int64_t>(0, end - static_cast<int64_t>(sizeof blk));
    ssize_t n = ::pread(fd_, blk, end - from, from);
    if (n != end - from)
      return;
    int64_t i = n;
    while (i > 0 && blk[i - 1] == kCtrlZ)
      i--;
    if (i > 0) {
      end = from + i;
      break;
    }
    end = from;
  }
  limit_ = end;
}

bool TextFile::start_reading() {
  if (writing_) {
    if (!flush_write())
      return false;
    writing_ = false;
    rpos_ = rlen_ = 0;
    eof_ = false;
  }
  if (buf_.size() < kBufSize)
    buf_.resize(kBufSize);
  return true;
}

bool TextFile::start_writing() {
  if (!writable_) {
    error_ = true;
    return false;
  }
  if (!writing_) {
    // The bytes read ahead are given up and writing starts where the reader stood: base_ 1000 with
    // rpos_ 40 gives 1040.
    base_ += rpos_;
    rpos_ = rlen_ = 0;
    eof_ = false;
    mid_line_ = false;
    wlen_ = 0;
    writing_ = true;
    if (ctrl_z_ != CtrlZ::Trailing)
      limit_ = INT64_MAX;  // writes may move or remove a Ctrl-Z
    if (append_) {
      struct stat st;
      if (::fstat(fd_, &st) == 0)
        base_ = st.st_size;
    }
  }
  if (buf_.size() < kBufSize)
    buf_.resize(kBufSize);
  return true;
}

// Writes bytes where the stream stands on disk (at the end when it appends) and moves past them.
bool TextFile::write_through(const char* p, size_t n) {
  size_t done = append_ ? write_full(fd_, p, n) : pwrite_full(fd_, p, n, base_);
  base_ += static_cast<int64_t>(done);
  if (done < n) {
    error_ = true;
    return false;
  }
  return true;
}

bool TextFile::flush_write() {
  bool ok = write_through(buf_.data(), wlen_);
  // Emptied on failure too, so the same bytes are not sent twice; error_ keeps the failure for
  // flush and close.
  wlen_ = 0;
  return ok;
}

// True when at least one unread byte is there, even if fewer than want, so callers that need more
// check rlen_. want must fit in the buffer: a read with no room returns 0 and counts as the end.
bool TextFile::fill(size_t want) {
  if (rlen_ - rpos_ >= want)
    return true;
  if (eof_)
    return rlen_ > rpos_;
  if (rpos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + rpos_, rlen_ - rpos_);
    base_ += rpos_;
    rlen_ -= rpos_;
    rpos_ = 0;
  }
  while (rlen_ < want && !eof_) {
    int64_t at = base_ + static_cast<int64_t>(rlen_);
    if (at >= limit_) {
      eof_ = true;
      break;
    }
    size_t room = buf_.size() - rlen_;
    // After a jump, read a little first: a message or a record is wanted, not a whole buffer.
    if (random_ && room > kJumpRead && want <= kJumpRead)
      room = kJumpRead;
    random_ = false;
    if (limit_ - at < static_cast<int64_t>(room))
      room = limit_ - at;
    ssize_t n = ::pread(fd_, buf_.data() + rlen_, room, at);
    if (n < 0 && errno == ESPIPE)
      n = ::read(fd_, buf_.data() + rlen_, room);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      error_ = true;
    if (n <= 0) {
      eof_ = true;
      break;
    }
    if (ctrl_z_ == CtrlZ::Ends) {
      const void* z = std::memchr(buf_.data() + rlen_, kCtrlZ, n);
      if (z) {
        size_t k = static_cast<const char*>(z) - buf_.data();
        // A file offset, so the end still holds after a seek has dropped the buffer.
        limit_ = base_ + static_cast<int64_t>(k);
        rlen_ = k;
        eof_ = true;
        break;
      }
    }
    rlen_ += n;
  }
  return rlen_ > rpos_;
}

// Returns the number of characters stored, line end included, or -1 at the end of the file. At
// most n - 1 are stored before the terminator; the rest of a longer line comes with the next call.
int TextFile::gets_len(char* buf, int n) {
  if (n <= 0 || !start_reading())
    return -1;
  int k = 0;
  bool any = false;
  while (k < n - 1) {
    if (rpos_ >= rlen_ && !fill(1))
      break;
    any = true;
    const char* p = buf_.data() + rpos_;
    if (*p == '\r') {
      // CR LF is one "\n"; a CR alone is a character of the line.
      if (rpos_ + 1 >= rlen_)
        fill(2);
      // fill may have moved the bytes to the front of the buffer, so p is taken again.
      p = buf_.data() + rpos_;
      if (rpos_ + 1 < rlen_ && p[1] == '\n') {
        buf[k++] = '\n';
        rpos_ += 2;
        mid_line_ = false;
        break;
      }
      buf[k++] = '\r';
      rpos_++;
      mid_line_ = true;
      continue;
    }
    // With n 4 and "ab" CR LF waiting, room is 3 and ends on the CR, so only "ab" is copied; the
    // next round turns CR LF into one newline, which just fits.
    size_t room = std::min<size_t>(rlen_ - rpos_, n - 1 - k);
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', room));
    if (nl) {
      size_t j = nl - p;
      std::memcpy(buf + k, p, j);
      k += static_cast<int>(j);
      if (j > 0 && p[j - 1] == '\r')
        k--;
      buf[k++] = '\n';
      rpos_ += j + 1;
      mid_line_ = false;
      break;
    }
    // A CR at the end of the window may start a CR LF: it is looked at on the next round.
    if (room > 1 && p[room - 1] == '\r')
      room--;
    std::memcpy(buf + k, p, room);
    k += static_cast<int>(room);
    rpos_ += room;
    mid_line_ = true;
  }
  buf[k] = 0;
  if (!any && n > 1)
    return -1;
  return k;
}

bool TextFile::gets(char* buf, int n) {
  return gets_len(buf, n) >= 0;
}

size_t cut_piece(const char* p, size_t avail, size_t max, bool& mid_line, LinePiece& out) {
  out.first = !mid_line;
  const size_t scan = std::min(avail, max + 2);
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', scan));
  if (nl) {
    const size_t j = static_cast<size_t>(nl - p);
    if (j <= max || p[max] == '\r') {
      const bool crlf = j > 0 && p[j - 1] == '\r';
      out.text = std::string_view(p, crlf ? j - 1 : j);
      out.end = out.newline = true;
      out.crlf = crlf;
      mid_line = false;
      return j + 1;
    }
  }
  if (avail <= max) {
    // The bytes end without a line end.
    out.text = std::string_view(p, avail);
    out.end = true;
    out.newline = out.crlf = false;
    mid_line = false;
    return avail;
  }
  out.text = std::string_view(p, max);
  out.end = out.newline = out.crlf = false;
  mid_line = true;
  return max;
}

bool TextFile::read_piece(size_t max, LinePiece& out) {
  if (!start_reading())
    return false;
  max = std::clamp<size_t>(max, 2, kBufSize / 4);
  fill(max + 2);
  size_t avail = rlen_ - rpos_;
  if (avail == 0)
    return false;
  const char* p = buf_.data() + rpos_;
  rpos_ += cut_piece(p, avail, max, mid_line_, out);
  return true;
}

std::string_view TextFile::window(size_t want) {
  if (!start_reading())
    return {};
  fill(std::min(want, kBufSize / 2));
  return std::string_view(buf_.data() + rpos_, rlen_ - rpos_);
}

void TextFile::consume(size_t n) {
  rpos_ += std::min(n, rlen_ - rpos_);
  mid_line_ = false;
}

size_t TextFile::read_raw(char* dst, size_t n) {
  if (!start_reading())
    return 0;
  size_t done = 0;
  while (done < n) {
    if (rpos_ >= rlen_ && !fill(1))
      break;
    size_t k = std::min(n - done, rlen_ - rpos_);
    std::memcpy(dst + done, buf_.data() + rpos_, k);
    rpos_ += k;
    done += k;
  }
  return done;
}

bool TextFile::write_raw(std::string_view bytes) {
  if (!start_writing())
    return false;
  if (bytes.size() >= buf_.size()) {
    // Too large to buffer, so it goes straight out, after the waiting bytes to keep the order.
    return flush_write() && write_through(bytes.data(), bytes.size());
  }
  if (wlen_ + bytes.size() > buf_.size() && !flush_write())
    return false;
  std::memcpy(buf_.data() + wlen_, bytes.data(), bytes.size());
  wlen_ += bytes.size();
  return true;
}

bool TextFile::puts(std::string_view s) {
  bool ok = true;
  while (!s.empty()) {
    size_t k = s.find('\n');
    if (k == std::string_view::npos)
      return write_raw(s) && ok;
    // The write stands before ok so that later parts are still tried after a failure.
    ok = write_raw(s.substr(0, k)) && ok;
    ok = write_raw("\r\n") && ok;
    s.remove_prefix(k + 1);
  }
  return ok;
}

int64_t TextFile::tell() const {
  return writing_ ? base_ + static_cast<int64_t>(wlen_) : base_ + static_cast<int64_t>(rpos_);
}

bool TextFile::seek(int64_t pos) {
  if (pos < 0)
    return false;
  if (writing_) {
    // Must come before base_ changes, or the waiting bytes would land at the new place.
    bool ok = flush_write();
    writing_ = false;
    base_ = pos;
    rpos_ = rlen_ = 0;
    eof_ = false;
    mid_line_ = false;
    return ok;
  }
  mid_line_ = false;
  // Inside the data already read: keep the buffer (the reader steps back over one line).
  if (pos >= base_ && pos <= base_ + static_cast<int64_t>(rlen_)) {
    // With base_ 5000 and 2000 bytes held, a seek to 6500 only sets rpos_ to 1500. eof_ stays, as
    // the end of the held data has not moved.
    rpos_ = static_cast<size_t>(pos - base_);
    return true;
  }
  base_ = pos;
  rpos_ = rlen_ = 0;
  eof_ = false;
  random_ = true;
  return true;
}

int64_t TextFile::size() {
  // Waiting bytes would otherwise be missing from the size.
  if (writing_)
    flush_write();
  struct stat st;
  if (::fstat(fd_, &st) != 0)
    return -1;
  return st.st_size;
}

bool TextFile::flush() {
  if (!writing_)
    return !error_;
  return flush_write() && !error_;
}

}  // namespace pamu
