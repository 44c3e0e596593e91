#include "platform/charset.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "messages.h"
#include "platform/cp932_utf8.h"
#include "platform/sjis.h"

namespace pamu {

namespace {

bool g_charset_known = false;
UserCharset g_charset = UserCharset::Utf8;

// Lower case without "-", "_" and ".", so that "eucJP", "EUC-JP" and "euc_jp" compare equal.
std::string squash(const char* s) {
  // A null name gives an empty string, which matches none of the names searched for.
  std::string out;
  for (; s && *s; s++) {
    if (*s == '-' || *s == '_' || *s == '.')
      continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
  }
  return out;
}

// The character set a codeset or locale name stands for; Utf8 when it names none of ours.
bool charset_of_name(const char* name, UserCharset* cs) {
  std::string n = squash(name);
  // Searched as a substring, so a whole locale name works as well as a codeset: "ja_JP.eucJP"
  // becomes "jajpeucjp", which holds "eucjp".
  if (n.find("eucjp") != std::string::npos || n.find("ujis") != std::string::npos) {
    *cs = UserCharset::EucJp;
    return true;
  }
  for (const char* s : {"sjis", "shiftjis", "cp932", "windows31j", "mskanji", "ibm943"}) {
    if (n.find(s) != std::string::npos) {
      *cs = UserCharset::Cp932;
      return true;
    }
  }
  // *cs is left as the caller set it, so the caller brings the default.
  return false;
}

// nl_langinfo reports the locale in force, so the program's setlocale call has to come before the
// first request for the character set.
UserCharset detect_charset() {
  UserCharset cs = UserCharset::Utf8;
  if (charset_of_name(nl_langinfo(CODESET), &cs))
    return cs;
  // A locale that names a Japanese set but is not installed leaves the C locale in force;
  // the terminal still speaks what the name says.
  const char* cur = std::setlocale(LC_CTYPE, nullptr);
  if (cur && (std::strcmp(cur, "C") == 0 || std::strcmp(cur, "POSIX") == 0)) {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v) {
        if (charset_of_name(v, &cs))
          return cs;
        // The first variable that is not empty decides, in the locale's own order of precedence: a
        // LANG naming EUC-JP counts for nothing when LC_ALL holds another name.
        break;
      }
    }
  }
  return UserCharset::Utf8;
}

const char* iconv_name(UserCharset cs) {
  switch (cs) {
    case UserCharset::Utf8:
      return "UTF-8";
    case UserCharset::EucJp: {
      // The MS variant carries the NEC and IBM extensions; plain EUC-JP where it is missing.
      static const char* name = [] {
        // Opening a converter is the test for whether iconv knows the name; the static keeps the
        // answer, so it is made once.
        iconv_t cd = iconv_open("EUC-JP-MS", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1))
          return "EUC-JP";
        iconv_close(cd);
        return "EUC-JP-MS";
      }();
      return name;
    }
    case UserCharset::Cp932:
      return "CP932";
  }
  return "UTF-8";
}

// Converts one whole character; false when the target has no form for it.
bool convert_one(iconv_t cd, const char* in, size_t n, char* out, size_t cap, size_t* len) {
  // Back to the initial state first, since the same descriptor serves many characters and the one
  // before may have failed.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t il = n, ol = cap;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0)
    return false;
  // Flush any shift state (none of our sets has one, but be exact).
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1))
    return false;
  *len = static_cast<size_t>(op - out);
  return true;
}

struct CharTable {
  std::array<UserChar, 256> single{};
  std::array<std::array<UserChar, 256>, kSjisLeads> pair{};
};

// The entry is emptied first and its len set last, so each early return leaves len 0, which
// readers take as "no such character".
void fill(UserChar& e, iconv_t to_u32, iconv_t to_user, UserCharset cs, const char* in, size_t n) {
  e = UserChar{};
  char u32[16];
  size_t len = 0;
  if (!convert_one(to_u32, in, n, u32, sizeof u32, &len) || len != 4)
    return;
  const auto* u = reinterpret_cast<const unsigned char*>(u32);
  // UTF-32LE fixes the byte order whatever the machine's: the pair 82 A0 arrives as 42 30 00 00
  // and gives 0x3042.
  char32_t code = static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
  // The bytes stay as they came; the conversion to Unicode above has already settled that the
  // character exists.
  if (cs == UserCharset::Cp932) {
    std::memcpy(e.bytes, in, n);
    len = n;
  } else if (!convert_one(to_user, in, n, e.bytes, sizeof e.bytes, &len)) {
    return;
  }
  e.len = static_cast<uint8_t>(len);
  e.code = code;
}

