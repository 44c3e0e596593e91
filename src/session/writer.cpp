#include "session/writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/fdio.h"
#include "platform/path.h"
#include "platform/sigact.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/workfiles.h"

namespace pamu {

namespace {

int g_lock_wait_ms = 10000;
WriteCall g_write = nullptr;
TruncateCall g_truncate = nullptr;
void (*g_in_place_hook)() = nullptr;

// The name a rewrite gives its new file beside the old one, and the name of E's copies.
constexpr char kTempPrefix[] = ".pamu_tmp.";
constexpr size_t kRandomChars = 6;

// A running reader holds a read lock of its own kind (an open file description lock) on this
// byte of each working file it keeps open, far past any content: another process asks for it
// before it writes a file the user named, and so never writes over a reader's message file.
constexpr off_t kMarkAt = off_t{1} << 62;

bool same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a name leads to now (links followed), when there is one.
bool stat_of(const std::string& path, struct stat& st) {
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The byte of the mark, as a lock of `type`.
struct flock mark_lock(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = kMarkAt;
  l.l_len = 1;
  return l;
}

bool marked_by_a_reader(int fd) {
  struct flock probe = mark_lock(F_WRLCK);
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void mark_as_working(int fd) {
  struct flock mark = mark_lock(F_RDLCK);
  (void)::fcntl(fd, F_OFD_SETLK, &mark);
}

// The termination signals held off while a file is written in place: the handler that ends
// the reader runs once the write and its flush are done, and finds the file whole.
class TerminationHeld {
 public:
  TerminationHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT})
      sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~TerminationHeld() {
    int e = errno;
    ::sigprocmask(SIG_SETMASK, &old_, nullptr);
    errno = e;
  }
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;

 private:
  sigset_t old_;
};

// ---- Waiting for a lock --------------------------------------------------------------------

volatile sig_atomic_t g_alarm_rang = 0;
void on_alarm(int) {
  g_alarm_rang = 1;
}

// flock, waiting up to g_lock_wait_ms in the call itself: a timer rings every 50 ms to let the
// wait look at the clock (a ring that comes just before the call blocks is followed by another).
bool flock_waiting(int fd, int op) {
  if (::flock(fd, op | LOCK_NB) == 0)
    return true;
  if (errno != EWOULDBLOCK && errno != EINTR)
    return false;
  if (g_lock_wait_ms == 0) {
    errno = EWOULDBLOCK;
    return false;
  }
  if (g_lock_wait_ms < 0) {
    int r;
    do
      r = ::flock(fd, op);
    while (r != 0 && errno == EINTR);
    return r == 0;
  }
  struct sigaction old_action;
  set_signal(SIGALRM, on_alarm, false, &old_action);
  struct itimerval ring {
  }, old_timer;
  ring.it_value.tv_usec = 50000;
  ring.it_interval.tv_usec = 50000;
  ::setitimer(ITIMER_REAL, &ring, &old_timer);
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  int err = EWOULDBLOCK;
  for (;;) {
    g_alarm_rang = 0;
    if (::flock(fd, op) == 0) {
      ok = true;
      break;
    }
    if (errno != EINTR) {
      err = errno;
      break;
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (waited.count() >= g_lock_wait_ms)
      break;
  }
  ::setitimer(ITIMER_REAL, &old_timer, nullptr);
  ::sigaction(SIGALRM, &old_action, nullptr);
  if (!ok)
    errno = err;
  return ok;
}

// ---- Writing -------------------------------------------------------------------------------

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

// Writes the pieces it is given to `fd`, in large blocks (a large piece from where it is).
class BlockWriter {
 public:
  // Where the bytes go: from offset `at` of the file, or, with kAtPosition, at the descriptor's
  // own position (a pipe or a terminal, which has no offsets).
  static constexpr off_t kAtPosition = -1;
  explicit BlockWriter(int fd, off_t at = 0)
      : fd_(fd), at_(at == kAtPosition ? 0 : at), start_(at_), positioned_(at == kAtPosition) {
    buf_.reserve(kBlock);
  }
  bool put(std::string_view bytes) {
    if (failed_)
      return false;
    // A large piece goes from where it is, not through the buffer.
    if ((buf_.size() + bytes.size() > kBlock || bytes.size() >= kDirect) && !flush())
      return false;
    if (bytes.size() >= kDirect)
      return write_at(bytes);
    buf_.append(bytes);
    return true;
  }
  bool flush() {
    bool ok = write_at(buf_);
    buf_.clear();
    return ok;
  }
  off_t written() const { return at_ - start_; }

 private:
  static constexpr size_t kBlock = 1 << 20, kDirect = 64 * 1024;
  bool write_at(std::string_view bytes) {
    if (failed_)
      return false;
    size_t done = positioned_ ? write_full(fd_, bytes.data(), bytes.size())
                              : pwrite_full(fd_, bytes.data(), bytes.size(), at_);
    at_ += static_cast<off_t>(done);
    failed_ = done < bytes.size();
    return !failed_;
  }
  int fd_;
  off_t at_, start_;
  bool positioned_;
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

// Copies `length` bytes from the start of `from` to the start of `to`, block by block.
bool copy_bytes(int from, int to, off_t length, bool hook) {
  std::vector<char> buf(1 << 20);
  for (off_t at = 0; at < length;) {
    size_t want = static_cast<size_t>(std::min<off_t>(length - at, static_cast<off_t>(buf.size())));
    ssize_t n = pread_full(from, buf.data(), want, at);
    if (n <= 0) {
      if (n == 0)
        errno = EIO;  // the scratch copy is shorter than it was written: no content to trust
      return false;
    }
    if (pwrite_full(to, buf.data(), static_cast<size_t>(n), at) != static_cast<size_t>(n))
      return false;
    at += n;
    if (hook && g_in_place_hook)
      g_in_place_hook();
  }
  return true;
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
  std::string tmp = in_dir(dir, std::string(kTempPrefix) + "XXXXXX");
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0)
    return Renamed::NotHere;
  struct stat mine;
  if (::fstat(fd, &mine) != 0) {
    close_keeping_errno(fd);
    ::unlink(tmp.c_str());
    return Renamed::NotHere;
  }
  // Locked while it is being made: a later run that finds it locked knows it is in use.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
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
  // The file may have become one of the session's others while the content was made (a name
  // turned into a link): checked again, on the file locked, just before it is replaced.
  struct stat now;
  if (::fstat(f.fd(), &now) != 0)
    return drop(Renamed::Failed);
  if (int why = session_file_refusal(now, f.role(), f.fd())) {
    errno = why;
    return drop(Renamed::Failed);
  }
  {
    TerminationHeld held;  // renamed and forgotten together: a signal exit then leaves it
    if (::rename(tmp.c_str(), f.target().c_str()) != 0)
      return drop(Renamed::Failed);
    working_file_forget(tmp);
  }
  ::close(fd);
  sync_dir(dir);
  return Renamed::Done;
}

// Bytes set aside for an in-place rewrite: in a scratch file, or in memory where none can be
// made (no descriptor left, no room in TMPDIR).
class Spool {
 public:
  Spool() : fd_(scratch_file()) {}
  ~Spool() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  // Takes the content `make` gives.
  bool fill(const MakeContent& make) {
    if (fd_ >= 0)
      return write_content(fd_, make, length_);
    bool ok = make([this](std::string_view bytes) {
      mem_.append(bytes);
      return true;
    });
    length_ = static_cast<off_t>(mem_.size());
    return ok;
  }
  // Takes the first `length` bytes of the file open as `from`.
  bool fill_from(int from, off_t length) {
    length_ = length;
    if (fd_ >= 0)
      return copy_bytes(from, fd_, length, false);
    mem_.resize(static_cast<size_t>(length));
    ssize_t n = pread_full(from, mem_.data(), mem_.size(), 0);
    if (n >= 0 && n < length)
      errno = EIO;
    return n == length;
  }
  // Writes what it holds over the start of `to`.
  bool put_into(int to, bool hook) const {
    if (fd_ >= 0)
      return copy_bytes(fd_, to, length_, hook);
    for (size_t at = 0; at < mem_.size(); at += kBlock) {
      size_t n = std::min(kBlock, mem_.size() - at);
      if (pwrite_full(to, mem_.data() + at, n, static_cast<off_t>(at)) != n)
        return false;
      if (hook && g_in_place_hook)
        g_in_place_hook();
    }
    return true;
  }
  off_t length() const { return length_; }

 private:
  static constexpr size_t kBlock = 1 << 20;
  int fd_;
  off_t length_ = 0;
  std::string mem_;
};

// In place: the new content is made aside first, so that nothing of the file is touched while
// it is made (it may fail, or take long); the old content is kept aside too. Then, with the
// termination signals held off, the new bytes are copied over the old ones, the file is cut to
// their length and flushed; a write that fails puts the old bytes back.
bool rewrite_in_place(const LockedFile& f, const MakeContent& make) {
  const int fd = f.fd();
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return false;
  Spool fresh;
  if (!fresh.fill(make))
    return false;
  Spool kept;
  if (!kept.fill_from(fd, st.st_size))
    return false;
  struct stat now;
  if (::fstat(fd, &now) != 0)
    return false;
  if (int why = session_file_refusal(now, f.role(), fd)) {
    errno = why;
    return false;
  }
  TerminationHeld held;
  if (fresh.put_into(fd, true) && ::ftruncate(fd, fresh.length()) == 0 && ::fsync(fd) == 0)
    return true;
  int e = errno;
  if (kept.put_into(fd, false) && ::ftruncate(fd, kept.length()) == 0)
    ::fsync(fd);
  errno = e;
  return false;
}

int open_private(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0)
    return fd;
  // A file system without unnamed files: a named one, whose name goes at once.
  std::string tmpl = in_dir(dir, ".pamu_scratch.XXXXXX");
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0)
    ::unlink(tmpl.c_str());
  return fd;
}

// Six characters of a random name, as mkstemp makes them.
bool random_tail(std::string_view name, size_t at) {
  if (name.size() != at + kRandomChars)
    return false;
  for (size_t k = at; k < name.size(); k++) {
    unsigned char c = static_cast<unsigned char>(name[k]);
    if (!std::isalnum(c))
      return false;
  }
  return true;
}

// The entries of `dir` whose names are `prefix` and six random characters.
std::vector<std::string> names_like(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d)
    return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.starts_with(prefix) && random_tail(name, prefix.size()))
      out.push_back(in_dir(dir, std::string(name)));
  }
  ::closedir(d);
  return out;
}

}  // namespace

