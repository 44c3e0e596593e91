// The user's own text files: the edit file given to the editor, cut files, the print file and
// the panic file. They are in the user's character set with LF line ends, while the files
// towards the host stay CP932 with CR LF (session/textfile.h). Lines are CP932 inside the
// reader; the conversion happens here, by the charset of the platform layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pamu {

// Where the file stands: a file the user named is opened as named (a symbolic link to a file
// of theirs is followed); a working file of the reader (the edit file, the print file) is
// opened without following a symbolic link and refused when it is not a plain file of this
// user with one name only, before anything in it is touched.
enum class UserFileKind { Named, Working };

// Reads the whole of `path` into `out`. Only a regular file is read, and the open does not
// wait: a FIFO or a device in its place is refused, not waited on. False on a failure, with
// errno kept: ENOENT when there is no such file, EINVAL when it is not a regular file.
bool read_regular_file(const std::string& path, std::string& out);

// CP932 lines (without line ends) as the bytes of a user-side file: the user's character set,
// each line ended by LF.
std::string user_file_bytes(const std::vector<std::string>& cp932_lines);

// Writes CP932 lines (without line ends) as the whole of the working file `path` (the edit
// file, the print file) in the user's character set, each line ended by LF, through the guarded
// writer: the file is refused when it is a symbolic link, another user's, a hard link or a file
// the user named, before anything in it is touched. Checks every write and the close: false on
// any failure, with errno kept, so a full disk is never taken for success.
bool write_user_lines(const std::string& path, const std::vector<std::string>& cp932_lines);

// A user-side text file read back as CP932 lines.
struct UserText {
  bool ok = false;  // false: it could not be read (errno kept); EINVAL when not a regular file
  std::vector<std::string> lines;  // without their line ends (LF, CR LF or a lone CR)
  // 1-based numbers of the lines that held a character CP932 cannot hold (or bytes that are
  // no character of the user's set). Such a character stands as "?" in its line, so nothing
  // shifts; the caller decides whether the text may be used.
  std::vector<int> unmappable_lines;
  bool last_line_ended = true;  // false when the file's last line had no line end
};

// Reads `path` (a regular file only: a FIFO or a device is refused rather than waited on or
// read without end). A Ctrl-Z byte ends the text, as in the reader's other text files. A
// working file (the edit file read back after the editor) is read only when it is no symbolic
// link, is this user's and has one name only (else EPERM, or ELOOP for a link): whatever the
// editor or anyone else left at its name, nothing else is read through it.
UserText read_user_lines(const std::string& path, UserFileKind kind = UserFileKind::Named);

// A file of the reader's own found by its name: in the current directory, else in the first
// directory of PATH that holds it. Only a regular file counts. Empty when there is none.
std::string find_on_path(const std::string& name);

}  // namespace pamu
