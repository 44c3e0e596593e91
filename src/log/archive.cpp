#include "log/archive.h"

#include <algorithm>
#include <cstring>

#include "log/mbox.h"
#include "log/reader.h"
#include "platform/cp932_utf8.h"
#include "platform/sgr.h"
#include "platform/sjis.h"

namespace pamu {

namespace {

constexpr size_t kLongestLine = 998;  // bytes of a line of a mail, its line end not counted
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kGeta[] = "\xE3\x80\x93";         // 〓, for an ill-formed sequence of UTF-8

// Columns of the header fields, as the reader takes them (0-based, in CP932 bytes).
constexpr size_t kNumberAt = 10, kNumberCols = 4;
constexpr size_t kSenderAt = 24, kSenderCols = 78;
constexpr size_t kMailIdAt = 25, kMailIdCols = 8;
constexpr size_t kBoardAt = 32, kBoardCols = 2;
constexpr size_t kTitleAt = 6, kTitleCols = 998;
constexpr size_t kRowCols = 79;  // a row of the reader, where it takes an Internet address
constexpr size_t kFieldBytes = 81;
constexpr size_t kLabelBytes = 12;  // "題名" or "Title" before the colon of a board's title

// ---- CP932 to UTF-8 -------------------------------------------------------------------------

// Each character's UTF-8 form: its bytes from the lowest, its length in the top byte; 0 for none.
struct Utf8Forms {
  uint32_t single[256];
  uint32_t pair[kSjisLeads][256];
  const uint32_t* row[256];  // the pairs of a lead byte, nullptr for a byte that leads none
};

uint32_t form_of(int32_t code) {
  if (code < 0)
    return 0;
  const uint32_t c = static_cast<uint32_t>(code);
  if (c < 0x80)
    return 1u << 24 | c;
  if (c < 0x800)
    return 2u << 24 | (0x80 | (c & 0x3F)) << 8 | (0xC0 | c >> 6);
  if (c < 0x10000)
    return 3u << 24 | (0x80 | (c & 0x3F)) << 16 | (0x80 | (c >> 6 & 0x3F)) << 8 | (0xE0 | c >> 12);
  return 0;  // CP932 has nothing beyond the BMP
}

const Utf8Forms& forms() {
  static const std::unique_ptr<Utf8Forms> f = [] {
    auto t = std::make_unique<Utf8Forms>();
    for (int b = 0; b < 256; b++)
      t->single[b] = sjis_lead(static_cast<uint8_t>(b)) ? 0 : form_of(cp932_code(b));
    for (int l = 0; l < 256; l++) {
      if (!sjis_lead(static_cast<uint8_t>(l)))
        continue;
      uint32_t* row = t->pair[sjis_lead_index(static_cast<uint8_t>(l))];
      for (int r = 0; r < 256; r++)
        row[r] = sjis_trail(static_cast<uint8_t>(r)) ? form_of(cp932_code(l, r)) : 0;
    }
    for (int b = 0; b < 256; b++)
      t->row[b] = sjis_lead(static_cast<uint8_t>(b))
                      ? t->pair[sjis_lead_index(static_cast<uint8_t>(b))]
                      : nullptr;
    return t;
  }();
  return *f;
}

// Eight ASCII bytes, one of which is a NUL or a CR.
inline bool has_nul_or_cr(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const uint64_t cr = w ^ 0x0D0D0D0D0D0D0D0Dull;
  return (((w - ones) & ~w) | ((cr - ones) & ~cr)) & highs;
}

// Eight bytes of which one is a control byte (below 0x20, or DEL); bytes from 0x80 are none.
inline bool has_control(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const uint64_t del = w ^ 0x7F7F7F7F7F7F7F7Full;
  return (((w - 0x2020202020202020ull) & ~w) | ((del - ones) & ~del)) & highs;
}

// Eight bytes of printable ASCII (no control byte, no line end): copied as they are.
inline bool plain_word(uint64_t w) {
  return (w & 0x8080808080808080ull) == 0 && !has_control(w);
}

// A control byte of a body other than TAB (the line ends are taken before): none may stand in
// a mail, where a mail reader or a terminal would act on it.
inline bool body_control(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7F;
}

// Copies from p to w8 eight bytes at a time while `plain` says a word of them may go as it is;
// p and w8 are left at the first word that may not (or fewer than eight bytes before e).
template <class Plain>
inline void copy_words(const char*& p, const char* e, char*& w8, Plain plain) {
  while (e - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (!plain(w))
      return;
    std::memcpy(w8, p, 8);
    w8 += 8;
    p += 8;
  }
}

// One byte below 0x80 of a body line at p: false at the line's end (LF or CR LF, passed over),
// else written at w8 (a control byte but TAB as U+FFFD, counted) and passed over.
inline bool body_ascii(const char*& p, const char* e, char*& w8, int64_t& controls) {
  const unsigned char c = static_cast<unsigned char>(*p);
  if (c == '\n') {
    p++;
    return false;
  }
  if (c == '\r' && e - p >= 2 && p[1] == '\n') {
    p += 2;
    return false;
  }
  if (body_control(c)) {
    std::memcpy(w8, kReplacement, 3);
    w8 += 3;
    controls++;
  } else {
    *w8++ = static_cast<char>(c);
  }
  p++;
  return true;
}

// CP932 bytes [p, e) as UTF-8 at o (room for 3 bytes a byte, and 4 more); returns the end.
// `ctrl` is set for a NUL or a CR among them, `unconverted` counts the U+FFFD written.
char* cp932_line(const char* p, const char* e, char* o, bool& ctrl, int64_t& unconverted) {
  const Utf8Forms& t = forms();
  while (p < e) {
    while (e - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull)
        break;
      ctrl = ctrl || has_nul_or_cr(w);
      std::memcpy(o, p, 8);
      o += 8;
      p += 8;
    }
    while (p < e && static_cast<unsigned char>(*p) < 0x80) {
      ctrl = ctrl || *p == 0 || *p == '\r';
      *o++ = *p++;
    }
    if (p >= e)
      break;
    const uint8_t c = static_cast<uint8_t>(*p);
    uint32_t v;
    if (sjis_lead(c)) {
      if (e - p >= 2 && sjis_trail(static_cast<uint8_t>(p[1]))) {
        v = t.pair[sjis_lead_index(c)][static_cast<uint8_t>(p[1])];
        p += 2;
      } else {
        v = 0;  // a lead byte alone: the next byte is read for itself
        p++;
      }
    } else {
      v = t.single[c];
      p++;
    }
    if (v == 0) {
      std::memcpy(o, kReplacement, 3);
      o += 3;
      unconverted++;
    } else {
      std::memcpy(o, &v, 4);
      o += v >> 24;
    }
  }
  return o;
}

// One line of CP932 text from p: written at o as UTF-8, up to its line end (LF or CR LF, not
// written) or e. The output's end goes to `o`; returns where the next line begins.
const char* cp932_body_line(const char* p,
                            const char* e,
                            char*& o,
                            int64_t& controls,
                            int64_t& unconverted) {
  const Utf8Forms& t = forms();
  char* w8 = o;
  for (;;) {
    copy_words(p, e, w8, plain_word);
    if (p >= e)
      break;
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 0x80) {
      if (!body_ascii(p, e, w8, controls))
        break;
      continue;
    }
    // A run of characters outside ASCII, one after the other.
    for (;;) {
      uint32_t v;
      size_t used = 1;
      if (const uint32_t* row = t.row[c]) {
        if (e - p >= 2) {
          v = row[static_cast<uint8_t>(p[1])];
          // Nearly every character of a Japanese text: three bytes of UTF-8. Taken as the
          // likely case, the next character's place does not wait for this one's form.
          if (__builtin_expect(v >> 24 == 3, 1)) {
            std::memcpy(w8, &v, 4);
            w8 += 3;
            p += 2;
            if (p >= e || static_cast<uint8_t>(*p) < 0x80)
              break;
            c = static_cast<uint8_t>(*p);
            continue;
          }
          // A lead byte without its trail: the next byte is read for itself.
          used = sjis_trail(static_cast<uint8_t>(p[1])) ? 2 : 1;
        } else {
          v = 0;
        }
      } else {
        v = t.single[c];
      }
      p += used;
      if (v == 0) {
        std::memcpy(w8, kReplacement, 3);
        w8 += 3;
        unconverted++;
      } else {
        std::memcpy(w8, &v, 4);
        w8 += v >> 24;
      }
      if (p >= e || static_cast<uint8_t>(*p) < 0x80)
        break;
      c = static_cast<uint8_t>(*p);
    }
  }
  o = w8;
  return p;
}

