// Editing the upload file (the command E). The user's editor gets a copy of the upload file in
// the user's character set with LF line ends; afterwards the copy is merged back by a line diff
// of the copy as given against the copy as saved: a line the user did not touch (or only moved)
// keeps its original CP932 bytes and line end (several characters have two CP932 forms, and a
// converted line would come back in only one of them), a changed line is converted anew and ends
// with CR LF. Line ends are LF, CR LF or a lone CR, on both sides.
//
// The upload file is rewritten whole under its lock, and only while it is still as it was when
// the copy was made: entries another reader appended meanwhile follow the user's text; any
// other change leaves the file to the other reader and keeps the user's copy, named on screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "session/writer.h"

namespace pamu {

// E's copies: each in a directory of its own beside the working files, named kUploadCopyPrefix
// and six characters, as a file named as the upload file (`upload_copy_name`).
inline constexpr char kUploadCopyPrefix[] = "pamu_u.";
std::string upload_copy_name(const std::string& upload_path);
// The copy an earlier run left in `dir`, read without following a link. False when there is
// none that can be read.
bool read_left_copy(const std::string& dir, const std::string& name, std::string& out);

// The lines of the upload file as the user's copy shows them, numbered by their texts while the
// copy is made, for the merge after the edit (which would otherwise convert the file again).
class ShownLines {
 public:
  struct Numbers;
  ShownLines();
  ~ShownLines();
  ShownLines(ShownLines&&) noexcept;
  ShownLines& operator=(ShownLines&&) noexcept;
  // Null when there are none (not made, or used up by a merge).
  Numbers* numbers() const { return n_.get(); }
  void reset(std::unique_ptr<Numbers> n);

 private:
  std::unique_ptr<Numbers> n_;
};

// The upload file's CP932 bytes as the user edits them.
std::string upload_to_user(std::string_view cp932);
// The same, given piece by piece to `put` (a large file is not held twice), with its lines
// numbered into `shown` when that is given. False when `put` was.
bool upload_to_user(std::string_view cp932, const PutBytes& put, ShownLines* shown = nullptr);

class EditedLines;

// The edited text matched with the original: which line of the original each line of the
// edited text keeps, and the CP932 bytes of the others.
class UploadMerge {
 public:
  bool ok = true;
  int bad_line = 0;         // when not ok: the line (from 1) holding a character CP932 cannot hold
  bool unreadable = false;  // when not ok: the edited copy could not be read, or changed meanwhile

  // The new content of the upload file, piece by piece; `original` is the text merged with.
  bool write(std::string_view original, const PutBytes& put) const;
  // The same, whole.
  std::string bytes(std::string_view original) const;
  // The edits come back to the original's bytes (a line end the editor added, say).
  bool same_as(std::string_view original) const;

 private:
  friend UploadMerge merge_edit(std::string_view original, EditedLines& edited, ShownLines* shown);
  // A line of the original that the user moved: where its bytes and line end are.
  struct Moved {
    uint32_t line;  // of the edited text
    size_t start;   // in the original
    size_t bytes, end;
  };
  std::vector<uint32_t> kept_;  // by line of the edited text: a line of the original, or kNoLine
  std::vector<Moved> moved_;    // the kept lines out of the original's order, by line
  std::string added_;           // the lines of their own, CP932, each ended by "\n"
};
//
// Lines are matched by their text as the user saw it (the original's converted, the edited
// ones as they are), through hashes: the texts are not held a second time, and the edited copy
// need not be in memory at all (upload_from_copy reads it twice from its file). A line kept is
// compared with its match first, so that only a line that is the same keeps the original's
// bytes.
UploadMerge upload_from_user(std::string_view original, std::string_view edited);
// The same with the edited copy read from the open file `fd` (from its start), and the
// original's lines numbered when its copy was made (`shown`, used up; without it, or once used,
// they are numbered here).
UploadMerge upload_from_copy(std::string_view original, int fd, ShownLines* shown = nullptr);

// The command E on the upload file `f`.
void upf_edit(const char* f);

}  // namespace pamu