std::unique_ptr<CharTable> build_table(UserCharset cs) {
  auto t = std::make_unique<CharTable>();
  iconv_t to_u32 = iconv_open("UTF-32LE", "CP932");
  iconv_t to_user = iconv_open(iconv_name(cs), "CP932");
  if (to_u32 == reinterpret_cast<iconv_t>(-1) || to_user == reinterpret_cast<iconv_t>(-1)) {
    // Without the converter only ASCII can be shown as it is.
    for (int b = 0; b < 0x80; b++) {
      t->single[b].bytes[0] = static_cast<char>(b);
      t->single[b].len = 1;
      t->single[b].code = static_cast<char32_t>(b);
    }
  } else {
    for_each_sjis_form(
        *t, 0, [&](UserChar& e, const char* in, size_t n) { fill(e, to_u32, to_user, cs, in, n); });
  }
  if (to_u32 != reinterpret_cast<iconv_t>(-1))
    iconv_close(to_u32);
  if (to_user != reinterpret_cast<iconv_t>(-1))
    iconv_close(to_user);
  return t;
}

const CharTable& table() {
  // One slot for each UserCharset value, indexed by the enum. A change of set picks another slot
  // and frees nothing, so references handed out earlier stay good.
  static std::unique_ptr<CharTable> tables[3];
  auto& t = tables[static_cast<int>(user_charset())];
  if (!t)
    t = build_table(user_charset());
  return *t;
}

std::string_view geta_mark() {
  switch (user_charset()) {
    case UserCharset::Utf8:
      return "\xE3\x80\x93";
    case UserCharset::EucJp:
      return "\xA2\xAE";
    case UserCharset::Cp932:
      return msg::GETA;
  }
  return "?";
}

// Bytes of the user's text that make up one character starting at p[0] (at least 1).
size_t char_length(UserCharset cs, const unsigned char* p, size_t n) {
  // Needs n of at least 1, as p[0] is read unasked.
  size_t len = lead_length(cs, p[0]);
  switch (cs) {
    case UserCharset::Utf8:
      // A sequence cut short is dropped only as far as it is well formed.
      for (size_t i = 1; i < len; i++) {
        // With E3 81 41 the lead announces three bytes but 41 is no continuation, so 2 is returned
        // and the "A" survives.
        if (i >= n || (p[i] & 0xC0) != 0x80)
          return i;
      }
      return len;
    case UserCharset::EucJp:
      break;
    case UserCharset::Cp932:
      if (len == 2 && !(n > 1 && sjis_trail(p[1])))
        len = 1;
      break;
  }
  return len < n ? len : n;
}

std::string from_cp932(std::string_view text, bool* lost) {
  // Already CP932: keep what the table knows, drop the rest.
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (sjis_lead(p[i])) {
      if (i + 1 < n && sjis_trail(p[i + 1]) && user_char(p[i], p[i + 1]).len) {
        out.append(text.substr(i, 2));
      } else if (lost) {
        *lost = true;
      }
      // An unknown pair goes as a whole; a lead byte without a proper second byte goes alone, and
      // the byte after it is read for itself.
      i += (i + 1 < n && sjis_trail(p[i + 1])) ? 2 : 1;
      continue;
    }
    if (user_char(p[i]).len) {
      out += text[i];
    } else if (lost) {
      *lost = true;
    }
    i++;
  }
  return out;
}

}  // namespace

size_t lead_length(UserCharset cs, unsigned char lead) {
  switch (cs) {
    case UserCharset::Utf8:
      // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so they
      // count as single bytes.
      if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
      if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
      if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
      return 1;
    case UserCharset::EucJp:
      if (lead == 0x8F)
        return 3;
      if (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE))
        return 2;
      return 1;
    case UserCharset::Cp932:
      return sjis_lead(lead) ? 2 : 1;
  }
  return 1;
}

UserCharset user_charset() {
  if (!g_charset_known) {
    g_charset = detect_charset();
    g_charset_known = true;
  }
  return g_charset;
}

void set_user_charset(UserCharset cs) {
  g_charset = cs;
  // Marking the set as known keeps a later user_charset() from detecting over this choice.
  g_charset_known = true;
}

const UserChar& user_char(uint8_t lead, int trail) {
  static const UserChar none{};
  // A negative trail has to be sorted out before the cast below, which would turn -1 into 0xFF.
  // Otherwise trail must be a byte value, since it indexes the row.
  const CharTable& t = table();
  if (trail < 0)
    return sjis_lead(lead) ? none : t.single[lead];
  if (!sjis_lead(lead) || !sjis_trail(static_cast<uint8_t>(trail)))
    return none;
  return t.pair[sjis_lead_index(lead)][trail];
}