// ---- UTF-8 ----------------------------------------------------------------------------------

// UTF-8 bytes [p, e) at o, every ill-formed sequence the mark (room as for cp932_line).
char* utf8_line(const char* p, const char* e, char* o, bool& ctrl, int64_t& bad) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const auto* ue = reinterpret_cast<const unsigned char*>(e);
  while (u < ue) {
    while (ue - u >= 8) {
      uint64_t w;
      std::memcpy(&w, u, 8);
      if (w & 0x8080808080808080ull)
        break;
      ctrl = ctrl || has_nul_or_cr(w);
      std::memcpy(o, u, 8);
      o += 8;
      u += 8;
    }
    if (*u < 0x80) {
      ctrl = ctrl || *u == 0 || *u == '\r';
      *o++ = static_cast<char>(*u++);
      continue;
    }
    size_t len_bad = 0;
    const size_t len = utf8_char_len(u, static_cast<size_t>(ue - u), len_bad);
    if (len > 0) {
      std::memcpy(o, u, len);
      o += len;
      u += len;
    } else {
      std::memcpy(o, kGeta, 3);
      o += 3;
      u += len_bad;
      bad++;
    }
  }
  return o;
}

// The same for a line of UTF-8 text.
const char* utf8_body_line(const char* p,
                           const char* e,
                           char*& o,
                           int64_t& controls,
                           int64_t& bad) {
  char* w8 = o;
  for (;;) {
    copy_words(p, e, w8, plain_word);
    if (p >= e)
      break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (!body_ascii(p, e, w8, controls))
        break;
      continue;
    }
    size_t len_bad = 0;
    const size_t len = utf8_char_len(reinterpret_cast<const unsigned char*>(p),
                                     static_cast<size_t>(e - p), len_bad);
    if (len > 0) {
      std::memcpy(w8, p, len);
      w8 += len;
      p += len;
    } else {
      std::memcpy(w8, kGeta, 3);
      w8 += 3;
      p += len_bad;
      bad++;
    }
  }
  o = w8;
  return p;
}

