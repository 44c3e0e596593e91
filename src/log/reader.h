// The message reader: moves through the pointer file and reads one message of the message file
// into buff, takes its header fields apart and shows its first screenful.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pamu {

class LogPatterns;
class TextFile;

// The rows of buff as the reader fills them: a line is cut into rows of at most 79 bytes, and a
// message fills at most 298 rows.
inline constexpr int kRowBytes = 79;
inline constexpr int kLastRow = 298;

// The header fields as the reader takes them from a message's header lines (given without
// their line ends), each cut to what its field holds (81 bytes).
struct BoardSender {
  std::string mess_no;  // the message number, trimmed
  std::string id;       // the sender ID
  std::string handle;   // the sender's handle
};
// From the first line of a board message.
BoardSender board_sender(const std::string& line1);
// The board number from its second line.
std::string board_number(const std::string& line2);
// The sender ID from the first line of a mail.
std::string mail_sender(const std::string& line1);
// The title from its third line, ending with a line end as the reader keeps it.
std::string mail_title(const std::string& line3);
// Text up to the first blank that follows a non-blank character (all of it when there is none):
// a field of a header line.
std::string_view up_to_blank(std::string_view s);
// The sender's address from the first "From " line of an Internet mail's body, taken from the
// line's first row as the reader keeps it (79 bytes, a NUL byte as a blank).
std::string internet_address(std::string_view from_line);

// b != 0: reads the a-th record from the pointer file's position on (the message file is not
// moved) and returns its offset. b == 0: a times, goes back to the record before the one on
// screen and positions the message file at its offset. Sets mess_flg from the record's kind.
long file_seek(int a, int b);

// Reads and shows the message at the message file's position. i is 1 when going back one
// message, n is 1 when rcount already holds the shown message's number.
void mesread(int i, int n);

// Shows message n (1 to mcount) as the jump to the saved position does: both files from their
// start, the n-th record, rcount = n, then the reader.
void message_jump(int n);

// What the reader takes from a message besides its rows; only the fields of its kind are set.
struct MessageFields {
  char kind = 0;  // 'W' board message, 'M' mail; 0 when no header line was found
  std::string mess_no, id, handle, b_no;  // a board message's (id a mail's too)
  std::string title;                      // a mail's, with its line end
  int inet = 0;                           // a mail from the Internet
  std::string address;                    // its sender, from the body's first "From " line
  int rows = 0;                           // rows of buff the message fills (btm - 1)
  int64_t mark = 0;                       // just after its first header line
};

// One row of a message as the reader cuts it: its number (from 1) and its bytes (at most 79,
// without the line end; NUL bytes of the file among them).
using MessageRow = std::function<void(int row, std::string_view text)>;

// Reads the message at f's position as mesread reads it, handing each row to `row` in place of
// storing and showing it, and leaves f where mesread leaves the message file. `row_buf` holds
// a row while it is read (kBuffCols bytes). Touches no global.
void read_message(TextFile& f,
                  const LogPatterns& pats,
                  char* row_buf,
                  MessageFields& out,
                  const MessageRow& row);

}  // namespace pamu
