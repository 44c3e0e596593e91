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
#include <string_view>

namespace pamu {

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
// Whether a signal exit leaves `path` (and, for a directory, what is in it) where it is: a copy
// that holds an edit not yet written back is the user's.
void working_file_keep_on_signal(const std::string& path, bool keep);
// The text a signal exit writes on standard error after the terminal is handed back (in the
// user's character set, with its line end); empty: nothing.
void set_signal_exit_note(std::string_view text);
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
enum class UserFile { Log, Upload };
void user_file_note_fd(int fd, UserFile which = UserFile::Log);
void user_file_note_path(const std::string& path, UserFile which = UserFile::Upload);
// True when `path` exists and is one of those files.
bool is_user_file(const std::string& path);
bool is_user_file(dev_t dev, ino_t ino);
// True when `dev`/`ino` is the one of them that `which` names.
bool is_user_file(dev_t dev, ino_t ino, UserFile which);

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
