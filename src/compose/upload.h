// The upload script: what one composition adds to the upload file, as the literal lines the
// host expects (command line and answers, reply header line, text, "//" and the send choice),
// in CP932 with CR LF line ends. The pure pieces build the bytes; append_entry puts them on disk
// in one write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/writer.h"

namespace pamu {

// Every way of adding to the upload file.
enum class EntryKind {
  BoardReply,       // R on a board message          "ER<b_no>;<mess_no>" "Y"
  MailReply,        // R on a member mail            "EM<id>" "0" "Re:<title>" "Y"
  InetReply,        // R on an Internet mail         "v" "<address>" "Re:<title>"
  BoardReplyTitle,  // Shift+R on a board message    "EW<b_no>" "<title>" "Y"
  MailReplyTitle,   // Shift+R on a member mail      "EM<id>" "0" "<title>" "Y"
  InetReplyTitle,   // Shift+R on an Internet mail   "v" "<address>" "<title>"
  NewPost,          // W                             "EW<b_no>" "<title>" "Y"
  MovedToBoard,     // M, a board chosen             "EW<n>" "<title>" "Y"
  MovedAsMail,      // M, the mail row chosen        "EM<id>" "0" "<title>" "Y"
  PostToBoard,      // Z, a board chosen             "EW<n>" "<title>" "Y"
  MailToMember,     // Z, the mail row chosen        "EM<typed id>" "0" "<title>" "Y"
  InetMail,         // I                             "v" "<typed address>" "<title>"
};

// Text taken from a message of the log into an entry. A CR, LF, NUL or Ctrl-Z in it would end
// its line early on the host and let the rest stand as a command of its own; each becomes the
// placeholder that the screen shows for it. Other bytes stay.
std::string without_line_ends(std::string_view log_text);
// Text from the log for a one-line field that the user never sees in the editor and could not
// type (the reply header line, the default title of a moved reply): every control byte becomes
// the placeholder.
std::string without_controls(std::string_view log_text);

// The host command lines of an entry kind with its two fields filled in, "\n" for each line
// end. For the two replies that take the shown mail's title, `second` is that title as the
// reader keeps it (with its line end); a title that lost it gets one, so that the next answer
// never runs into the title. No field can end a line of its own: a line end inside one (from
// the log) stands as the placeholder.
std::string entry_header(EntryKind kind, std::string_view first, std::string_view second);
// Whether the kind carries the reply header line (when RESHED is set).
bool has_reply_header(EntryKind kind);

// The template with "$b", "$n" and "$h" replaced by the three fields, which come from the log:
// their control bytes stand as the placeholder (the result is one line the user may never
// see). Any other byte after "$" is copied with it, a "$" at the end stays. The result holds at
// most `limit` bytes: a longer one is cut before the first character that does not fit whole.
std::string title_conv(std::string_view tmpl,
                       std::string_view b_no,
                       std::string_view m_no,
                       std::string_view handle,
                       size_t limit);
// Room of the reply header line and of the default title of a moved reply.
inline constexpr size_t kReplyHeadMax = 81;
inline constexpr size_t kDefaultTitleMax = 80;

// The quote of the shown message: `prefix` and each line, each with its line end ("\n").
std::string quote_text(std::string_view prefix, const std::vector<std::string>& lines);

// The body as it goes to the host: the text up to the first Ctrl-Z, CR LF and bare LF taken as
// one line end, and a line end added after a last line that has none (the terminator must stand
// on a line of its own).
std::string body_text(std::string_view cp932);

// The edit file as the editor left it, made ready for the host.
struct EditedBody {
  std::string text;  // CP932, each line ended by "\n"
  std::vector<int>
      slash_lines;  // lines (from 1) that are exactly "//": the host ends the text there
  std::vector<int> lost_lines;  // lines with characters CP932 cannot hold: each is a "?" in text
};
// The lines put into the edit file (the quote), in their order: the bytes each is to keep when
// the user leaves it alone, and the CP932 form it comes back in then (a character that CP932
// holds in two forms comes back in one of them).
struct OriginalLine {
  std::string bytes;
  std::string returns;
};
using OriginalLines = std::vector<OriginalLine>;
OriginalLines original_lines(const std::vector<std::string>& lines);
// `lines` as read back (CP932, without line ends), `lost` the lines that held characters
// CP932 cannot hold. The lines are matched with the originals by position (a line diff), so
// that a line left alone gets its own bytes back even where another line looks the same; a
// line moved elsewhere gets them too.
EditedBody edited_body(const std::vector<std::string>& lines,
                       const std::vector<int>& lost,
                       const OriginalLines& originals);

// A whole entry: header, the reply header line and an empty line when `reply_head` is not
// empty, the body, "//" and "S"; every "\n" written as CR LF. A CR, NUL or Ctrl-Z in a piece
// stands as the placeholder, so that no line of the entry holds one.
std::string entry_bytes(std::string_view header,
                        std::string_view reply_head,
                        std::string_view body);

// Opens the upload file for appending, creating it when missing: the descriptor, or -1. Only a
// regular file will do, and the open does not wait: a FIFO, a device or a directory there is
// -1 with errno EINVAL.
int upload_open(const std::string& path);
// Appends an entry to the upload file `path`, open as `fd` (from upload_open), in one write and
// flushes it to the disk, then closes `fd`. The write holds the file's lock; when another reader
// has put a new file in its place meanwhile (E's rewrite), the entry goes to that one; when the
// name has come to lead to another file of the session (the log), nothing is written. A write
// or flush that fails is undone: the file is cut back to its size before the entry; where even
// that fails, the result says so and `partial_at` gets the byte from which part of it stays.
Appended append_entry(const std::string& path,
                      int fd,
                      std::string_view bytes,
                      int64_t* partial_at = nullptr);

}  // namespace pamu