// ---- The session's files -------------------------------------------------------------------

int session_file_refusal(const struct stat& st, FileRole role, int fd) {
  if (is_user_file(st.st_dev, st.st_ino, UserFile::Log))
    return EPERM;
  // The streams the session holds open: the log until it is indexed, the message and pointer
  // files for the run.
  for (TextFile* open : {log, wri, pnt}) {
    struct stat o;
    if (open && (role != FileRole::Working || open == log) && ::fstat(open->fd(), &o) == 0 &&
        same(o, st))
      return EPERM;
  }
  if (role != FileRole::Working && is_working_file(st.st_dev, st.st_ino))
    return EPERM;
  struct stat o;
  if (role != FileRole::Upload && (is_user_file(st.st_dev, st.st_ino, UserFile::Upload) ||
                                   (stat_of(sv.upfil, o) && same(o, st))))
    return EPERM;
  if (role != FileRole::Record && stat_of(memoryf, o) && same(o, st))
    return EPERM;
  // Another reader's message or pointer file.
  if (role != FileRole::Working && fd >= 0 && marked_by_a_reader(fd))
    return EBUSY;
  return 0;
}

// ---- Locks ---------------------------------------------------------------------------------

void set_lock_wait_ms(int ms) {
  g_lock_wait_ms = ms;
}

