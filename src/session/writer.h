// The one guarded writer: every file the reader writes is opened and written here, and nowhere
// else (a test holds every other source file to that).
//
// Whatever the file, a write
// - checks, at the moment it is made, that the file is none of the session's other files (the
//   log, the upload file, the record file, the working files), by identity (device and inode
//   after following links): a name turned into a link to the log after start-up is refused;
// - takes only a regular file, opened without waiting: a FIFO or a device is refused (EINVAL);
// - holds an advisory lock (flock) on the file while it reads and writes it; a lock that another
//   reader holds is waited for a bounded time, blocked in the lock itself (so that the wait shows
//   in /proc/locks) rather than in a loop of tries;
// - writes whole: a new file beside the old one, flushed to the disk and renamed over it, so that
//   the file is always either the old one or the new. Where a rename cannot serve (the file has
//   more than one name, its owner cannot be given to a new file, no file can be made beside it)
//   the new content is first made in a scratch file, then copied over the old with the
//   termination signals held off until the copy and its flush are done, and the old content put
//   back when a write fails;
// - ends with one errno for the caller's one message: EINVAL not a regular file, EPERM one of the
//   session's other files, EBUSY a working file of a reader that is running, EWOULDBLOCK no lock
//   in time, or the system's own error.
//
// A file this run did not create is never truncated or deleted, but where its new content takes
// its place whole.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pamu {

// What a file is to the session. A file written in one role may be none of the files of the
// others.
enum class FileRole {
  Upload,   // the upload file: entries appended, rewritten whole by E
  Record,   // the position record file
  Named,    // a file the user named for one command: a cut file, the export's output
  Working,  // the reader's own files: message, pointer, edit and print files, E's copy
};

// Whether the file `st` describes may be written in `role`, as an errno: 0 it may, EPERM it is
// one of the session's other files now, EBUSY a working file of another reader that is running
// (`fd`, when it is open, is asked; -1 skips that).
int session_file_refusal(const struct stat& st, FileRole role, int fd = -1);

// ---- Locks -------------------------------------------------------------------------------

enum class LockMode { Shared, Exclusive };

// Locks `fd`, an open file named `path`, waiting a bounded time for the lock (see
// set_lock_wait_ms). 1: locked, and `path` still names that file; 0: locked, but the name now
// leads to another file or to none (open it again); -1: no lock in time (EWOULDBLOCK) or
// another failure, with errno.
int lock_named(int fd, const std::string& path, LockMode mode);

// How long a lock is waited for: 10 s unless set; a negative value waits as long as it takes
// (the export, which nobody waits on at a screen).
void set_lock_wait_ms(int ms);

// ---- Whole rewrites ----------------------------------------------------------------------

// A file the user named, open and locked.
class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Opens `path` (a symbolic link followed) for reading (Shared) or for reading and writing
  // (Exclusive), without waiting on a FIFO, takes the lock and makes sure the name still leads
  // to the file locked, and that the file may be written in `role`. With `create` a missing
  // file is made (0666 less the umask). False with errno as above (ENOENT: missing).
  bool open(const std::string& path, LockMode mode, bool create, FileRole role);
  // Reads the whole file, from its start.
  bool read_all(std::string& out) const;
  // Deletes the file when this open made it and it is still the one at its name, empty (a
  // rewrite that did not happen leaves nothing behind).
  void discard_if_created();
  void close();

  int fd() const { return fd_; }
  bool created() const { return created_; }
  const struct stat& st() const { return st_; }
  FileRole role() const { return role_; }
  // The file itself: the path, or where its symbolic link leads.
  const std::string& target() const { return target_; }

 private:
  int fd_ = -1;
  bool created_ = false;
  FileRole role_ = FileRole::Named;
  struct stat st_ {};
  std::string target_;
};

// The new content, given piece by piece to `put`; false when a piece could not be taken (or
// the content cannot be made), which ends the rewrite and keeps the old file.
using PutBytes = std::function<bool(std::string_view)>;
using MakeContent = std::function<bool(const PutBytes& put)>;

