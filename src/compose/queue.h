// The upload queue (U): what the terminal program will send, one row per entry of the upload
// file, with its place, its kind, where it goes, its title and its line count; a stretch that is
// no entry of the reader's (edited by hand, or written by something else) is one row "その他"
// with its first line. On the list: RET or the left button shows the entry's lines as the host
// gets them; D drops the entry (after the question), E gives its text to the editor as the
// composers do and puts the new text in its place. Every change rewrites the upload file whole
// under its lock and only while it still holds what the list was read from (entries appended
// meanwhile are kept after it); nothing else of the file changes. ESC or the right button gives
// the view back as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "compose/upload_entries.h"

namespace pamu {

// A row of the list: 80 columns.
std::string queue_row(const UploadEntry& e, size_t place);
// The row of column names above the rows.
std::string queue_head();
// The lines of an entry as the host gets them, each cut into rows of at most 80 columns at
// character boundaries: where each row starts and ends in the file.
struct QueueRow {
  size_t start, end;
};
std::vector<QueueRow> entry_rows(std::string_view file, const UploadEntry& e);

// The U command on the upload file `up`; `f` is the edit file, `fn` the log's name for the
// status bar.
void upload_queue(const std::string& up, const std::string& f, const std::string& fn);

}  // namespace pamu
