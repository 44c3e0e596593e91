#include "log/mbox.h"

#include <cstdio>

namespace pamu {

namespace {

constexpr const char* kDomain = "@ktbbs.invalid";
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t kLine = 76;       // longest line of a head with encoded words
constexpr size_t kWordBytes = 36;  // text bytes of one encoded word: 48 of base 64, 60 in all

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Sunday 0 .. Saturday 6, from the days since 1970-01-01 (a Thursday) of the civil calendar.
int weekday(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;
  return static_cast<int>(((days % 7) + 11) % 7);
}

bool two_digits(std::string_view s, size_t at, int& v) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
    return false;
  v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// "YY/MM/DD" at `at`.
bool date_at(std::string_view s, size_t at, MboxDate& d) {
  int yy, mm, dd;
  if (!two_digits(s, at, yy) || at + 8 > s.size() || s[at + 2] != '/' ||
      !two_digits(s, at + 3, mm) || s[at + 5] != '/' || !two_digits(s, at + 6, dd))
    return false;
  d.year = yy >= 70 ? 1900 + yy : 2000 + yy;
  d.month = mm;
  d.day = dd;
  d.hour = d.minute = 0;
  return mm >= 1 && mm <= 12 && dd >= 1 && dd <= days_in(d.year, mm);
}

size_t skip_blanks(std::string_view s, size_t at, size_t end) {
  while (at < end && at < s.size() && s[at] == ' ')
    at++;
  return at;
}

bool atext(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// Words of atext joined by single dots.
bool dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.')
    return false;
  for (size_t k = 0; k < s.size(); k++) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c == '.' ? s[k - 1] == '.' : !atext(c))
      return false;
  }
  return true;
}

bool printable_ascii(std::string_view s) {
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E)
      return false;
  }
  return true;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (i < in.size()) {
    const unsigned v = p[i] << 16 | (i + 1 < in.size() ? p[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < in.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// The text as encoded words, each holding whole characters, one a line after the first.
std::string encoded_words(std::string_view utf8) {
  std::string out;
  size_t at = 0;
  while (at < utf8.size()) {
    size_t n = std::min(kWordBytes, utf8.size() - at);
    // Not in the middle of a character: a word is decoded on its own.
    while (at + n < utf8.size() && n > 1 &&
           (static_cast<unsigned char>(utf8[at + n]) & 0xC0) == 0x80)
      n--;
    if (!out.empty())
      out += "\n ";
    out += "=?UTF-8?B?" + base64(utf8.substr(at, n)) + "?=";
    at += n;
  }
  return out;
}

bool needs_words(std::string_view text) {
  return !printable_ascii(text) || text.find("=?") != std::string_view::npos;
}

// The length of the last line of a folded text.
size_t last_line(std::string_view s) {
  const size_t nl = s.rfind('\n');
  return nl == std::string_view::npos ? s.size() : s.size() - nl - 1;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

bool header_date(std::string_view line1, char kind, MboxDate& out) {
  MboxDate d;
  if (kind == 'W') {
    // Characters 15 to 24: a blank, the date, a blank.
    if (!date_at(line1, skip_blanks(line1, 14, 24), d))
      return false;
  } else {
    size_t at = skip_blanks(line1, 33, line1.size());
    if (!date_at(line1, at, d))
      return false;
    at = skip_blanks(line1, at + 8, line1.size());
    int hh, mi;
    if (at > 0 && line1[at - 1] == ' ' && two_digits(line1, at, hh) && at + 5 <= line1.size() &&
        line1[at + 2] == ':' && two_digits(line1, at + 3, mi)) {
      if (hh > 23 || mi > 59)
        return false;
      d.hour = hh;
      d.minute = mi;
    }
  }
  out = d;
  return true;
}

std::string mail_date(const MboxDate& d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:00 +0900",
                kDays[weekday(d.year, d.month, d.day)], d.day, kMonths[d.month - 1], d.year, d.hour,
                d.minute);
  return buf;
}

std::string from_line_date(const MboxDate& d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:00 %04d",
                kDays[weekday(d.year, d.month, d.day)], kMonths[d.month - 1], d.day, d.hour,
                d.minute, d.year);
  return buf;
}

std::string mbox_address(std::string_view id) {
  while (!id.empty() && id.front() == ' ')
    id.remove_prefix(1);
  if (dot_atom(id))
    return std::string(id) + kDomain;
  if (!id.empty() && printable_ascii(id))
    return quoted(id) + kDomain;
  return std::string("unknown") + kDomain;
}

bool plain_address(std::string_view addr) {
  const size_t at = addr.rfind('@');
  return at != std::string_view::npos && dot_atom(addr.substr(0, at)) &&
         dot_atom(addr.substr(at + 1));
}

// An encoded word is at most 60 characters long: it fits behind any field name of the head.
std::string header_text(std::string_view utf8) {
  return needs_words(utf8) ? encoded_words(utf8) : std::string(utf8);
}

std::string mbox_head(const MboxHead& h) {
  // The "From " line takes the address up to its first blank: one with a blank (a quoted ID)
  // is not given there.
  const bool bare = h.address.find_first_of(" \t") == std::string::npos;
  std::string out = "From " + (bare ? h.address : std::string("unknown") + kDomain) + " " +
                    from_line_date(h.date) + "\n";
  std::string from = "From: ";
  const std::string name = trimmed(h.name);
  if (name.empty()) {
    from += h.address;
  } else {
    from += needs_words(name) ? encoded_words(name) : quoted(name);
    from += last_line(from) + 2 + h.address.size() + 1 > kLine ? "\n " : " ";
    from += "<" + h.address + ">";
  }
  out += from + "\n";
  out += "Date: " + mail_date(h.date) + "\n";
  out += "Subject: " + header_text(trimmed(h.subject)) + "\n";
  out +=
      "MIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=UTF-8\n"
      "Content-Transfer-Encoding: 8bit\n"
      "\n";
  return out;
}

std::string mbox_body_line(std::string_view line) {
  size_t k = 0;
  while (k < line.size() && line[k] == '>')
    k++;
  std::string out = line.substr(k).starts_with("From ") ? ">" : "";
  out += line;
  out += '\n';
  return out;
}

}  // namespace pamu
