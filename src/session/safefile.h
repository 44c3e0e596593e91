// The user's files that the reader changes (the upload file, the record file), so that two
// readers never write over each other and a rewrite is never left half done.
//
// Every append and rewrite holds an advisory lock on the file (flock: it belongs to the open
// file, so closing some other descriptor of the same file cannot drop it, and it is what the
// working files use too). A rewrite puts a new file in the old one's place by a rename; a
// reader that waited for the lock on the old file then finds that the name leads to another
// file, and starts again on that one. So whoever takes the lock checks, once it has it, that
// the name still leads to the file it locked.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace pamu {

enum class LockMode { Shared, Exclusive };

// Locks `fd`, an open file named `path`, waiting a bounded time for the lock (see
// set_lock_wait_ms). 1: locked, and `path` still names that file; 0: locked, but the name now
// leads to another file or to none (open it again); -1: no lock in time (EWOULDBLOCK) or
// another failure, with errno.
int lock_named(int fd, const std::string& path, LockMode mode);

// For tests: how long a lock is waited for (10 s unless set).
void set_lock_wait_ms(int ms);

// A file the user named, open and locked.
class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Opens `path` (a symbolic link followed) for reading (Shared) or for reading and writing
  // (Exclusive), without waiting on a FIFO, takes the lock and makes sure the name still leads
  // to the file locked. With `create` a missing file is made (0666 less the umask). False with
  // errno when it cannot: ENOENT (missing), EINVAL (not a regular file), EWOULDBLOCK (the lock
  // was not given in time), or the open's own error.
  bool open(const std::string& path, LockMode mode, bool create);
  // Reads the whole file, from its start.
  bool read_all(std::string& out) const;
  // Deletes the file when this open made it and it is still the one at its name (a rewrite
  // that did not happen leaves nothing behind).
  void discard_if_created();
  void close();

  int fd() const { return fd_; }
  bool created() const { return created_; }
  const struct stat& st() const { return st_; }
  // The file itself: the path, or where its symbolic link leads.
  const std::string& target() const { return target_; }

 private:
  int fd_ = -1;
  bool created_ = false;
  struct stat st_ {};
  std::string target_;
};

// The new content, given piece by piece to `put`; false when a piece could not be taken (or
// the content cannot be made), which ends the rewrite and keeps the old file.
using PutBytes = std::function<bool(std::string_view)>;
using MakeContent = std::function<bool(const PutBytes& put)>;

// Puts new content in the place of the file's, which `f` holds with the Exclusive lock; `old`
// gives what it holds now (read under that lock), in the same way as `make` the new content.
//
// Whole: the content goes to a new file beside it (beside the file a symbolic link leads to,
// so the link stays), with the file's permissions, owner and group, is flushed to the disk and
// renamed over it. Whatever happens meanwhile, the file is then either the old one or the new.
// The new file counts as a working file until the rename, so a signal exit removes it.
//
// In place where a rename would not do: when the file has more names than one (a rename would
// leave the other names with the old content), when its owner or group cannot be given to a
// new file, or when no file can be made beside it (a directory the user may not write to).
// The file is written from its start, cut to the new length and flushed; when a write fails,
// `old` is put back.
//
// False when the content could not be put in place; the file then holds `old`.
bool replace_locked(LockedFile& f, const MakeContent& old, const MakeContent& make);

}  // namespace pamu