int lock_named(int fd, const std::string& path, LockMode mode) {
  // Another reader holds it only for one append or one rewrite; a lock that does not come in
  // time is reported rather than waited on with every key dead.
  if (!flock_waiting(fd, mode == LockMode::Shared ? LOCK_SH : LOCK_EX))
    return -1;
  struct stat mine, named;
  if (::fstat(fd, &mine) != 0)
    return -1;
  if (::stat(path.c_str(), &named) != 0)
    return errno == ENOENT ? 0 : -1;
  return same(mine, named) ? 1 : 0;
}

// ---- Whole rewrites ------------------------------------------------------------------------

LockedFile::~LockedFile() {
  close();
}

void LockedFile::close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  created_ = false;
}

bool LockedFile::open(const std::string& path, LockMode mode, bool create, FileRole role) {
  close();
  role_ = role;
  const int flags = mode == LockMode::Exclusive ? O_RDWR : O_RDONLY;
  // A name that keeps leading to a new file is given up on after a while.
  for (int tries = 0; tries < 100; tries++) {
    bool made = false;
    struct stat st;
    int fd = open_regular(path, flags, st);
    if (fd < 0 && errno == ENOENT && create) {
      fd = open_regular(path, flags | O_CREAT | O_EXCL, st, 0666);
      made = fd >= 0;
      if (fd < 0 && errno == EEXIST) {
        struct stat link, target;
        // A symbolic link to a file still to be made: the file is made where it leads.
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
            ::stat(path.c_str(), &target) != 0 && errno == ENOENT) {
          fd = open_regular(path, flags | O_CREAT, st, 0666);
          made = fd >= 0;
        } else {
          continue;  // made by someone else meanwhile: open that one
        }
      }
    }
    if (fd < 0)
      return false;
    // A running reader holds its working files locked for the run: not waited on.
    if (mode == LockMode::Exclusive && role != FileRole::Working && marked_by_a_reader(fd)) {
      ::close(fd);
      errno = EBUSY;
      return false;
    }
    int r = lock_named(fd, path, mode);
    if (r == 1 && ::fstat(fd, &st_) == 0) {
      if (int why = mode == LockMode::Exclusive ? session_file_refusal(st_, role, fd) : 0) {
        ::close(fd);
        errno = why;
        return false;
      }
      fd_ = fd;
      created_ = made;
      target_ = resolve(path);
      return true;
    }
    // A file made here that the lock found gone or replaced is someone else's business now.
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
      same(mine, named))
    ::unlink(target_.c_str());
  close();
}

