// The composition flow every composer follows: the prompt area and its fields, the edit file,
// the editor, the checks of what the editor left, the question "書き込みますか？" and the entry
// appended to the upload file. Composers take the edit file path `f`, the upload file path `u`
// and the log's name `fn` for the status bar.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compose/upload.h"
#include "session/userfile.h"

namespace pamu {

// Room for a typed field: the longest default the line editor may keep whole, and its NUL.
inline constexpr int kFieldBuf = 82;

// Opens the upload file for appending (a descriptor); the program ends when it cannot. -1
// (errno EINVAL) when it is there but no regular file: the entry is then dropped as a failed
// write.
int file_open(const std::string& u);
// The edit file as the editor left it. When it cannot be read: the message on row 2, a wait
// for a key or a click, the screen given back, and false.
bool editfile_open(const std::string& f, UserText& text);

// A guide line: 17 blanks and `width` times `ch`, then a line end.
void guide_line(int width, char ch);
// Reads a field with the line editor, the cursor shown meanwhile. ESC gives the screen back
// and returns false: the composition ends there.
bool field_input(char* buf, int length, int mode, const char* name, int st);
// An empty field of `width` bytes under a guide line of `ch`, after `prompt`; the cursor is
// hidden again once it is typed. False on ESC, as field_input.
bool prompt_field(char* buf, int width, char ch, const char* prompt);

// Creates the edit file: empty, or holding the quote of the shown message (every line of buff
// from 0 to btm - 1 after QUOTATION). The program ends when it cannot be created.
void make_edit_file(const std::string& f, bool quote);
// The same with `lines` (CP932, without line ends): the ones the user leaves alone come back
// with their own bytes.
void make_edit_file_of(const std::string& f, const std::vector<std::string>& lines);

// Runs the editor on the edit file and takes back what it left, with the checks of every
// composition: a line "//" (which would end the text on the host early) sends the user back
// to the editor or cancels; a character CP932 cannot hold is named, and the user chooses. True
// with the text in `body`; false when the composition ends here (cancelled, or the edit file
// unreadable), with the screen given back.
bool edit_text(const std::string& f, const std::string& fn, EditedBody& body);

// What the entry is: its kind and the two fields of its header.
struct EntrySpec {
  EntryKind kind;
  std::string first, second;
};
// Runs the editor on the edit file, checks what it left, asks "書き込みますか？" and on Y
// appends the entry; gives the screen back on every way out. True when the entry was written.
bool edit_and_write(const std::string& f,
                    const std::string& u,
                    const std::string& fn,
                    const EntrySpec& entry);

// The editor's command line: the words of EDITOR, then the edit file.
std::vector<std::string> editor_argv(const std::string& editor_setting, const std::string& f);

}  // namespace pamu
