// The working files: the files this run makes at names of its own (the message file, the pointer
// file, the edit file, the print file, E's private copy directory and the copy in it, the new
// file of a rewrite until it is renamed into place). One is opened without following a symbolic
// link and is refused when it is not a regular file, belongs to another user, has another name as
// well (a hard link), or is one of the files the user named (the log, the upload file); only then
// is it emptied. Every working file this run opened is recorded by its identity (device and inode),
// so that only a file this run made is ever deleted, whatever now stands at its name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <string>

namespace pamu {

enum class WorkRefusal {
  None,
  Unusable,  // cannot be opened or created, or is a file that must not be taken over
  InUse,     // locked by another reader
};

// The rule above for a file as it stands (`st`, taken from the open file): a regular file of
// this user with one name only, and none of the files the user named.
bool may_be_working_file(const struct stat& st);
// Opens `path` with `flags` (and `mode` when it creates) to be used as a working file: no
// symbolic link followed, the open does not wait, and the file must be one that
// may_be_working_file allows. `st` gets its status. -1 with errno (EPERM for a file that may
// not be one).
int open_working_file(const std::string& path, int flags, struct stat& st, mode_t mode = 0);

// Opens the working file `path` for reading and writing (created with mode 0600 when missing),
// checks it as above, takes an exclusive lock when `lock` is set, empties it and records it.
// Returns the descriptor, or -1 with the reason in `why` (nothing has been changed then).
int working_file_open(const std::string& path, bool lock, WorkRefusal* why = nullptr);
// The same for a file that is then written by name (the edit file, the print file): checked,
// emptied, recorded and closed again. False when it was refused.
bool working_file_prepare(const std::string& path, WorkRefusal* why = nullptr);

// Records a working file that another writer of this run has just created or emptied at `path`
// (after the same checks).
void working_file_record(const std::string& path, dev_t dev, ino_t ino);
// Records a directory this run has just made for itself (mkdtemp): it is removed, when empty,
// after the working files.
void working_dir_record(const std::string& path, dev_t dev, ino_t ino);
// Records a file in such a directory: removed by its name, whatever file stands there then (an
// editor may save by writing a new file and renaming it over the old one), unless it is a
// directory.
void working_file_record_private(const std::string& path);
// Forgets `path` without deleting it (a copy kept for the user).
void working_file_forget(const std::string& path);

// True when `path` names, right now, the file this run recorded for it.
bool working_file_is_ours(const std::string& path);
// Deletes `path` only when it is still the file (or the empty directory) this run made there,
// and forgets it. False when nothing was deleted.
bool working_file_remove(const std::string& path);
// Deletes every recorded working file that is still the one this run made, then the recorded
// directories that are empty by then (quitting).
void working_files_remove_all();
// The same, from a signal handler: only async-signal-safe calls.
void working_files_remove_all_async_safe();

// Files the user named, which no working file may be: the log (by its open descriptor) and the
// upload file (by its name, when it exists). Each is held for the run, so that its identity is
// not given to a new file once it is closed, deleted or replaced.
void user_file_note_fd(int fd);
void user_file_note_path(const std::string& path);
// True when `path` exists and is one of those files.
bool is_user_file(const std::string& path);
bool is_user_file(dev_t dev, ino_t ino);

// True when `dev`/`ino` is a working file this run made and still holds on record.
bool is_working_file(dev_t dev, ino_t ino);

// True when `a` and `b` name one file, symbolic links followed: the same file now (device and
// inode), or, where one of them does not exist yet, the same name in the same directory, where
// a write to either would create the one file (also through a link whose target is missing).
bool same_file_or_place(const std::string& a, const std::string& b);

// The working files' names as this run has them: the message, pointer, edit and print files.
std::array<const std::string*, 4> working_file_names();
// True when `path` is one of them, as same_file_or_place has it.
bool names_working_file(const std::string& path);

// Forgets everything recorded (tests that run several sessions).
void working_files_reset();

}  // namespace pamu
