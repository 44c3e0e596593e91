/*
 * Opens regular files and moves whole buffers through descriptors, carrying on after short
 * transfers and EINTR. The two writers share one loop and differ only in the system call they hand
 * it. The readers treat an error differently: read_full returns the bytes got so far, pread_full
 * returns -1 and read_whole empties its string. Nothing is kept between calls; errno carries the
 * reason of a failure.
 */
#include "platform/fdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pamu {

namespace {

// One loop for both: `put` writes what is left at `done` bytes from the start.
template <class Put>
size_t write_loop(size_t n, Put&& put) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = put(done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      // A return of 0 sets no errno, and trying again could loop forever.
      if (w == 0)
        errno = EIO;
      break;
    }
  }
  return done;
}

}  // namespace

int open_regular(const std::string& path, int flags, struct stat& st, mode_t mode) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0)
    return -1;
  // Asked of the descriptor, not the path, so the status is that of the file opened even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which could overwrite it.
    errno = EINVAL;
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  return fd;
}

void close_keeping_errno(int fd) {
  int e = errno;
  ::close(fd);
  errno = e;
}

size_t read_full(int fd, char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r > 0)
      got += static_cast<size_t>(r);
    else if (r < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  return got;
}

ssize_t pread_full(int fd, char* p, size_t n, off_t at) {
  size_t got = 0;
  while (got < n) {
    // With `at` 100 and 30 bytes got, the next read starts at 130.
    const ssize_t r = ::pread(fd, p + got, n - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return -1;
    if (r == 0)
      break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool read_whole(int fd, std::string& out) {
  out.clear();
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return false;
  // One byte more than the size, so that the read that finds the end needs no room of its own.
  out.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    // A full buffer of 11 bytes grows to 11 + 5 + 4096 = 4112.
    if (got == out.size())
      out.resize(out.size() + (out.size() >> 1) + 4096);  // it grew meanwhile
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      out.clear();
      return false;
    }
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
  }
  // Cuts off the spare room that no read filled.
  out.resize(got);
  return true;
}

size_t write_full(int fd, const char* p, size_t n) {
  return write_loop(n, [&](size_t done) { return ::write(fd, p + done, n - done); });
}

size_t pwrite_full(int fd, const char* p, size_t n, off_t at) {
  return write_loop(n, [&](size_t done) {
    return ::pwrite(fd, p + done, n - done, at + static_cast<off_t>(done));
  });
}

}  // namespace pamu
