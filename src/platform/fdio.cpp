/*
 * Wraps system calls so that a caller gets either a descriptor of a regular file or a byte count,
 * with errno telling the cause of a failure. Both writers pass their call to one loop, which
 * repeats it from the first unwritten byte.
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
      // A write of zero sets no errno, and repeating it could loop forever.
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
  if (::fstat(fd, &st) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which could change errno itself.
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

size_t write_full(int fd, const char* p, size_t n) {
  return write_loop(n, [&](size_t done) { return ::write(fd, p + done, n - done); });
}

size_t pwrite_full(int fd, const char* p, size_t n, off_t at) {
  return write_loop(n, [&](size_t done) {
    // The offset moves with `done`: when 3 of 10 bytes at 100 are written, the next call puts 7 at
    // 103.
    return ::pwrite(fd, p + done, n - done, at + static_cast<off_t>(done));
  });
}

}  // namespace pamu
