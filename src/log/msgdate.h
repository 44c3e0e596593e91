// The date and time of a message, as its header lines give them. Hosts write them in different
// places: "Message  #  12 94/12/18 SORA0001 ..." on a board message's first line, "... From :
// SORA0001  94/12/19 22:10" after a mail's sender, or "Private Message 93/05/02 XYZ00000 から"
// with "(93/05/02 21:00:00) 受信" on the next line. One rule reads them all: the date is the first
// "YY/MM/DD" or "YYYY/MM/DD" in the header lines, the time the first "HH:MM" or "HH:MM:SS" after
// it in the same lines. Only ASCII bytes are looked at, and no byte of a Shift-JIS or UTF-8
// character is a digit, a "/" or a ":", so the lines may be in either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pamu {

// A date of the host's clock (Japan's). The host writes the year in two digits or four: 70 to
// 99 are 1970 to 1999, 00 to 69 are 2000 to 2069.
struct HeaderDate {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  bool time = false;     // a time was given (else midnight)
  bool seconds = false;  // ... with its seconds
};

// How many of a message's first lines are its header: 2 for a board message ('W'), 3 for a
// mail ('M').
inline constexpr size_t header_line_count(char kind) {
  return kind == 'M' ? 3 : 2;
}

// Reads the date and the time from a message's header lines (without their line ends; rows of
// the reader do as well, since a date never spans two of them in a header). A "YY/MM/DD" that is
// no real day (month 13, 30 February), or that a digit or "/" joins to more, is passed over, and
// so is a time out of range. False when no date stands in the lines.
bool read_header_date(std::span<const std::string_view> lines, HeaderDate& out);

// Days since 1970-01-01 of a day of the civil calendar, and the weekday (Sunday 0).
int64_t days_from_civil(int year, int month, int day);
int weekday_of(int year, int month, int day);
// The date of the host's clock at `unix_seconds` (seconds since 1970 in UTC).
HeaderDate host_date_of(int64_t unix_seconds);

}  // namespace pamu
