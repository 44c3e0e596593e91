// Descriptor helpers: opening a file that must be a regular one, whole reads and whole writes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace pamu {

// Opens `path` with `flags` (and `mode` when it creates) without waiting on a FIFO or a device,
// and takes only a regular file; the descriptor then waits as usual. `st` gets the file's
// status. -1 on a failure, with errno: EINVAL for a file that is not a regular one.
int open_regular(const std::string& path, int flags, struct stat& st, mode_t mode = 0);

// Closes `fd`, keeping the errno of an earlier failure.
void close_keeping_errno(int fd);

// Whole reads: a short read, or one interrupted by a signal, goes on with the rest. read_full
// calls only read(), so it is safe in a signal handler too.
//
// Reads up to n bytes into p at the descriptor's position: the count read, fewer than n only at
// the end of the file or on an error (errno then says which).
size_t read_full(int fd, char* p, size_t n);
// Reads up to n bytes into p at offset `at`, leaving the descriptor's position alone: the count
// read, fewer than n only at the end of the file; -1 on an error, with errno.
ssize_t pread_full(int fd, char* p, size_t n, off_t at);
// Reads the whole of the open file `fd` from its start, into a string sized from the file's
// size first (a large file is not held twice while the string grows). False with errno.
bool read_whole(int fd, std::string& out);

// Whole writes: a short write, or one interrupted by a signal, goes on with the rest. Only
// write() and pwrite() are called, so these are safe in a signal handler too.
//
// Writes [p, p + n) at the descriptor's position. Returns the count written: n, or fewer when a
// write failed, with errno saying why (EIO for a write that took nothing; EAGAIN when a
// descriptor that does not wait has no room).
size_t write_full(int fd, const char* p, size_t n);
// The same at offset `at` of the file, leaving the descriptor's position alone.
size_t pwrite_full(int fd, const char* p, size_t n, off_t at);

// True when every byte of `bytes` went to `fd`; false with errno as above.
inline bool write_all(int fd, std::string_view bytes) {
  return write_full(fd, bytes.data(), bytes.size()) == bytes.size();
}

}  // namespace pamu