// The same for a line of text known to be well-formed UTF-8: copied as it is.
const char* valid_utf8_body_line(const char* p, const char* e, char*& o, int64_t& controls) {
  char* w8 = o;
  for (;;) {
    // Words with no control byte or line end among them go as they are.
    copy_words(p, e, w8, [](uint64_t w) { return !has_control(w); });
    if (p >= e || !body_ascii(p, e, w8, controls))
      break;
  }
  o = w8;
  return p;
}

// The columns a UTF-8 character takes as CP932 would count it: one for ASCII and the half-width
// katakana, two for the rest (also for one CP932 cannot hold, which becomes the two-byte geta).
inline size_t columns_of(const unsigned char* p, size_t len) {
  if (len == 1)
    return p[0] < 0x80 ? 1 : 2;
  if (len == 3 && p[0] == 0xEF &&
      ((p[1] == 0xBD && p[2] >= 0xA1) || (p[1] == 0xBE && p[2] <= 0x9F)))
    return 1;
  return 2;
}

// The offset of the first character of `line` that starts at column `col` or later. Only the
// lead bytes are looked at: a sequence that is ill formed counts as the mark it becomes, near
// enough for where a field begins.
size_t utf8_at_column(std::string_view line, size_t col) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  size_t at = 0, c = 0;
  // An ASCII start: a byte a column.
  while (at + 8 <= n && c + 8 <= col) {
    uint64_t w;
    std::memcpy(&w, p + at, 8);
    if (w & 0x8080808080808080ull)
      break;
    at += 8;
    c += 8;
  }
  while (at < n && c < col) {
    const unsigned char b = p[at];
    size_t len = b < 0x80 ? 1 : b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
    len = std::min(len, n - at);
    c += b < 0x80 ? 1 : columns_of(p + at, len);
    at += len;
  }
  return at;
}

