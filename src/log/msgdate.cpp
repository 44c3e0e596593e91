#include "log/msgdate.h"

namespace pamu {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// The number of `n` digits at `at`, or -1.
int number(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size())
    return -1;
  int v = 0;
  for (size_t k = at; k < at + n; k++) {
    if (!digit(s[k]))
      return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

// A date beginning at `at` (no digit or "/" before it): "YY/MM/DD" or "YYYY/MM/DD" with no digit
// or "/" after it. Its end goes to `end`.
bool date_at(std::string_view s, size_t at, HeaderDate& d, size_t& end) {
  size_t year_digits = 0;
  while (at + year_digits < s.size() && digit(s[at + year_digits]) && year_digits < 5)
    year_digits++;
  if (year_digits != 2 && year_digits != 4)
    return false;
  size_t p = at + year_digits;
  if (p >= s.size() || s[p] != '/')
    return false;
  const int mm = number(s, p + 1, 2);
  if (mm < 0 || p + 3 >= s.size() || s[p + 3] != '/')
    return false;
  const int dd = number(s, p + 4, 2);
  if (dd < 0)
    return false;
  end = p + 6;
  if (end < s.size() && (digit(s[end]) || s[end] == '/'))
    return false;
  int y = number(s, at, year_digits);
  if (year_digits == 2)
    y += y >= 70 ? 1900 : 2000;
  if (mm < 1 || mm > 12 || dd < 1 || dd > days_in(y, mm))
    return false;
  d.year = y;
  d.month = mm;
  d.day = dd;
  return true;
}

// What may stand right after a time: its end, a blank or ASCII punctuation (a digit, a letter or
// a character outside ASCII would make it part of something else, such as "02:30代" of a board
// name after its number).
bool ends_time(std::string_view s, size_t at) {
  if (at >= s.size())
    return true;
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c >= 0x80 || digit(static_cast<char>(c)))
    return false;
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

// A time beginning at `at` (no digit or ":" before it): "H:MM", "HH:MM" or either with ":SS".
bool time_at(std::string_view s, size_t at, HeaderDate& d) {
  size_t hour_digits = 0;
  while (at + hour_digits < s.size() && digit(s[at + hour_digits]) && hour_digits < 3)
    hour_digits++;
  if (hour_digits < 1 || hour_digits > 2)
    return false;
  size_t p = at + hour_digits;
  if (p >= s.size() || s[p] != ':')
    return false;
  const int hh = number(s, at, hour_digits), mi = number(s, p + 1, 2);
  if (mi < 0)
    return false;
  p += 3;
  int ss = -1;
  if (p < s.size() && s[p] == ':') {
    ss = number(s, p + 1, 2);
    if (ss >= 0)
      p += 3;
  }
  if (!ends_time(s, p) || hh > 23 || mi > 59 || ss > 59)
    return false;
  d.hour = hh;
  d.minute = mi;
  d.second = ss < 0 ? 0 : ss;
  d.time = true;
  d.seconds = ss >= 0;
  return true;
}

}  // namespace

bool read_header_date(std::span<const std::string_view> lines, HeaderDate& out) {
  HeaderDate d;
  size_t line = 0, from = 0;
  bool found = false;
  // A date has a "/" after its year: only the places before one need a look.
  for (; line < lines.size() && !found; line++) {
    const std::string_view s = lines[line];
    for (size_t slash = s.find('/'); slash != std::string_view::npos;
         slash = s.find('/', slash + 1)) {
      for (size_t year : {size_t{2}, size_t{4}}) {
        if (slash < year)
          continue;
        const size_t k = slash - year;
        size_t end;
        if ((k == 0 || (!digit(s[k - 1]) && s[k - 1] != '/')) && date_at(s, k, d, end)) {
          found = true;
          from = end;
          break;
        }
      }
      if (found)
        break;
    }
  }
  if (!found)
    return false;
  // The time: from just after the date, on its line and the header lines after it; a time has
  // a ":" after its hour.
  for (line--; line < lines.size(); line++, from = 0) {
    const std::string_view s = lines[line];
    for (size_t colon = s.find(':', from); colon != std::string_view::npos;
         colon = s.find(':', colon + 1)) {
      for (size_t hour : {size_t{2}, size_t{1}}) {
        if (colon < from + hour)
          continue;
        const size_t k = colon - hour;
        if ((k == 0 || (!digit(s[k - 1]) && s[k - 1] != ':')) && time_at(s, k, d)) {
          out = d;
          return true;
        }
      }
    }
  }
  out = d;
  return true;
}

int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int weekday_of(int y, int m, int d) {
  const int64_t days = days_from_civil(y, m, d);
  return static_cast<int>(((days % 7) + 11) % 7);
}

HeaderDate host_date_of(int64_t unix_seconds) {
  // The host's clock is nine hours ahead of UTC.
  const int64_t t = unix_seconds + 9 * 3600;
  int64_t days = t / 86400, secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    days--;
  }
  // The civil date of a day count (the inverse of days_from_civil).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  HeaderDate d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2));
  d.hour = static_cast<int>(secs / 3600);
  d.minute = static_cast<int>(secs / 60 % 60);
  d.second = static_cast<int>(secs % 60);
  d.time = d.seconds = true;
  return d;
}

}  // namespace pamu