// The bulk form of to_user below, for whole files (E's copy): runs of ASCII are copied sixteen
// bytes at a time where the user's set has ASCII as it is, and each character is written from
// its table entry with one fixed-size copy.
char* to_user(std::string_view cp932, char* o) {
  const CharTable& t = table();
  static const bool ascii_same = [&] {
    for (int b = 0; b < 0x80; b++)
      if (t.single[b].len != 1 || t.single[b].bytes[0] != static_cast<char>(b))
        return false;
    return true;
  }();
  const std::string_view geta = geta_mark();
  const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
  const size_t n = cp932.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80 && ascii_same) {
#if defined(__SSE2__)
      for (; i + 16 <= n; i += 16, o += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));
        if (high != 0) {
          const unsigned k = static_cast<unsigned>(__builtin_ctz(high));
          i += k;
          o += k;
          break;
        }
      }
#endif
      while (i < n && p[i] < 0x80)
        *o++ = static_cast<char>(p[i++]);
      continue;
    }
    // Characters outside ASCII, one after another.
    do {
      const UserChar* c;
      if (sjis_lead(p[i])) {
        if (i + 1 < n && sjis_trail(p[i + 1])) {
          c = &t.pair[sjis_lead_index(p[i])][p[i + 1]];
          i += 2;
          if (c->len == 0) {
            std::memcpy(o, geta.data(), geta.size());
            o += geta.size();
            continue;
          }
        } else {
          *o++ = '?';  // a lone lead byte
          i++;
          continue;
        }
      } else {
        c = &t.single[p[i++]];
        if (c->len == 0) {
          *o++ = '?';
          continue;
        }
      }
      std::memcpy(o, c->bytes, 4);
      o += c->len;
    } while (i < n && (p[i] >= 0x80 || !ascii_same));
  }
  return o;
}

std::string to_user(std::string_view cp932) {
  std::string out;
  // A pair often becomes three UTF-8 bytes, hence half as much again; this is only a guess at the
  // size, and the string can still grow.
  out.reserve(cp932.size() + cp932.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
  size_t n = cp932.size();
  for (size_t i = 0; i < n;) {
    if (sjis_lead(p[i])) {
      if (i + 1 < n && sjis_trail(p[i + 1])) {
        const UserChar& c = user_char(p[i], p[i + 1]);
        if (c.len) {
          out.append(c.bytes, c.len);
        } else {
          out += geta_mark();
        }
        i += 2;
      } else {
        out += '?';  // a lone lead byte
        // Only the lead is used up, so a line end right after it is kept.
        i++;
      }
      continue;
    }
    const UserChar& c = user_char(p[i]);
    if (c.len) {
      out.append(c.bytes, c.len);
    } else {
      out += '?';
    }
    i++;
  }
  return out;
}

bool is_cp932_text(std::string_view text) {
  Cp932Validator v;
  return v.add(text) && v.finish();
}

std::string from_user(std::string_view text, bool* lost) {
  // `lost` is only ever set to true, so the caller clears it beforehand.
  return to_cp932(text, user_charset(), lost, 0);
}

std::string to_cp932(std::string_view text, UserCharset cs, bool* lost, char replacement) {
  if (cs == UserCharset::Cp932)
    return from_cp932(text, lost);
  std::string out;
  iconv_t cd = iconv_open("CP932", iconv_name(cs));
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: ASCII passes, everything else is lost.
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
      } else if (lost) {
        *lost = true;
      }
    }
    return out;
  }
  // The extra bytes keep the size above zero, without which the doubling below could not grow it.
  out.resize(text.size() + 16);
  char* ip = const_cast<char*>(text.data());
  size_t il = text.size();
  char* op = out.data();
  size_t ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1))
      break;
    if (errno == E2BIG) {
      // resize may move the buffer, so the write position is kept as an offset and op rebuilt from
      // it.
      size_t used = static_cast<size_t>(op - out.data());
      out.resize(out.size() * 2);
      op = out.data() + used;
      ol = out.size() - used;
      continue;
    }
    // No CP932 form, malformed or cut short: drop that one character and go on.
    size_t skip = char_length(cs, reinterpret_cast<const unsigned char*>(ip), il);
    // iconv stopped with ip at the start of the offending character, and what came before it is
    // already in out.
    ip += skip;
    il -= skip;
    if (lost)
      *lost = true;
    if (replacement) {
      size_t used = static_cast<size_t>(op - out.data());
      if (ol == 0) {
        out.resize(out.size() * 2);
        op = out.data() + used;
        ol = out.size() - used;
      }
      *op++ = replacement;
      ol--;
    }
    // Clears whatever state the error left before the next stretch is converted.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Cuts off the unused room behind the last byte written.
  out.resize(static_cast<size_t>(op - out.data()));
  iconv_close(cd);
  return out;
}

}  // namespace pamu
