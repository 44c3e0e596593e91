#include "session/safefile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/fdio.h"
#include "platform/path.h"
#include "session/workfiles.h"

namespace pamu {

namespace {

int g_lock_wait_ms = 10000;

// The file a symbolic link at `path` leads to; `path` itself when it is no link.
std::string resolve(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real)
    return path;
  std::string r = real;
  std::free(real);
  return r;
}

// Writes the pieces it is given to `fd` from offset 0 on, in large blocks.
class BlockWriter {
 public:
  explicit BlockWriter(int fd) : fd_(fd) { buf_.reserve(kBlock); }
  bool put(std::string_view bytes) {
    if (failed_)
      return false;
    if (buf_.size() + bytes.size() > kBlock && !flush())
      return false;
    if (bytes.size() >= kBlock)
      return write_at(bytes);
    buf_.append(bytes);
    return true;
  }
  bool flush() {
    bool ok = write_at(buf_);
    buf_.clear();
    return ok;
  }
  off_t written() const { return at_; }

 private:
  static constexpr size_t kBlock = 1 << 20;
  bool write_at(std::string_view bytes) {
    if (failed_)
      return false;
    size_t done = pwrite_full(fd_, bytes.data(), bytes.size(), at_);
    at_ += static_cast<off_t>(done);
    failed_ = done < bytes.size();
    return !failed_;
  }
  int fd_;
  off_t at_ = 0;
  bool failed_ = false;
  std::string buf_;
};

// Writes the content to `fd` from its start: true when every byte went.
bool write_content(int fd, const MakeContent& make, off_t& length) {
  BlockWriter w(fd);
  bool ok = make([&w](std::string_view bytes) { return w.put(bytes); }) && w.flush();
  length = w.written();
  return ok;
}

void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

enum class Renamed { Done, Failed, NotHere };

// The content into a new file beside the file, renamed over it. NotHere when no new file with
// the file's owner, group and permissions can be made there.
Renamed replace_by_rename(const LockedFile& f, const struct stat& st, const MakeContent& make) {
  std::string dir = dir_of(f.target());
  std::string tmp = in_dir(dir, ".pamu_tmp.XXXXXX");
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0)
    return Renamed::NotHere;
  struct stat mine;
  if (::fstat(fd, &mine) != 0) {
    close_keeping_errno(fd);
    ::unlink(tmp.c_str());
    return Renamed::NotHere;
  }
  working_file_record(tmp, mine.st_dev, mine.st_ino);
  auto drop = [&](Renamed why) {
    close_keeping_errno(fd);
    int e = errno;
    working_file_remove(tmp);
    errno = e;
    return why;
  };
  // The owner first: a change of owner may clear the set-id bits that the mode then puts back.
  if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0)
    return drop(Renamed::NotHere);
  if (::fchmod(fd, st.st_mode & 07777) != 0)
    return drop(Renamed::NotHere);
  off_t length = 0;
  // Only once fsync has succeeded are the bytes on the disk; only then may the new file take
  // the old one's place.
  if (!write_content(fd, make, length) || ::fsync(fd) != 0)
    return drop(Renamed::Failed);
  if (::close(fd) != 0) {
    int e = errno;
    working_file_remove(tmp);
    errno = e;
    return Renamed::Failed;
  }
  if (::rename(tmp.c_str(), f.target().c_str()) != 0) {
    int e = errno;
    working_file_remove(tmp);
    errno = e;
    return Renamed::Failed;
  }
  working_file_forget(tmp);
  sync_dir(dir);
  return Renamed::Done;
}

bool rewrite_in_place(const LockedFile& f, const MakeContent& old, const MakeContent& make) {
  int fd = f.fd();
  off_t length = 0;
  if (write_content(fd, make, length) && ::ftruncate(fd, length) == 0 && ::fsync(fd) == 0)
    return true;
  int e = errno;
  if (write_content(fd, old, length) && ::ftruncate(fd, length) == 0)
    ::fsync(fd);
  errno = e;
  return false;
}

}  // namespace

void set_lock_wait_ms(int ms) {
  g_lock_wait_ms = ms;
}

int lock_named(int fd, const std::string& path, LockMode mode) {
  const int op = (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const auto start = std::chrono::steady_clock::now();
  // Another reader holds it only for one append or one rewrite; a lock that does not come in
  // time is reported rather than waited on with every key dead.
  while (::flock(fd, op) != 0) {
    if (errno == EINTR)
      continue;
    if (errno != EWOULDBLOCK)
      return -1;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (waited.count() >= g_lock_wait_ms) {
      errno = EWOULDBLOCK;
      return -1;
    }
    ::poll(nullptr, 0, 10);
  }
  struct stat mine, named;
  if (::fstat(fd, &mine) != 0)
    return -1;
  if (::stat(path.c_str(), &named) != 0)
    return errno == ENOENT ? 0 : -1;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino ? 1 : 0;
}

LockedFile::~LockedFile() {
  close();
}

void LockedFile::close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  created_ = false;
}

bool LockedFile::open(const std::string& path, LockMode mode, bool create) {
  close();
  const int flags = mode == LockMode::Exclusive ? O_RDWR : O_RDONLY;
  // A name that keeps leading to a new file is given up on after a while.
  for (int tries = 0; tries < 100; tries++) {
    bool made = false;
    struct stat st;
    int fd = open_regular(path, flags, st);
    if (fd < 0 && errno == ENOENT && create) {
      fd = open_regular(path, flags | O_CREAT, st, 0666);
      made = fd >= 0;
    }
    if (fd < 0)
      return false;
    int r = lock_named(fd, path, mode);
    if (r == 1 && ::fstat(fd, &st_) == 0) {
      fd_ = fd;
      created_ = made;
      target_ = resolve(path);
      return true;
    }
    close_keeping_errno(fd);
    if (r != 0)
      return false;
  }
  errno = EAGAIN;
  return false;
}

bool LockedFile::read_all(std::string& out) const {
  return read_whole(fd_, out);
}

void LockedFile::discard_if_created() {
  if (fd_ < 0 || !created_)
    return;
  struct stat mine, named;
  // Only the empty file this open made: anything else there is someone's.
  if (::fstat(fd_, &mine) == 0 && mine.st_size == 0 && ::stat(target_.c_str(), &named) == 0 &&
      mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
    ::unlink(target_.c_str());
  close();
}

bool replace_locked(LockedFile& f, const MakeContent& old, const MakeContent& make) {
  struct stat st;
  if (f.fd() < 0 || ::fstat(f.fd(), &st) != 0)
    return false;
  if (st.st_nlink <= 1) {
    Renamed r = replace_by_rename(f, st, make);
    if (r != Renamed::NotHere)
      return r == Renamed::Done;
  }
  return rewrite_in_place(f, old, make);
}

}  // namespace pamu