// Puts `make`'s content in the place of the file's, which `f` holds with the Exclusive lock,
// whole (see above). False when it could not be put in place; the file then holds what it held.
bool replace_locked(LockedFile& f, const MakeContent& make);

// A file the user named written whole with `make`'s content: opened (made when missing) as
// LockedFile does, replaced, and taken away again when this call made it and the content could
// not be put in place. False with errno.
bool write_whole(const std::string& path, FileRole role, const MakeContent& make);

// A file the user named rewritten from what it holds: opened (made when missing) and locked as
// write_whole does, read whole, and replaced by what `make` makes of its old bytes, all under
// the one lock, so that two runs that add to it both keep what the other added. Nothing is
// written when it cannot be read. False with errno.
using RemakeContent = std::function<bool(const std::string& old, const PutBytes& put)>;
bool rewrite_whole(const std::string& path, FileRole role, const RemakeContent& make);

// The directory `path` and those above it that are missing, made with `mode` (less the umask).
// True when it is there as a directory.
bool make_directories(const std::string& path, mode_t mode);

// Writes `make`'s content to the open descriptor `fd` as it comes (standard output of the
// export, which has no name to rename over): refused when it is a regular file that is one of
// the session's files. False with errno.
bool write_stream(int fd, const MakeContent& make);

// ---- Appends -----------------------------------------------------------------------------

// Opens `path` for appending, made when missing: the descriptor, or -1. Only a regular file
// will do, and the open does not wait: a FIFO, a device or a directory there is -1 with EINVAL.
int append_open(const std::string& path);

enum class Appended {
  Written,  // every byte is on the disk
  Dropped,  // nothing of it stays: the file is as it was
  Partial,  // the write failed and the file could not be cut back: part of it stays
};
// Appends `bytes` to the file `path`, open as `fd` (from append_open), in one write under the
// lock, on the file that the name leads to now (another reader's rewrite may have put a new one
// in its place), and flushes it; `fd` is closed. A write or flush that fails is taken back (the
// file cut to its size before); where even that fails, `partial_at` gets the offset from which
// part of the bytes stays. The file is checked as the upload file (`role`) when it is locked.
Appended append_whole(const std::string& path,
                      int fd,
                      std::string_view bytes,
                      int64_t* partial_at = nullptr,
                      FileRole role = FileRole::Upload);

// For tests: the write and the truncate the append uses (nullptr: the system's).
using WriteCall = long (*)(int fd, const void* buf, unsigned long n);
using TruncateCall = int (*)(int fd, off_t length);
void set_append_calls(WriteCall write, TruncateCall truncate);

// For tests: called after each block an in-place rewrite has written (nullptr: none).
void set_in_place_hook(void (*hook)());

// ---- Working files -----------------------------------------------------------------------

enum class WorkRefusal {
  None,
  Unusable,  // cannot be opened or created, or is a file that must not be taken over
  InUse,     // locked by another reader
};

// The rule for a working file as it stands (`st`, taken from the open file): a regular file of
// this user with one name only, and none of the files the user named.
bool may_be_working_file(const struct stat& st);
// Opens `path` with `flags` (and `mode` when it creates) to be used as a working file: no
// symbolic link followed, the open does not wait, and the file must be one that
// may_be_working_file allows. `st` gets its status. -1 with errno (EPERM for a file that may
// not be one).
int open_working_file(const std::string& path, int flags, struct stat& st, mode_t mode = 0);

// Opens the working file `path` for reading and writing (created with mode 0600 when missing),
// checks it as above, takes an exclusive lock when `lock` is set, marks it as a running
// reader's for as long as the descriptor is open (so that no export or cut of another process
// writes over it), empties it and records it. Returns the descriptor, or -1 with the reason in
// `why` (nothing has been changed then).
int working_file_open(const std::string& path, bool lock, WorkRefusal* why = nullptr);
// Writes `bytes` as the whole content of the working file `path` (the edit file, the print
// file): checked as above, emptied, written and recorded as this run's. False with errno.
bool write_working_file(const std::string& path, std::string_view bytes);