inline size_t at_column(std::string_view line, size_t col, bool utf8) {
  return utf8 ? utf8_at_column(line, col) : std::min(col, line.size());
}

inline std::string_view columns(std::string_view line, size_t from, size_t n, bool utf8) {
  const size_t a = at_column(line, from, utf8);
  const size_t b = at_column(line, from + n, utf8);
  return line.substr(a, b - a);
}

// ---- Fields -----------------------------------------------------------------------------------

// The message number: trimmed of what stands left of a "#" and then of what stands left of a
// blank, both looked for from the right end.
std::string_view trim_number(std::string_view s) {
  size_t p = s.size();
  while (p > 0 && s[p - 1] == '#')
    p--;
  const size_t h = p > 0 ? s.rfind('#', p - 1) : std::string_view::npos;
  if (h != std::string_view::npos)
    s.remove_prefix(h + 1);
  p = s.size();
  while (p > 0 && s[p - 1] == ' ')
    p--;
  const size_t b = p > 0 ? s.rfind(' ', p - 1) : std::string_view::npos;
  if (b != std::string_view::npos)
    s.remove_prefix(b + 1);
  return s;
}

std::string_view cut_field(std::string_view s) {
  return s.substr(0, std::min(s.size(), kFieldBytes - 1));
}

bool blank_at(std::string_view s, size_t at, size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c == ' ' || c == '\t') {
    len = 1;
    return true;
  }
  // The full-width blank, in CP932 and in UTF-8.
  if (c == 0x81 && at + 1 < s.size() && s[at + 1] == 0x40) {
    len = 2;
    return true;
  }
  if (c == 0xE3 && at + 2 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0x80 &&
      static_cast<unsigned char>(s[at + 2]) == 0x80) {
    len = 3;
    return true;
  }
  return false;
}

// Without blanks (also full-width ones) at either end. The end is found from the start, so that
// the trail byte of a CP932 character is never taken for a blank.
std::string_view trim_blanks(std::string_view s, bool utf8) {
  size_t len = 0;
  while (!s.empty() && blank_at(s, 0, len))
    s.remove_prefix(len);
  // An ASCII blank is never part of a character; only a full-width one at the end needs the
  // look from the start.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  if (!s.ends_with(utf8 ? std::string_view("\xE3\x80\x80") : std::string_view("\x81\x40")))
    return s;
  size_t end = 0;
  for (size_t at = 0; at < s.size();) {
    if (blank_at(s, at, len)) {
      at += len;
      continue;
    }
    if (utf8) {
      size_t bad = 0;
      const size_t n =
          utf8_char_len(reinterpret_cast<const unsigned char*>(s.data()) + at, s.size() - at, bad);
      at += n > 0 ? n : bad;
    } else {
      at += sjis_lead(static_cast<uint8_t>(s[at])) && at + 1 < s.size() ? 2 : 1;
    }
    end = at;
  }
  return s.substr(0, end);
}

bool starts_with_re(std::string_view s, size_t& len) {
  if (s.size() < 3 || (s[0] != 'R' && s[0] != 'r') || (s[1] != 'E' && s[1] != 'e'))
    return false;
  if (s[2] == ':') {
    len = 3;
    return true;
  }
  // A full-width colon.
  const unsigned char c = static_cast<unsigned char>(s[2]);
  if (c == 0x81 && s.size() >= 4 && s[3] == 0x46) {
    len = 4;
    return true;
  }
  if (c == 0xEF && s.size() >= 5 && static_cast<unsigned char>(s[3]) == 0xBC &&
      static_cast<unsigned char>(s[4]) == 0x9A) {
    len = 5;
    return true;
  }
  return false;
}

