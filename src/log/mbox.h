// The pieces of a mail in UTF-8, as the export writes each message: the head of mail headers
// (sender, date, subject, Message-ID and the thread it belongs to), an empty line and the body.
// In an mbox file each mail also begins with a "From " line, and the variant is mboxrd: a body
// line that begins with "From ", after any number of ">", gets one ">" more, so that a reader
// that knows mboxrd gives every line back as it was, and one that knows only the older mboxo
// still never takes a body line for the start of a message. A maildir file is the mail alone.
//
// Texts are appended to a buffer the caller keeps, so that a long run of mails reuses its room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "log/msgdate.h"

namespace pamu {

// "Sun, 18 Dec 1994 00:00:00 +0900": the host's clock is Japan's.
void append_mail_date(std::string& out, const HeaderDate& d);
// "Sun Dec 18 00:00:00 1994", for the "From " line.
void append_from_line_date(std::string& out, const HeaderDate& d);
std::string mail_date(const HeaderDate& d);
std::string from_line_date(const HeaderDate& d);

// The sender's address for a host ID: the ID at the host's own made-up domain "ktbbs.invalid"
// (a name that can never be delivered to). An ID that is no plain word of an address is quoted;
// one that cannot be written in an address at all (no ID, or a character outside ASCII) is
// "unknown".
void append_address(std::string& out, std::string_view id);
std::string mbox_address(std::string_view id);
// True for an address as an Internet mail's body gives it, fit to stand in the headers as it is.
bool plain_address(std::string_view addr);

// A header's text in a form every mail reader shows: as it is when it is plain ASCII, else as
// RFC 2047 encoded words (UTF-8, base 64) of whole characters, one a line, so that no line of
// the head is longer than 76 characters.
void append_header_text(std::string& out, std::string_view utf8);
std::string header_text(std::string_view utf8);

// What the head of one mail says; texts in UTF-8.
struct MailHead {
  std::string_view address;  // the sender, an address (see append_address)
  std::string_view name;     // the sender's name, "" for none
  // The From header's value as append_from_field writes it for them, when the caller has it
  // already (the mails of one sender); else it is written from them.
  std::string_view from_field;
  HeaderDate date;
  // The date as append_mail_date and append_from_line_date write it, when the caller has it
  // already (a run of mails of one day); else it is written from `date`.
  std::string_view date_text, from_line_date_text;
  std::string_view subject;
  std::string_view message_id;                 // "<...>", or "" for none
  std::span<const std::string_view> replying;  // the thread above it, nearest last: In-Reply-To
                                               // names the last, References all of them
  bool quoted_printable = false;               // the body is quoted-printable, else 8bit
};

// The From header's value: the name (quoted, or as encoded words) and the address, folded
// where the line would be too long; the address alone when there is no name.
void append_from_field(std::string& out, std::string_view address, std::string_view name);

// The head, ended by the empty line that starts the body. With `from_line`, the mbox's "From "
// line first.
void append_head(std::string& out, const MailHead& h, bool from_line);

// One line of an 8bit body (without its line end), quoted as mboxrd wants, with its line end.
std::string mbox_body_line(std::string_view line);
// The number of ">" the mboxrd quoting puts before a line beginning with these bytes: 1 or 0.
inline size_t mboxrd_quote(std::string_view line) {
  size_t k = 0;
  while (k < line.size() && line[k] == '>')
    k++;
  return line.substr(k).starts_with("From ") ? 1 : 0;
}

// A body in quoted-printable (RFC 2045), given line by line, a line in as many pieces as come:
// lines of at most 76 characters, soft breaks inside the longer ones. A line never begins with
// "F" or ">" unencoded, so that no line of it is ever taken for, or quoted as, a "From " line:
// the mboxrd quoting has nothing to do on such a body.
class QuotedPrintable {
 public:
  // Bytes of the current line (no line end in them).
  void add(std::string_view bytes, std::string& out);
  // The end of the current line.
  void end_line(std::string& out);

 private:
  void put(unsigned char c, bool encode, std::string& out);
  size_t col_ = 0;
  int held_ = -1;  // a blank or tab, written once it is known not to end the line
};

}  // namespace pamu