// An unnamed file of this run's for reading and writing, in TMPDIR (else /tmp): it goes with its
// descriptor, whatever happens. -1 with errno.
int scratch_file();

// A directory of this run's own in `parent`, named `prefix` and six random characters: made
// (0700), recorded as a working directory and locked for as long as `lock_fd` stays open, so
// that a later run can tell one left behind from one in use. False with errno.
bool make_private_dir(const std::string& parent,
                      const std::string& prefix,
                      std::string& path,
                      int& lock_fd);
// A new file `path` in such a directory, written whole (no link followed, 0600). False with errno.
bool write_private_file(const std::string& path, std::string_view bytes);
// The same with `make`'s content, written as it comes.
bool write_private_file(const std::string& path, const MakeContent& make);

// ---- Maildir deliveries --------------------------------------------------------------------

// Messages delivered into a maildir the user named, as the maildir convention has it: each one
// written whole into a new file of tmp/ under a name no other file has, flushed to the disk,
// and only then linked into new/, so that a reader of the maildir never finds a message there
// in part, whatever ends the export. Many messages go in batches, to keep that affordable:
// written into tmp/, the file system flushed once, then moved into new/ one by one and new/
// flushed. A file made here is new (made exclusively, no link followed): it can be no other
// file of the session.
class MaildirDelivery {
 public:
  MaildirDelivery() = default;
  // What still waits in tmp/ is taken away.
  ~MaildirDelivery();
  MaildirDelivery(const MaildirDelivery&) = delete;
  MaildirDelivery& operator=(const MaildirDelivery&) = delete;

  // Opens the maildir `dir` (a symbolic link to a directory followed), made when missing
  // (0700), and its tmp/, new/ and cur/, each made when missing, and holds its lock until the
  // delivery ends (another delivery into it is waited for, as a lock is: set_lock_wait_ms). The
  // messages that an earlier delivery of this host left in tmp/ when it was killed (its process
  // is gone) are removed. False with errno: ENOTDIR when it or one of the three is no
  // directory, EWOULDBLOCK no lock in time.
  bool open(const std::string& dir);
  // A name for a new message by the convention, "seconds.MmicrosecondsPpidQcount<tag>.host",
  // unique to this process; `tag` (letters and digits) stays in it, so that a later reader can
  // tell the message by its name.
  std::string unique_name(std::string_view tag);
  // Writes one message into tmp/ under `name` (from unique_name); it goes into new/ with its
  // batch. False with errno: nothing of it stays.
  bool add(const std::string& name, std::string_view bytes);
  // Moves the messages that wait into new/, flushed to the disk first. False with errno; those
  // not moved are taken away.
  bool commit();
  // The directories new/ and cur/, open for reading (for the names of the messages there).
  int new_dir() const { return new_; }
  int cur_dir() const { return cur_; }

 private:
  void drop_batch();
  void close_all();
  int dir_ = -1, tmp_ = -1, new_ = -1, cur_ = -1;
  std::vector<std::string> batch_;
  size_t batch_bytes_ = 0;
  uint64_t count_ = 0;
  std::string host_;
};

// ---- What earlier runs left ----------------------------------------------------------------

// Removes the new files of rewrites that an earlier run did not finish (it was killed) beside
// the file `path`: only names this writer makes, files of this user with one name that no
// running reader holds.
void remove_stale_temporaries(const std::string& path);
// The private directories named `prefix` that earlier runs left in `dir` (no running reader
// holds them): empty ones are removed; the paths of the others are returned, to be named.
std::vector<std::string> leftover_private_dirs(const std::string& dir, const std::string& prefix);

}  // namespace pamu