// The title a board message's second header line carries before its board number: the text after
// a short label and a colon ("題名: はじめまして"); nothing when the line has no such label.
std::string_view board_title(std::string_view before_board, bool utf8) {
  size_t colon = std::string_view::npos, colon_len = 0;
  for (size_t k = 0; k < before_board.size() && k <= kLabelBytes; k++) {
    const unsigned char c = static_cast<unsigned char>(before_board[k]);
    if (c == ' ' || c == '\t')
      return {};
    if (c == ':') {
      colon = k;
      colon_len = 1;
      break;
    }
    const unsigned char next = k + 1 < before_board.size() ? before_board[k + 1] : 0;
    // The full-width colon.
    if (!utf8 && c == 0x81 && next == 0x46) {
      colon = k;
      colon_len = 2;
      break;
    }
    if (utf8 && c == 0xEF && next == 0xBC && k + 2 < before_board.size() &&
        static_cast<unsigned char>(before_board[k + 2]) == 0x9A) {
      colon = k;
      colon_len = 3;
      break;
    }
    if (!utf8 && sjis_lead(c))
      k++;
  }
  size_t re = 0;
  if (colon == 0 || colon == std::string_view::npos || starts_with_re(before_board, re))
    return {};
  return trim_blanks(before_board.substr(colon + colon_len), utf8);
}

// The sender of an Internet mail from its body's first "From " line: "From addr (Name)", as the
// reader takes the address, or "From Name <addr>".
void internet_sender(std::string_view line, bool utf8, ArchiveFields& f) {
  std::string_view row = columns(line, 0, kRowCols, utf8);
  row.remove_prefix(std::min<size_t>(5, row.size()));
  // A NUL byte is a blank to the reader.
  size_t n = 0;
  bool seen = false;
  for (; n < row.size(); n++) {
    const bool blank = row[n] == ' ' || row[n] == 0;
    if (blank && seen)
      break;
    seen = seen || !blank;
  }
  const std::string_view addr = cut_field(row.substr(0, n));
  std::string_view rest = trim_blanks(line.substr(std::min(line.size(), 5 + addr.size())), utf8);
  if (plain_address(addr)) {
    f.address = addr;
    if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')')
      f.name = trim_blanks(rest.substr(1, rest.size() - 2), utf8);
    return;
  }
  std::string_view all = trim_blanks(line.substr(std::min<size_t>(5, line.size())), utf8);
  const size_t lt = all.rfind('<');
  if (all.ends_with('>') && lt != std::string_view::npos &&
      plain_address(all.substr(lt + 1, all.size() - lt - 2))) {
    f.address = all.substr(lt + 1, all.size() - lt - 2);
    std::string_view name = trim_blanks(all.substr(0, lt), utf8);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
      name = name.substr(1, name.size() - 2);
    f.name = name;
  }
}

// Where the first line of `s` ends (its LF), or npos: a header line is short, looked through
// eight bytes at a time in place of a call.
size_t line_length(std::string_view s) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  size_t k = 0;
  for (; k + 8 <= s.size() && k < 512; k += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + k, 8);
    const uint64_t lf = w ^ 0x0A0A0A0A0A0A0A0Aull;
    const uint64_t hit = (lf - ones) & ~lf & highs;
    if (hit)
      return k + static_cast<size_t>(__builtin_ctzll(hit) / 8);
  }
  return s.find('\n', k);
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

std::string_view without_line_end(std::string_view s) {
  if (s.ends_with('\n'))
    s.remove_suffix(1);
  if (s.ends_with('\r'))
    s.remove_suffix(1);
  return s;
}

bool all_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

uint64_t stamp_of(const HeaderDate& d) {
  return ((((static_cast<uint64_t>(d.year) * 100 + d.month) * 100 + d.day) * 100 + d.hour) * 100 +
          d.minute) *
             100 +
         d.second;
}

}  // namespace

// ---- ByteBuffer ------------------------------------------------------------------------------

void ByteBuffer::grow(size_t n) {
  size_t cap = std::max<size_t>(cap_ * 2, 64 * 1024);
  while (cap - size_ < n)
    cap *= 2;
  auto d = std::make_unique<char[]>(cap);
  if (size_ > 0)
    std::memcpy(d.get(), data_.get(), size_);
  data_ = std::move(d);
  cap_ = cap;
}