bool replace_locked(LockedFile& f, const MakeContent& make) {
  struct stat st;
  if (f.fd() < 0 || ::fstat(f.fd(), &st) != 0)
    return false;
  if (st.st_nlink <= 1) {
    Renamed r = replace_by_rename(f, st, make);
    if (r != Renamed::NotHere)
      return r == Renamed::Done;
  }
  return rewrite_in_place(f, make);
}

bool write_whole(const std::string& path, FileRole role, const MakeContent& make) {
  LockedFile f;
  if (!f.open(path, LockMode::Exclusive, true, role))
    return false;
  if (replace_locked(f, make))
    return true;
  int e = errno;
  f.discard_if_created();
  errno = e;
  return false;
}

bool rewrite_whole(const std::string& path, FileRole role, const RemakeContent& make) {
  LockedFile f;
  if (!f.open(path, LockMode::Exclusive, true, role))
    return false;
  std::string old;
  if (f.read_all(old) && replace_locked(f, [&](const PutBytes& put) { return make(old, put); }))
    return true;
  int e = errno;
  f.discard_if_created();
  errno = e;
  return false;
}

bool make_directories(const std::string& path, mode_t mode) {
  struct stat st;
  if (path.empty())
    return false;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT)
    return false;
  const size_t slash = path.find_last_not_of('/');
  const size_t up = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
  if (up != std::string::npos && up > 0 && !make_directories(path.substr(0, up), mode))
    return false;
  // Made meanwhile by another run: that one will do.
  return ::mkdir(path.c_str(), mode) == 0 ||
         (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool write_stream(int fd, const MakeContent& make) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return false;
  if (int why = S_ISREG(st.st_mode) ? session_file_refusal(st, FileRole::Named, fd) : 0) {
    errno = why;
    return false;
  }
  BlockWriter w(fd, BlockWriter::kAtPosition);
  return make([&w](std::string_view bytes) { return w.put(bytes); }) && w.flush();
}

// ---- Appends -------------------------------------------------------------------------------

int append_open(const std::string& path) {
  // Without waiting: a FIFO would block the open until someone read it.
  struct stat st;
  int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, st, 0666);
  // A FIFO nobody reads, or a directory: there, but no file an entry can go to.
  if (fd < 0 && (errno == ENXIO || errno == EISDIR))
    errno = EINVAL;
  return fd;
}

void set_append_calls(WriteCall write, TruncateCall truncate) {
  g_write = write;
  g_truncate = truncate;
}

void set_in_place_hook(void (*hook)()) {
  g_in_place_hook = hook;
}

