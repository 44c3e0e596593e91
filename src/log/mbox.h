// Messages as an mbox file in UTF-8, the form mail readers open: each message a "From " line, a
// head of mail headers, an empty line and the body. The variant is mboxrd: a body line that
// begins with "From ", after any number of ">", gets one ">" more, so that a reader that knows
// mboxrd gives every line back as it was, and one that knows only the older mboxo still never
// takes a body line for the start of a message.
#pragma once

#include <string>
#include <string_view>

namespace pamu {

// A date of a header line. The host writes the year in two digits: 70 to 99 are 1970 to 1999,
// 00 to 69 are 2000 to 2069.
struct MboxDate {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
};

// The date and time of a message's first header line, as the host writes them: in a board
// message "YY/MM/DD" in characters 15 to 24 (no time: midnight); in a mail "YY/MM/DD HH:MM"
// after the sender field (characters 26 to 33). `kind` is the pointer record's letter, 'W' or
// 'M'. False when no valid date stands there.
bool header_date(std::string_view line1, char kind, MboxDate& out);

// "Sun, 18 Dec 1994 00:00:00 +0900": the host's clock is Japan's.
std::string mail_date(const MboxDate& d);
// "Sun Dec 18 00:00:00 1994", for the "From " line.
std::string from_line_date(const MboxDate& d);

// What one message of the mbox says of itself; texts in UTF-8.
struct MboxHead {
  std::string address;  // the sender, an address (see mbox_address)
  std::string name;     // the sender's name (the handle), "" for none
  MboxDate date;
  std::string subject;
};

// The sender's address for a host ID: the ID at the host's own made-up domain "ktbbs.invalid"
// (a name that can never be delivered to). An ID that is no plain word of an address is quoted;
// one that cannot be written in an address at all (no ID, or a character outside ASCII) is
// "unknown".
std::string mbox_address(std::string_view id);
// True for an address as an Internet mail's body gives it, fit to stand in the headers as it is.
bool plain_address(std::string_view addr);

// The "From " line and the head, ended by the empty line that starts the body.
std::string mbox_head(const MboxHead& h);
// One line of the body (without its line end), quoted as mboxrd wants, with its line end.
std::string mbox_body_line(std::string_view line);

// A header's text in a form every mail reader shows: as it is when it is plain ASCII, else as
// RFC 2047 encoded words (UTF-8, base 64) of whole characters, one a line, so that no line of
// the head is longer than 76 characters.
std::string header_text(std::string_view utf8);

}  // namespace pamu
