// Editing the upload file (the command E). The user's editor gets a copy of the upload file in
// the user's character set with LF line ends; afterwards the copy is merged back line by line:
// a line the user did not touch keeps its original CP932 bytes (several characters have two
// CP932 forms, and a converted line would come back in only one of them), a changed line is
// converted anew and ends with CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pamu {

// One line of the upload file as it is on disk: its bytes and its line end ("\r\n", "\n", or
// "" for a last line without one).
struct UploadLine {
  std::string bytes;
  std::string end;
};
std::vector<UploadLine> upload_lines(std::string_view data);

// The upload file's CP932 bytes as the user edits them.
std::string upload_to_user(std::string_view cp932);

// The edited text merged back onto the original bytes.
struct UploadMerge {
  bool ok = true;
  int bad_line = 0;   // when not ok: the line (from 1) holding a character CP932 cannot hold
  std::string bytes;  // when ok: the new content of the upload file
};
UploadMerge upload_from_user(std::string_view original, std::string_view edited);

// The command E on the upload file `f`.
void upf_edit(const char* f);

}  // namespace pamu