Appended append_whole(const std::string& path,
                      int fd,
                      std::string_view bytes,
                      int64_t* partial_at,
                      FileRole role) {
  // Under the lock, on the file that the name leads to now.
  for (int tries = 0;; tries++) {
    int locked = lock_named(fd, path, LockMode::Exclusive);
    if (locked == 1)
      break;
    close_keeping_errno(fd);
    if (locked < 0)
      return Appended::Dropped;
    if (tries == 100) {
      errno = EAGAIN;
      return Appended::Dropped;
    }
    fd = append_open(path);
    if (fd < 0)
      return Appended::Dropped;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    close_keeping_errno(fd);
    return Appended::Dropped;
  }
  // The name may lead to the log, or to another of the session's files, since start-up.
  if (int why = session_file_refusal(st, role, fd)) {
    ::close(fd);
    errno = why;
    return Appended::Dropped;
  }
  const off_t before = st.st_size;
  Appended result = Appended::Written;
  int err = 0;
  {
    TerminationHeld held;  // an entry is all there or not at all, whatever ends the reader
    long n;
    do {
      n = g_write ? g_write(fd, bytes.data(), bytes.size())
                  : ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    bool ok = n == static_cast<long>(bytes.size());
    if (ok && ::fsync(fd) != 0)
      ok = false;
    if (!ok) {
      err = errno;
      result = Appended::Dropped;
      // The file is cut back so that it never holds part of an entry; the lock keeps any other
      // reader's entry from coming after it meanwhile.
      if (n > 0) {
        int cut = g_truncate ? g_truncate(fd, before) : ::ftruncate(fd, before);
        if (cut != 0 || ::fsync(fd) != 0) {
          result = Appended::Partial;
          if (partial_at)
            *partial_at = static_cast<int64_t>(before);
        }
      }
    }
  }
  if (::close(fd) != 0 && result == Appended::Written) {
    err = errno;
    result = Appended::Dropped;
  }
  if (result != Appended::Written)
    errno = err;
  return result;
}

// ---- Working files -------------------------------------------------------------------------

bool may_be_working_file(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
    return false;
  struct stat o;
  return !is_user_file(st.st_dev, st.st_ino) && !(stat_of(memoryf, o) && same(o, st));
}

int open_working_file(const std::string& path, int flags, struct stat& st, mode_t mode) {
  int fd = open_regular(path, flags | O_NOFOLLOW, st, mode);
  if (fd >= 0 && !may_be_working_file(st)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

namespace {

// The working file `path`, open as `old` (checked as above, and locked when `lock`) and holding
// what an earlier run left, is put out of the way: its name is taken from it and given to a new,
// empty file, checked the same way (`st` gets its status). It is never truncated: a file emptied
// and written anew is written back by the file system when it is closed (ext4), which a file of
// its own is not. The old one's blocks are given back by a thread of their own, while the new
// one is filled. -1 with errno.
int renew_working_file(const std::string& path, int old, bool lock, struct stat& st) {
  struct stat named;
  // Only the file checked: a name that has come to lead elsewhere meanwhile is not touched.
  if (::lstat(path.c_str(), &named) != 0 || !same(named, st)) {
    close_keeping_errno(old);
    errno = EAGAIN;
    return -1;
  }
  if (::unlink(path.c_str()) != 0) {
    close_keeping_errno(old);
    return -1;
  }
  int fd = open_working_file(path, O_RDWR | O_CREAT | O_EXCL, st, 0600);
  if (fd >= 0 && lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close_keeping_errno(fd);
    fd = -1;
  }
  const int e = errno;
  std::thread([old] { ::close(old); }).detach();
  errno = e;
  return fd;
}

}  // namespace

int working_file_open(const std::string& path, bool lock, WorkRefusal* why) {
  WorkRefusal dummy;
  WorkRefusal& r = why ? *why : dummy;
  r = WorkRefusal::Unusable;
  struct stat st;
  int fd = open_working_file(path, O_RDWR | O_CREAT, st, 0600);
  if (fd < 0)
    return -1;
  if (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    r = WorkRefusal::InUse;
    return -1;
  }
  // An empty file is used as it is.
  if (st.st_size != 0 && (fd = renew_working_file(path, fd, lock, st)) < 0)
    return -1;
  mark_as_working(fd);
  working_file_record(path, st.st_dev, st.st_ino);
  r = WorkRefusal::None;
  return fd;
}

bool write_working_file(const std::string& path, std::string_view bytes) {
  struct stat st;
  int fd = open_working_file(path, O_WRONLY | O_CREAT, st, 0666);
  if (fd < 0)
    return false;
  // Emptied only now that it is known to be a file the reader may take over.
  if (::ftruncate(fd, 0) != 0) {
    close_keeping_errno(fd);
    return false;
  }
  // This run made what is in it now: a quit may delete it.
  working_file_record(path, st.st_dev, st.st_ino);
  if (!write_all(fd, bytes)) {
    close_keeping_errno(fd);
    return false;
  }
  return ::close(fd) == 0;
}

int scratch_file() {
  const char* t = std::getenv("TMPDIR");
  int fd = open_private(t && *t ? t : "/tmp");
  if (fd < 0 && t && *t)
    fd = open_private("/tmp");
  return fd;
}

bool make_private_dir(const std::string& parent,
                      const std::string& prefix,
                      std::string& path,
                      int& lock_fd) {
  lock_fd = -1;
  std::string tmpl = in_dir(parent, prefix + "XXXXXX");
  path = tmpl;
  if (!::mkdtemp(tmpl.data()))
    return false;
  path = tmpl;
  struct stat st;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    int e = errno;
    if (fd >= 0)
      ::close(fd);
    ::rmdir(path.c_str());
    errno = e;
    return false;
  }
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  working_dir_record(path, st.st_dev, st.st_ino);
  lock_fd = fd;
  return true;
}

bool write_private_file(const std::string& path, std::string_view bytes) {
  return write_private_file(path, [bytes](const PutBytes& put) { return put(bytes); });
}

bool write_private_file(const std::string& path, const MakeContent& make) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  off_t length = 0;
  if (!write_content(fd, make, length)) {
    close_keeping_errno(fd);
    return false;
  }
  return ::close(fd) == 0;
}

// ---- What earlier runs left ----------------------------------------------------------------

void remove_stale_temporaries(const std::string& path) {
  if (path.empty())
    return;
  for (const std::string& t : names_like(dir_of(resolve(path)), kTempPrefix)) {
    struct stat st;
    int fd = ::open(t.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    // A rewrite that is under way holds its new file locked.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat now;
      if (::lstat(t.c_str(), &now) == 0 && same(now, st))
        ::unlink(t.c_str());
    }
    ::close(fd);
  }
}

std::vector<std::string> leftover_private_dirs(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& d : names_like(dir, prefix)) {
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Empty, it is only litter; with anything in it, the user's edit may be there.
      if (::rmdir(d.c_str()) != 0)
        out.push_back(d);
    }
    ::close(fd);
  }
  return out;
}

