#include "log/mbox.h"

#include <algorithm>

namespace pamu {

namespace {

constexpr std::string_view kDomain = "@ktbbs.invalid";
constexpr std::string_view kUnknown = "unknown@ktbbs.invalid";
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t kLine = 76;       // longest line of a head with encoded words
constexpr size_t kWordBytes = 36;  // text bytes of one encoded word: 48 of base 64, 60 in all
constexpr size_t kQpLine = 75;     // characters of a quoted-printable line before its soft break
constexpr char kHex[] = "0123456789ABCDEF";

void append_digits(std::string& out, int v, int width) {
  char buf[12];
  int n = 12;
  do {
    buf[--n] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && n > 0);
  while (12 - n < width && n > 0)
    buf[--n] = '0';
  out.append(buf + n, static_cast<size_t>(12 - n));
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
    // s[k - 1] is within the text: a leading dot was refused above, so a dot is found only at k >=
    // 1.
    if (c == '.' ? s[k - 1] == '.' : !atext(c))
      return false;
  }
  return true;
}

// True for an empty text, so a caller that needs content tests for that itself.
bool printable_ascii(std::string_view s) {
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E)
      return false;
  }
  return true;
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  out += '"';
}

void append_base64(std::string& out, std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    const char four[] = {kAlphabet[v >> 18], kAlphabet[v >> 12 & 63], kAlphabet[v >> 6 & 63],
                         kAlphabet[v & 63]};
    out.append(four, 4);
  }
  if (i < in.size()) {
    const unsigned v = p[i] << 16 | (i + 1 < in.size() ? p[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < in.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
}

// The text as encoded words, each holding whole characters, one a line after the first.
void append_encoded_words(std::string& out, std::string_view utf8) {
  size_t at = 0;
  bool first = true;
  while (at < utf8.size()) {
    size_t n = std::min(kWordBytes, utf8.size() - at);
    // Not in the middle of a character: a word is decoded on its own.
    while (at + n < utf8.size() && n > 1 &&
           (static_cast<unsigned char>(utf8[at + n]) & 0xC0) == 0x80)
      n--;
    if (!first)
      out += "\n ";
    first = false;
    out += "=?UTF-8?B?";
    append_base64(out, utf8.substr(at, n));
    out += "?=";
    at += n;
  }
}

// Plain ASCII holding "=?" is encoded too, since a mail reader could take it for an encoded word.
// A control character such as a line end also forces encoding and so cannot break the head.
bool needs_words(std::string_view text) {
  return !printable_ascii(text) || text.find("=?") != std::string_view::npos;
}

// The length of the last line of a folded text from `from` on.
size_t last_line(std::string_view s, size_t from) {
  const size_t nl = s.rfind('\n');
  return nl == std::string_view::npos || nl < from ? s.size() - from : s.size() - nl - 1;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// "HH:MM:SS".
void append_clock(std::string& out, const HeaderDate& d) {
  append_digits(out, d.hour, 2);
  out += ':';
  append_digits(out, d.minute, 2);
  out += ':';
  append_digits(out, d.second, 2);
}

}  // namespace

void append_mail_date(std::string& out, const HeaderDate& d) {
  out += kDays[weekday_of(d.year, d.month, d.day)];
  out += ", ";
  append_digits(out, d.day, 2);
  out += ' ';
  out += kMonths[d.month - 1];
  out += ' ';
  append_digits(out, d.year, 4);
  out += ' ';
  append_clock(out, d);
  out += " +0900";
}

void append_from_line_date(std::string& out, const HeaderDate& d) {
  out += kDays[weekday_of(d.year, d.month, d.day)];
  out += ' ';
  out += kMonths[d.month - 1];
  out += ' ';
  if (d.day < 10)
    out += ' ';
  append_digits(out, d.day, 1);
  out += ' ';
  append_clock(out, d);
  out += ' ';
  append_digits(out, d.year, 4);
}

std::string mail_date(const HeaderDate& d) {
  std::string s;
  append_mail_date(s, d);
  return s;
}

std::string from_line_date(const HeaderDate& d) {
  std::string s;
  append_from_line_date(s, d);
  return s;
}

void append_address(std::string& out, std::string_view id) {
  while (!id.empty() && id.front() == ' ')
    id.remove_prefix(1);
  if (dot_atom(id)) {
    out += id;
    out += kDomain;
  } else if (!id.empty() && printable_ascii(id)) {
    append_quoted(out, id);
    out += kDomain;
  } else {
    out += kUnknown;
  }
}

std::string mbox_address(std::string_view id) {
  std::string s;
  append_address(s, id);
  return s;
}

bool plain_address(std::string_view addr) {
  // Splits at the last @; an earlier one stays in the left part, where dot_atom refuses it. An
  // empty part on either side is refused too.
  const size_t at = addr.rfind('@');
  return at != std::string_view::npos && dot_atom(addr.substr(0, at)) &&
         dot_atom(addr.substr(at + 1));
}

// An encoded word is at most 60 characters long: it fits behind any field name of the head.
void append_header_text(std::string& out, std::string_view utf8) {
  if (needs_words(utf8))
    append_encoded_words(out, utf8);
  else
    out += utf8;
}

std::string header_text(std::string_view utf8) {
  std::string s;
  append_header_text(s, utf8);
  return s;
}

void append_from_field(std::string& out, std::string_view address, std::string_view name) {
  const size_t start = out.size();
  name = trimmed(name);
  if (name.empty()) {
    out += address;
    return;
  }
  if (needs_words(name))
    append_encoded_words(out, name);
  else
    append_quoted(out, name);
  // The line so far, its first one after "From: ".
  const size_t line = last_line(out, start) + (out.find('\n', start) == std::string::npos ? 6 : 0);
  out += line + 2 + address.size() + 1 > kLine ? "\n " : " ";
  out += '<';
  out += address;
  out += '>';
}

void append_head(std::string& out, const MailHead& h, bool from_line) {
  if (from_line) {
    // The "From " line takes the address up to its first blank: one with a blank (a quoted ID)
    // is not given there.
    bool bare = true;
    for (char c : h.address)
      bare = bare && c != ' ' && c != '\t';
    out += "From ";
    out += bare ? h.address : kUnknown;
    out += ' ';
    if (h.from_line_date_text.empty())
      append_from_line_date(out, h.date);
    else
      out += h.from_line_date_text;
    out += '\n';
  }
  out += "From: ";
  if (h.from_field.empty())
    append_from_field(out, h.address, h.name);
  else
    out += h.from_field;
  out += "\nDate: ";
  if (h.date_text.empty())
    append_mail_date(out, h.date);
  else
    out += h.date_text;
  out += "\nSubject: ";
  append_header_text(out, trimmed(h.subject));
  if (!h.message_id.empty()) {
    out += "\nMessage-ID: ";
    out += h.message_id;
  }
  if (!h.replying.empty()) {
    out += "\nIn-Reply-To: ";
    out += h.replying.back();
    out += "\nReferences:";
    // One identifier a line: each fits in 76 characters.
    for (size_t k = 0; k < h.replying.size(); k++) {
      out += k == 0 ? " " : "\n ";
      out += h.replying[k];
    }
  }
  out += h.quoted_printable ? "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                              "Content-Transfer-Encoding: quoted-printable\n\n"
                            : "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                              "Content-Transfer-Encoding: 8bit\n\n";
}

std::string mbox_body_line(std::string_view line) {
  std::string out(mboxrd_quote(line), '>');
  out += line;
  out += '\n';
  return out;
}

// ---- Quoted-printable -------------------------------------------------------------------------

void QuotedPrintable::put(unsigned char c, bool encode, std::string& out) {
  // At a line's start "F" and ">" are encoded too: no line then reads as a "From " line.
  const bool enc = encode || (col_ == 0 && (c == 'F' || c == '>'));
  const size_t len = enc ? 3 : 1;
  if (col_ + len > kQpLine) {
    out += "=\n";
    col_ = 0;
    put(c, encode, out);
    return;
  }
  if (enc) {
    const char e[] = {'=', kHex[c >> 4], kHex[c & 15]};
    out.append(e, 3);
  } else {
    out += static_cast<char>(c);
  }
  col_ += len;
}

void QuotedPrintable::add(std::string_view bytes, std::string& out) {
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (held_ >= 0) {
      put(static_cast<unsigned char>(held_), false, out);
      held_ = -1;
    }
    if (c == ' ' || c == '\t')
      held_ = c;
    else
      put(c, c < 33 || c > 126 || c == '=', out);
  }
}

void QuotedPrintable::end_line(std::string& out) {
  // A blank at the end of a line would be taken away on the way: it is encoded.
  if (held_ >= 0)
    put(static_cast<unsigned char>(held_), true, out);
  held_ = -1;
  out += '\n';
  col_ = 0;
}

}  // namespace pamu
