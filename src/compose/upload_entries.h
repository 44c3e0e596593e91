// The upload file read back into its entries: the inverse of the entry builders (upload.h).
// Every byte of the file belongs to exactly one row: an entry as the builders write it (its
// command lines, its text, "//" and "S", every line ended by CR LF), or a stretch the reader
// cannot take apart as one of those (lines edited by hand through E, or written by something
// else), which is kept as it is.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/upload.h"

namespace pamu {

// What the command lines of an entry say. The twelve kinds of entry write six forms of them:
// a reply with a new title, a new post, a moved reply and a post after the board choice all
// write "EW<board>" "<title>" "Y", so the file alone cannot tell them apart.
enum class EntryForm {
  Other,       // no entry the builders write
  BoardReply,  // "ER<board>;<number>" "Y"
  BoardPost,   // "EW<board>" "<title>" "Y"
  MailReply,   // "EM<id>" "0" "Re:<title>" "Y"
  Mail,        // "EM<id>" "0" "<title>" "Y", the title not beginning with "Re:"
  InetReply,   // "v" "<address>" "Re:<title>" ""
  InetMail,    // "v" "<address>" "<title>"
};

// One row of the upload file. The views point into the text it was read from.
struct UploadEntry {
  EntryForm form = EntryForm::Other;
  size_t start = 0, end = 0;  // its bytes: [start, end)
  // The text: the lines after the command lines, up to the line "//" (each with its CR LF).
  // For an Other row, all of its bytes.
  size_t body = 0, body_end = 0;
  size_t lines = 0;         // lines of the text (of an Other row: all of its lines)
  std::string_view target;  // the board number, member ID or address
  std::string_view number;  // the message number of a board reply
  std::string_view title;   // the title line as it stands ("Re:" included); an Other row's
                            // first line
};

// Every row of `file`, in order; the rows' ranges follow each other from 0 to the file's size.
std::vector<UploadEntry> read_entries(std::string_view file);
// The same rows one by one, none of them kept.
void for_each_entry(std::string_view file, const std::function<void(const UploadEntry&)>& fn);
// Where each row starts: the index of a large file, a few bytes a row.
std::vector<size_t> entry_starts(std::string_view file);
// The row that starts at `start` (where a row starts): as the rows of the whole file have it, since
// a row is read from its own bytes and those after it, never from those before it.
UploadEntry entry_at(std::string_view file, size_t start);
// After `old_bytes` bytes within row k were replaced by `new_bytes` bytes, making `file`: the
// rows' starts `starts` (of the file before) made those of `file`. Only the rows the change
// can touch are read again: from row k (from the Other rows right before it, which may run on
// into what follows now) until the rows fall in step with the old ones.
void entry_starts_changed(std::string_view file,
                          std::vector<size_t>& starts,
                          size_t k,
                          size_t old_bytes,
                          size_t new_bytes);

// The lines of the entry's text with their bytes, without their line ends (an Other row: its
// lines, ended by CR LF, LF or a lone CR).
std::vector<std::string> entry_text_lines(std::string_view file, const UploadEntry& e);

// What names the message an entry answers: a board reply its board and message number, a reply
// to a member mail or an Internet mail the member or address and the title after "Re:". Empty
// for the forms that name no message.
std::string answered_key(const UploadEntry& e);
// The same key for the answer to a message that the builders would write: `kind` BoardReply,
// MailReply or InetReply, with the fields the composer gives it.
std::string answer_key(EntryKind kind, std::string_view first, std::string_view second);

}  // namespace pamu