// ---- Maildir deliveries --------------------------------------------------------------------

namespace {

constexpr size_t kBatchMessages = 256;
constexpr size_t kBatchBytes = 8 << 20;

// A directory inside `at` (or `at` itself for "."), made when missing, opened for reading.
int maildir_part(int at, const char* name) {
  if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST)
    return -1;
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    errno = ENOTDIR;  // a dangling link: nothing to put messages in
  return fd;
}

// The host's name as a maildir name holds it: "/" and ":" written as octal escapes.
std::string maildir_host() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0)
    std::strcpy(buf, "localhost");
  std::string out;
  for (const char* p = buf; *p; p++) {
    if (*p == '/')
      out += "\\057";
    else if (*p == ':')
      out += "\\072";
    else
      out += *p;
  }
  return out;
}

// The process that made a file of tmp/ by its name ("seconds.M...P<pid>Q...<tag>.host"), when
// the name is one unique_name makes for this host; else 0.
pid_t maker_of(std::string_view name, std::string_view host) {
  const size_t dot = name.find('.');
  const size_t last = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || last <= dot || name.substr(last + 1) != host)
    return 0;
  for (size_t k = 0; k < dot; k++)
    if (!std::isdigit(static_cast<unsigned char>(name[k])))
      return 0;
  std::string_view u = name.substr(dot + 1, last - dot - 1);
  if (!u.starts_with('M'))
    return 0;
  const size_t p = u.find('P'), q = u.find('Q');
  if (p == std::string_view::npos || q == std::string_view::npos || q <= p + 1)
    return 0;
  long pid = 0;
  for (size_t k = p + 1; k < q; k++) {
    if (!std::isdigit(static_cast<unsigned char>(u[k])) || pid > 1L << 30)
      return 0;
    pid = pid * 10 + (u[k] - '0');
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

MaildirDelivery::~MaildirDelivery() {
  drop_batch();
  close_all();
}

void MaildirDelivery::close_all() {
  for (int* fd : {&dir_, &tmp_, &new_, &cur_}) {
    if (*fd >= 0)
      ::close(*fd);
    *fd = -1;
  }
}

bool MaildirDelivery::open(const std::string& dir) {
  drop_batch();
  close_all();
  host_ = maildir_host();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  dir_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) {
    if (errno == ENOENT)
      errno = ENOTDIR;
    return false;
  }
  // Deliveries into one maildir take turns, as rewrites of one file do: the next one finds the
  // messages of the one before it there.
  if (!flock_waiting(dir_, LOCK_EX)) {
    close_keeping_errno(dir_);
    dir_ = -1;
    return false;
  }
  tmp_ = maildir_part(dir_, "tmp");
  new_ = tmp_ >= 0 ? maildir_part(dir_, "new") : -1;
  cur_ = new_ >= 0 ? maildir_part(dir_, "cur") : -1;
  if (cur_ < 0) {
    close_keeping_errno(dir_);
    dir_ = -1;
    int e = errno;
    close_all();
    errno = e;
    return false;
  }
  // What a killed delivery of this host left: messages in part, never moved into new/.
  const int scan = ::dup(tmp_);
  DIR* d = scan >= 0 ? ::fdopendir(scan) : nullptr;
  if (!d && scan >= 0)
    ::close(scan);
  std::vector<std::string> stale;
  while (d) {
    dirent* e = ::readdir(d);
    if (!e)
      break;
    const pid_t pid = maker_of(e->d_name, host_);
    if (pid <= 0 || pid == ::getpid() || !(::kill(pid, 0) != 0 && errno == ESRCH))
      continue;
    struct stat st;
    if (::fstatat(tmp_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      stale.emplace_back(e->d_name);
  }
  if (d)
    ::closedir(d);
  for (const std::string& name : stale)
    ::unlinkat(tmp_, name.c_str(), 0);
  return true;
}

std::string MaildirDelivery::unique_name(std::string_view tag) {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  std::string name = std::to_string(tv.tv_sec) + ".M" + std::to_string(tv.tv_usec) + "P" +
                     std::to_string(::getpid()) + "Q" + std::to_string(++count_);
  name += tag;
  name += '.';
  name += host_;
  return name;
}

bool MaildirDelivery::add(const std::string& name, std::string_view bytes) {
  if (tmp_ < 0) {
    errno = EBADF;
    return false;
  }
  int fd = ::openat(tmp_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  if (!write_all(fd, bytes) || ::close(fd) != 0) {
    int e = errno;
    if (fd >= 0)
      ::close(fd);
    ::unlinkat(tmp_, name.c_str(), 0);
    errno = e;
    return false;
  }
  batch_.push_back(name);
  batch_bytes_ += bytes.size();
  if (batch_.size() >= kBatchMessages || batch_bytes_ >= kBatchBytes)
    return commit();
  return true;
}

bool MaildirDelivery::commit() {
  if (batch_.empty())
    return true;
  // Every message of the batch on the disk before any of them is in new/: one flush of the
  // file system, or of each file where that cannot be had.
  if (::syncfs(tmp_) != 0) {
    for (const std::string& name : batch_) {
      int fd = ::openat(tmp_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) {
        int e = errno;
        if (fd >= 0)
          ::close(fd);
        drop_batch();
        errno = e;
        return false;
      }
      ::close(fd);
    }
  }
  for (size_t k = 0; k < batch_.size(); k++) {
    const char* name = batch_[k].c_str();
    // A link never takes the place of a file that is there; where links cannot be made, a
    // rename that does not replace one.
    bool moved = ::linkat(tmp_, name, new_, name, 0) == 0;
    if (moved) {
      ::unlinkat(tmp_, name, 0);
    } else if (errno != EEXIST) {
      moved = ::renameat2(tmp_, name, new_, name, RENAME_NOREPLACE) == 0;
      if (!moved && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st;
        moved = ::fstatat(new_, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
                ::renameat(tmp_, name, new_, name) == 0;
      }
    }
    if (!moved) {
      int e = errno;
      batch_.erase(batch_.begin(), batch_.begin() + static_cast<long>(k));
      drop_batch();
      errno = e;
      return false;
    }
  }
  batch_.clear();
  batch_bytes_ = 0;
  if (::fsync(new_) != 0 && errno != EINVAL)
    return false;
  return true;
}

void MaildirDelivery::drop_batch() {
  if (tmp_ >= 0) {
    int e = errno;
    for (const std::string& name : batch_)
      ::unlinkat(tmp_, name.c_str(), 0);
    errno = e;
  }
  batch_.clear();
  batch_bytes_ = 0;
}

}  // namespace pamu
