#include "session/workfiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fdio.h"
#include "platform/path.h"
#include "session/state.h"

namespace pamu {

namespace {

// Plain arrays, so that a signal handler can walk them; changed only with signals blocked.
enum class Kind : unsigned char {
  File,         // the file this run made, known by its identity
  PrivateFile,  // a file in a directory of this run's own, known by its name
  Dir,          // a directory this run made
};

struct Entry {
  bool used;
  Kind kind;
  UserFile which;       // of a user file
  bool keep_on_signal;  // left by a signal exit: it may hold what the user has not lost yet
  dev_t dev;
  ino_t ino;
  char path[4096];
};

constexpr int kWorking = 16;
constexpr int kUser = 4;
Entry g_working[kWorking];
// Said on standard error when a signal ends the reader (where a kept copy is).
char g_signal_note[8192];
size_t g_signal_note_len = 0;
Entry g_user[kUser];
// A descriptor of each of the user's files, held for the run (-1 where none could be had): a
// file closed or deleted meanwhile (the log once indexed, the upload file that E replaced)
// keeps its identity, which no new file can then be given.
struct Pin {
  int fd = -1;
};
Pin g_user_pin[kUser];

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

Entry* find_working(const std::string& path) {
  for (auto& e : g_working)
    if (e.used && path == e.path)
      return &e;
  return nullptr;
}

void record_working(const std::string& path, dev_t dev, ino_t ino, Kind kind = Kind::File) {
  if (path.size() >= sizeof g_working[0].path)
    return;  // no system call takes such a name: it could not have been opened
  SignalsBlocked blocked;
  Entry* e = find_working(path);
  for (int k = 0; !e && k < kWorking; k++)
    if (!g_working[k].used)
      e = &g_working[k];
  if (!e)
    return;
  std::memcpy(e->path, path.c_str(), path.size() + 1);
  e->kind = kind;
  e->keep_on_signal = false;
  e->dev = dev;
  e->ino = ino;
  e->used = true;
}

// Records the identity of one of the user's files, holding `pin` (a descriptor of it, or -1).
void record_user(const struct stat& st, int pin, UserFile which) {
  if (!is_user_file(st.st_dev, st.st_ino, which)) {
    for (int k = 0; k < kUser; k++) {
      Entry& e = g_user[k];
      if (!e.used) {
        e.dev = st.st_dev;
        e.ino = st.st_ino;
        e.path[0] = 0;
        e.which = which;
        e.used = true;
        g_user_pin[k].fd = pin;
        return;
      }
    }
  }
  if (pin >= 0)
    ::close(pin);
}

// Still the file (or directory) this run made at that name.
bool same_file(const Entry& e) {
  struct stat st;
  if (::lstat(e.path, &st) != 0)
    return false;
  switch (e.kind) {
    case Kind::PrivateFile:
      return !S_ISDIR(st.st_mode);  // unlink takes a link itself, never what it leads to
    case Kind::Dir:
      return S_ISDIR(st.st_mode) && st.st_dev == e.dev && st.st_ino == e.ino;
    case Kind::File:
      break;
  }
  return S_ISREG(st.st_mode) && st.st_dev == e.dev && st.st_ino == e.ino;
}

// Deletes what the entry names when it is still this run's; async-signal-safe.
bool remove_entry(const Entry& e) {
  if (!same_file(e))
    return false;
  return (e.kind == Kind::Dir ? ::rmdir(e.path) : ::unlink(e.path)) == 0;
}

// Where a file of that name is, or would be created: the directory (device, inode) and the
// name in it, symbolic links followed, also one whose target is missing. False when there is
// no such directory or the name cannot be a file (it ends in "/", ".", "..").
struct Place {
  dev_t dir_dev;
  ino_t dir_ino;
  std::string name;
};

bool place_of(std::string path, Place& out) {
  // As many links as the system itself follows before it gives up (ELOOP).
  for (int hops = 0;; hops++) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    if (hops == 40)
      return false;
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) == sizeof buf)
      return false;
    std::string target(buf, static_cast<size_t>(n));
    // A relative target is taken from the directory of the link.
    size_t slash = path.rfind('/');
    if (target[0] != '/' && slash != std::string::npos)
      target = path.substr(0, slash + 1) + target;
    path = target;
  }
  size_t slash = path.rfind('/');
  std::string dir = dir_of(path);
  out.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (out.name.empty() || out.name == "." || out.name == "..")
    return false;
  struct stat ds;
  if (::stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode))
    return false;
  out.dir_dev = ds.st_dev;
  out.dir_ino = ds.st_ino;
  return true;
}

}  // namespace

