// The line editor: one line of Shift-JIS text typed at the cursor (a title, a member ID, an
// Internet address, a file name). Append-only: characters go at the end, BS takes the last
// character back, HOME/CLR empties the line, and in mode 1 "*" puts the default text back.
#pragma once

#include <string>
#include <vector>

namespace pamu {

// Reads one line into `ipt_dat` (NUL-terminated) of at most `length` bytes. A double-width
// character is taken or refused whole; a character that does not fit shows the limit notice on
// row 3. `mode` 1 makes "*" restore `name`; `st` 1 starts the line with `name`. A default
// longer than `length` is kept whole, so `ipt_dat` must hold the longer of `length` and
// strlen(name), plus one byte. Returns 0 when ESC cancelled (ipt_dat is then not to be used),
// 1 when RET ended a line of at least one byte. The caller has drawn the prompt with row 3
// empty and left the cursor where the text is to appear; the clock keeps running meanwhile.
int str_input(unsigned char* ipt_dat, int length, int mode, const char* name, int st);

inline int str_input(char* ipt_dat, int length, int mode, const char* name, int st) {
  return str_input(reinterpret_cast<unsigned char*>(ipt_dat), length, mode, name, st);
}

// The line editor of the search prompts: as str_input without a default (mode 0), except that
// RET ends an empty line too (ipt_dat is then empty: the caller repeats or undoes what it did
// last), and that ↑ and ↓ step through `recall`, the texts typed before, newest first: ↑ puts
// the next older one in the line in place of what it shows, ↓ the next newer one, and past the
// newest the line as it was typed. A text longer than `length` comes cut to whole characters.
int str_input_recall(char* ipt_dat, int length, const std::vector<std::string>& recall);

}  // namespace pamu