uint64_t fnv1a(std::string_view bytes, uint64_t h) {
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

ArchiveFields archive_fields(char kind, std::span<const std::string_view> lines, bool utf8) {
  ArchiveFields f;
  f.kind = kind;
  auto line = [&](size_t k) { return k < lines.size() ? lines[k] : std::string_view(); };
  if (kind == 'W') {
    const std::string_view l1 = line(0);
    f.mess_no = cut_field(trim_number(columns(l1, kNumberAt, kNumberCols, utf8)));
    const std::string_view s = columns(l1, kSenderAt, kSenderCols, utf8);
    f.id = cut_field(up_to_blank(s));
    f.handle = f.id.size() < s.size() ? s.substr(f.id.size() + 1) : std::string_view();
    const std::string_view b = columns(line(1), kBoardAt, kBoardCols, utf8);
    f.board = b.substr(0, b.find(':'));
    f.title = board_title(columns(line(1), 0, kBoardAt, utf8), utf8);
    return f;
  }
  f.id = cut_field(up_to_blank(columns(line(0), kMailIdAt, kMailIdCols, utf8)));
  f.inet = f.id.starts_with("Internet");
  f.title = trim_blanks(columns(line(2), kTitleAt, kTitleCols, utf8), utf8);
  if (f.inet) {
    for (size_t k = 3; k < lines.size(); k++) {
      if (lines[k].starts_with("From ")) {
        internet_sender(lines[k], utf8, f);
        break;
      }
    }
  }
  return f;
}

// ---- MailMaker -------------------------------------------------------------------------------

MailMaker::MailMaker(bool mbox) : mbox_(mbox), senders_(std::make_unique<Sender[]>(kSenders)) {
  forms();
}

MailMaker::~MailMaker() = default;

void MailMaker::start_log(int64_t mtime_seconds) {
  fallback_ = host_date_of(mtime_seconds);
  utf8_ = false;
}

void MailMaker::to_utf8(std::string_view text, std::string& out) {
  out.clear();
  char buf[3 * 256 + 8];
  bool ctrl = false;
  int64_t none = 0;  // counted where the body has them
  while (!text.empty()) {
    // Pieces that end on a character boundary: a CP932 lead byte is not left alone at the end.
    size_t n = std::min<size_t>(text.size(), 256);
    if (!utf8_ && n < text.size()) {
      size_t k = 0;
      while (k < n)
        k += sjis_lead(static_cast<uint8_t>(text[k])) ? 2 : 1;
      n = std::min(k, text.size());
    } else if (utf8_ && n < text.size()) {
      while (n > 1 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--;
    }
    const char* e = utf8_ ? utf8_line(text.data(), text.data() + n, buf, ctrl, none)
                          : cp932_line(text.data(), text.data() + n, buf, ctrl, none);
    out.append(buf, static_cast<size_t>(e - buf));
    text.remove_prefix(n);
  }
}

// A UTF-8 log's text in the form its CP932 twin would hold: what two logs of one message share.
std::string_view MailMaker::cp932_form(std::string_view text, std::string& buf) {
  if (!utf8_ || all_ascii(text))
    return text;
  buf.clear();
  Utf8ToCp932 c;
  c.add(text, buf);
  c.finish(buf);
  return buf;
}

// A title as a thread knows it: blanks trimmed, and the "Re:" before it counted, however they
// are written ("Re:", "RE: ", "Re：").
uint64_t MailMaker::title_key(std::string_view title) {
  int re = 0;
  size_t len = 0;
  while (starts_with_re(title, len)) {
    re++;
    title = trim_blanks(title.substr(len), utf8_);
  }
  if (title.empty())
    return 0;
  const char count[1] = {static_cast<char>(re)};
  return fnv1a(cp932_form(title, norm_), fnv1a(std::string_view(count, 1))) | 1;
}

void MailMaker::render(const Key& k, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kAt = "@ktbbs.invalid>";
  char id[1 + 14 + 2 + 16 + kAt.size()];
  char* o = id;
  *o++ = '<';
  if (k.stamp == 0) {
    std::memcpy(o, "undated", 7);
    o += 7;
  } else {
    uint64_t s = k.stamp;
    for (int i = 13; i >= 0; i--, s /= 10)
      o[i] = static_cast<char>('0' + s % 10);
    o += 14;
  }
  *o++ = '.';
  *o++ = k.kind == 'W' ? 'b' : 'm';
  for (int i = 60; i >= 0; i -= 4)
    *o++ = kHex[k.hash >> i & 15];
  std::memcpy(o, kAt.data(), kAt.size());
  o += kAt.size();
  out.append(id, static_cast<size_t>(o - id));
}

// The body as UTF-8 lines, each ended by LF; with `quote`, as mboxrd quotes them. `longest`
// gets the length of the longest line written, SIZE_MAX when a line holds a NUL or a lone CR.
void MailMaker::body_text(std::string_view message, ByteBuffer& out, bool quote, size_t& longest) {
  const char* p = message.data();
  const char* const end = p + message.size();
  int64_t marks = 0, controls = 0;
  longest = 0;
  // Most messages of a UTF-8 log are well formed: checked at once, then copied line by line.
  const bool valid = utf8_ && utf8_valid(message);
  while (p < end) {
    char* o = out.room(3 * static_cast<size_t>(end - p) + 16);
    char* const start = o;
    if (quote && (*p == '>' || *p == 'F') &&
        mboxrd_quote(std::string_view(p, static_cast<size_t>(end - p))))
      *o++ = '>';
    p = valid   ? valid_utf8_body_line(p, end, o, controls)
        : utf8_ ? utf8_body_line(p, end, o, controls, marks)
                : cp932_body_line(p, end, o, controls, marks);
    const size_t len = static_cast<size_t>(o - start);
    longest = std::max(longest, len);
    *o++ = '\n';
    out.commit(o);
  }
  (utf8_ ? counts_.bad : counts_.unconverted) += marks;
  counts_.controls += controls;
}

bool MailMaker::body_8bit(std::string_view message, ByteBuffer& out) {
  const size_t at = out.size();
  const int64_t bad = counts_.bad, unconverted = counts_.unconverted, controls = counts_.controls;
  size_t longest = 0;
  body_text(message, out, mbox_, longest);
  if (longest <= kLongestLine)
    return true;
  out.resize_down(at);
  counts_.bad = bad;
  counts_.unconverted = unconverted;
  counts_.controls = controls;
  return false;
}

void MailMaker::body_quoted_printable(std::string_view message, ByteBuffer& out) {
  plain_.clear();
  size_t longest = 0;
  body_text(message, plain_, false, longest);
  QuotedPrintable qp;
  std::string_view text = plain_.view();
  qp_.clear();
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    qp.add(text.substr(0, nl), qp_);
    qp.end_line(qp_);
    text.remove_prefix(nl + 1);
    if (qp_.size() >= (1 << 16)) {
      out.append(qp_);
      qp_.clear();
    }
  }
  out.append(qp_);
}

void MailMaker::make(char kind, std::string_view message, ByteBuffer& out) {
  // The host's escape sequences (its colours, a clear, a title) are no text of the mail: each
  // line is read as the screen reads it, and only what shows goes on.
  if (std::memchr(message.data(), 0x1B, message.size())) {
    without_sequences_.clear();
    for (std::string_view rest = message; !rest.empty();) {
      const size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      SgrState st;
      shown_.clear();
      shown_text(line, st, shown_);
      without_sequences_ += shown_.text;
      if (nl == std::string_view::npos)
        break;
      without_sequences_ += '\n';
      rest.remove_prefix(nl + 1);
    }
    message = without_sequences_;
  }
  // The header lines, and for an Internet mail its body up to the first "From " line.
  const size_t heads = header_line_count(kind);
  lines_.clear();
  for (std::string_view rest = message; !rest.empty();) {
    const size_t nl = line_length(rest);
    const std::string_view line = without_line_end(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    lines_.push_back(line);
    if (lines_.size() == heads &&
        (kind != 'M' ||
         !up_to_blank(columns(lines_[0], kMailIdAt, kMailIdCols, utf8_)).starts_with("Internet")))
      break;
    if (lines_.size() > heads && line.starts_with("From "))
      break;
  }
  const ArchiveFields f = archive_fields(kind, lines_, utf8_);

  HeaderDate date;
  const bool dated =
      read_header_date(std::span(lines_).first(std::min(heads, lines_.size())), date);
  if (dated) {
    fallback_ = date;
  } else {
    date = fallback_;
    counts_.undated++;
  }

  // The Message-ID: what the host says of the message, in CP932's form.
  Key key;
  key.kind = kind;
  key.stamp = dated ? stamp_of(date) : 0;
  {
    uint64_t h = fnv1a(kind == 'W' ? "W" : "M");
    auto field = [&](std::string_view s) {
      h = fnv1a(cp932_form(s, form_), h);
      h = fnv1a(std::string_view("\0", 1), h);
    };
    if (!dated) {
      field(message);
    } else if (kind == 'W') {
      field(f.board);
      field(f.mess_no);
      field(f.id);
    } else {
      field(f.id);
      field(f.address);
      field(f.title);
    }
    key.hash = h;
  }
  id_text_.clear();
  render(key, id_text_);

  // The thread: the nearest earlier message whose title this one's is with a "Re:" less.
  refs_.clear();
  refs_text_.clear();
  Thread self;
  const uint64_t own = f.title.empty() ? 0 : title_key(f.title);
  if (own != 0) {
    std::string_view t = f.title;
    size_t len = 0;
    const Thread* parent = nullptr;
    while (!parent && starts_with_re(t, len)) {
      t = trim_blanks(t.substr(len), utf8_);
      const uint64_t k = title_key(t);
      auto it = k != 0 ? threads_.find(k) : threads_.end();
      if (it != threads_.end())
        parent = &it->second;
    }
    if (parent) {
      const size_t keep = std::min<size_t>(parent->n, 3);
      for (size_t i = parent->n - keep; i < parent->n; i++)
        self.keys[self.n++] = parent->keys[i];
      // All rendered first: the views into the text stay where they are.
      size_t ends[4];
      for (size_t i = 0; i < parent->n; i++) {
        render(parent->keys[i], refs_text_);
        ends[i] = refs_text_.size();
      }
      for (size_t i = 0, from = 0; i < parent->n; from = ends[i++])
        refs_.push_back(std::string_view(refs_text_).substr(from, ends[i] - from));
    }
    self.keys[self.n++] = key;
  }

  // The sender, as written for the same sender before.
  const bool internet = f.inet && !f.address.empty();
  const std::string_view raw_address = internet ? f.address : f.id;
  const std::string_view raw_name = internet ? f.name : kind == 'W' ? f.handle : std::string_view();
  sender_key_.assign(1, internet ? 'I' : 'H');
  sender_key_ += raw_address;
  sender_key_ += '\0';
  sender_key_ += raw_name;
  Sender& sender = senders_[fnv1a(sender_key_) % kSenders];
  if (sender.key != sender_key_ || sender.utf8 != utf8_) {
    sender.key = sender_key_;
    sender.utf8 = utf8_;
    sender.address.clear();
    if (internet)
      sender.address = raw_address;
    else
      append_address(sender.address, raw_address);
    to_utf8(raw_name, name_);
    sender.from.clear();
    append_from_field(sender.from, sender.address, name_);
  }
  if (kind == 'W') {
    subject_ = "[board ";
    std::string board;
    to_utf8(f.board, board);
    subject_ += board;
    subject_ += "] #";
    const bool digits = !f.mess_no.empty() && f.mess_no.size() < 4 && all_digits(f.mess_no);
    if (digits)
      subject_.append(4 - f.mess_no.size(), '0');
    subject_ += f.mess_no;
  } else {
    to_utf8(f.title, subject_);
  }

  const uint64_t stamp = stamp_of(date);
  if (stamp != dates_of_) {
    dates_of_ = stamp;
    date_text_.clear();
    append_mail_date(date_text_, date);
    from_date_text_.clear();
    append_from_line_date(from_date_text_, date);
  }
  MailHead h;
  h.address = sender.address;
  h.from_field = sender.from;
  h.date = date;
  h.date_text = date_text_;
  h.from_line_date_text = from_date_text_;
  h.subject = subject_;
  h.message_id = id_text_;
  h.replying = refs_;

  const size_t at = out.size();
  head_.clear();
  append_head(head_, h, mbox_);
  out.append(head_);
  if (!body_8bit(message, out)) {
    out.resize_down(at);
    head_.clear();
    h.quoted_printable = true;
    append_head(head_, h, mbox_);
    out.append(head_);
    body_quoted_printable(message, out);
    counts_.quoted_printable++;
  }
  if (mbox_)
    out.append("\n");  // the empty line before the next "From " line

  if (own != 0)
    threads_[own] = self;
}

}  // namespace pamu