void working_file_record(const std::string& path, dev_t dev, ino_t ino) {
  record_working(path, dev, ino);
}

void working_dir_record(const std::string& path, dev_t dev, ino_t ino) {
  record_working(path, dev, ino, Kind::Dir);
}

void working_file_record_private(const std::string& path) {
  record_working(path, 0, 0, Kind::PrivateFile);
}

void working_file_forget(const std::string& path) {
  Entry* e = find_working(path);
  if (!e)
    return;
  SignalsBlocked blocked;
  e->used = false;
}

bool working_file_is_ours(const std::string& path) {
  const Entry* e = find_working(path);
  return e && same_file(*e);
}

bool working_file_remove(const std::string& path) {
  Entry* e = find_working(path);
  if (!e)
    return false;
  bool gone = remove_entry(*e);
  SignalsBlocked blocked;
  e->used = false;
  return gone;
}

void working_files_remove_all() {
  // Files first, so that the directories holding them are empty when their turn comes.
  for (bool dirs : {false, true})
    for (auto& e : g_working)
      if (e.used && (e.kind == Kind::Dir) == dirs)
        working_file_remove(e.path);
}

void working_files_remove_all_async_safe() {
  for (bool dirs : {false, true})
    for (auto& e : g_working)
      if (e.used && !e.keep_on_signal && (e.kind == Kind::Dir) == dirs)
        remove_entry(e);
  if (g_signal_note_len > 0)
    (void)!::write(STDERR_FILENO, g_signal_note, g_signal_note_len);
}

void working_file_keep_on_signal(const std::string& path, bool keep) {
  Entry* e = find_working(path);
  if (!e)
    return;
  SignalsBlocked blocked;
  e->keep_on_signal = keep;
}

void set_signal_exit_note(std::string_view text) {
  SignalsBlocked blocked;
  size_t n = std::min(text.size(), sizeof g_signal_note);
  std::memcpy(g_signal_note, text.data(), n);
  g_signal_note_len = n;
}

void user_file_note_fd(int fd, UserFile which) {
  struct stat st;
  if (::fstat(fd, &st) == 0)
    record_user(st, ::fcntl(fd, F_DUPFD_CLOEXEC, 0), which);
}

void user_file_note_path(const std::string& path, UserFile which) {
  // A path descriptor holds the file without opening it for reading (no permission needed, no
  // waiting on a FIFO, nothing done to a device).
  int pin = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  struct stat st;
  if (pin >= 0 && ::fstat(pin, &st) == 0) {
    record_user(st, pin, which);
    return;
  }
  if (pin >= 0)
    ::close(pin);
  if (::stat(path.c_str(), &st) == 0)
    record_user(st, -1, which);
}

bool is_user_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && is_user_file(st.st_dev, st.st_ino);
}

bool is_user_file(dev_t dev, ino_t ino) {
  for (const auto& e : g_user)
    if (e.used && e.dev == dev && e.ino == ino)
      return true;
  return false;
}

bool is_user_file(dev_t dev, ino_t ino, UserFile which) {
  for (const auto& e : g_user)
    if (e.used && e.dev == dev && e.ino == ino && e.which == which)
      return true;
  return false;
}

bool is_working_file(dev_t dev, ino_t ino) {
  for (const auto& e : g_working)
    if (e.used && e.dev == dev && e.ino == ino)
      return true;
  return false;
}

bool same_file_or_place(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty())
    return false;
  struct stat sa, sb;
  bool has_a = ::stat(a.c_str(), &sa) == 0, has_b = ::stat(b.c_str(), &sb) == 0;
  if (has_a && has_b)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  Place pa, pb;
  return place_of(a, pa) && place_of(b, pb) && pa.dir_dev == pb.dir_dev &&
         pa.dir_ino == pb.dir_ino && pa.name == pb.name;
}

std::array<const std::string*, 4> working_file_names() {
  return {&sv.w_tmp, &sv.point, &sv.editf, &sv.prntf};
}

bool names_working_file(const std::string& path) {
  for (const std::string* w : working_file_names())
    if (same_file_or_place(path, *w))
      return true;
  return false;
}

void working_files_reset() {
  SignalsBlocked blocked;
  g_signal_note_len = 0;
  for (auto& e : g_working)
    e.used = false;
  for (int k = 0; k < kUser; k++) {
    g_user[k].used = false;
    if (g_user_pin[k].fd >= 0)
      ::close(g_user_pin[k].fd);
    g_user_pin[k].fd = -1;
  }
}

}  // namespace pamu
