#include "platform/cp932_utf8.h"

#include <iconv.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <memory>

#include "messages.h"
#include "platform/sjis.h"

namespace pamu {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

struct Tables {
  int32_t single[256];
  int32_t pair[kSjisLeads][256];
  // CP932 form of each code point of the BMP: 0 none, below 0x100 one byte, else a pair.
  uint16_t rev[0x10000];
  // The same for a code point of three UTF-8 bytes whose form is a pair, its bytes in the order
  // they are written; kNoPair for every other (a form of one byte, none).
  uint16_t pair_of[0x10000];
};
constexpr uint16_t kNoPair = 0xFFFF;  // FF never leads a pair

// One character through the converter; false when the target has no form for it.
bool convert(iconv_t cd, const char* in, size_t n, unsigned char* out, size_t cap, size_t* len) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = reinterpret_cast<char*>(out);
  size_t il = n, ol = cap;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0)
    return false;
  *len = cap - ol;
  return true;
}

int32_t code_of(iconv_t to_u32, const char* in, size_t n) {
  unsigned char u[8];
  size_t len = 0;
  if (!convert(to_u32, in, n, u, sizeof u, &len) || len != 4)
    return -1;
  return static_cast<int32_t>(u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24);
}

std::unique_ptr<Tables> build() {
  auto t = std::make_unique<Tables>();
  for (int32_t& c : t->single)
    c = -1;
  for (auto& row : t->pair)
    for (int32_t& c : row)
      c = -1;
  for (int b = 0; b < 0x80; b++)
    t->single[b] = b;
  iconv_t to_u32 = iconv_open("UTF-32LE", "CP932");
  iconv_t from_u32 = iconv_open("CP932", "UTF-32LE");
  if (to_u32 != reinterpret_cast<iconv_t>(-1)) {
    for_each_sjis_form(*t, 0x80,
                       [&](int32_t& c, const char* in, size_t n) { c = code_of(to_u32, in, n); });
    iconv_close(to_u32);
  }
  // Every code point asked of the converter, so that its one-way forms count too (U+301C WAVE
  // DASH and the other characters of the JIS tables, which the captures of some terminal
  // programs hold in place of CP932's own).
  std::memset(t->rev, 0, sizeof t->rev);
  for (uint32_t c = 0; c < 0x80; c++)
    t->rev[c] = static_cast<uint16_t>(c);
  if (from_u32 != reinterpret_cast<iconv_t>(-1)) {
    for (uint32_t c = 0x80; c < 0x10000; c++) {
      if (c >= 0xD800 && c <= 0xDFFF)
        continue;
      const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8), 0, 0};
      unsigned char out[8];
      size_t len = 0;
      if (!convert(from_u32, in, 4, out, sizeof out, &len))
        continue;
      if (len == 1 && out[0] != 0)
        t->rev[c] = out[0];
      else if (len == 2 && sjis_lead(out[0]))
        t->rev[c] = static_cast<uint16_t>(out[0] << 8 | out[1]);
    }
    iconv_close(from_u32);
  }
  for (uint32_t c = 0; c < 0x10000; c++) {
    const uint16_t v = t->rev[c];
    const unsigned char bytes[2] = {static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v & 0xFF)};
    t->pair_of[c] = kNoPair;
    if (c >= 0x800 && v > 0xFF)
      std::memcpy(&t->pair_of[c], bytes, 2);
  }
  return t;
}

const Tables& tables() {
  static const std::unique_ptr<Tables> t = build();
  return *t;
}

void put_utf8(uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The bytes of an ASCII run that starts at p, a word at a time.
size_t ascii_run(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull)
      break;
    i += 8;
  }
  while (i < n && p[i] < 0x80)
    i++;
  return i;
}

// One UTF-8 character at p, by the table of well-formed byte sequences of the Unicode
// standard. Bad: `len` is the longest start of a sequence that was well formed (at least 1),
// replaced as one. Short: the bytes end inside a character that is well formed so far.
struct Decoded {
  enum Kind { Ok, Bad, Short } kind;
  size_t len;
  uint32_t code;
};

Decoded decode(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80)
    return {Decoded::Ok, 1, c};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  uint32_t code;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    code = c & 0x0F;
    if (c == 0xE0)
      lo = 0xA0;
    if (c == 0xED)
      hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    code = c & 0x07;
    if (c == 0xF0)
      lo = 0x90;
    if (c == 0xF4)
      hi = 0x8F;
  } else {
    return {Decoded::Bad, 1, 0};
  }
  for (size_t i = 1; i < need; i++) {
    if (i >= n)
      return {Decoded::Short, i, 0};
    const unsigned char b = p[i];
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
      return {Decoded::Bad, i, 0};
    code = code << 6 | (b & 0x3F);
  }
  return {Decoded::Ok, need, code};
}

// A character that an earlier piece began (its bytes waiting in `pending`), finished with the
// bytes at p: each sequence the waiting bytes start is given to `take`, which may stop the
// reading by returning false. What was waiting is used up (a bad start takes only its own
// bytes, never the piece's). False when the piece ended inside the character (its bytes wait
// too) or `take` stopped; else p and n stand where the rest of the piece begins.
template <class Take>
bool finish_pending(unsigned char* pending,
                    size_t& npending,
                    const unsigned char*& p,
                    size_t& n,
                    Take&& take) {
  while (npending > 0 && n > 0) {
    unsigned char buf[4];
    std::memcpy(buf, pending, npending);
    const size_t more = std::min<size_t>(n, 4 - npending);
    std::memcpy(buf + npending, p, more);
    const Decoded d = decode(buf, npending + more);
    if (d.kind == Decoded::Short) {
      std::memcpy(pending + npending, p, more);
      npending += more;
      return false;
    }
    if (!take(d))
      return false;
    const size_t from_piece = d.len > npending ? d.len - npending : 0;
    const size_t used = std::min(d.len, npending);
    std::memmove(pending, pending + used, npending - used);
    npending -= used;
    p += from_piece;
    n -= from_piece;
  }
  return true;
}

// Writes a CP932 form from the reverse table at `o` (the mark for 0, none); returns its end.
inline char* put_form(uint16_t v, char* o) {
  if (v == 0) {
    std::memcpy(o, msg::GETA, 2);
    return o + 2;
  }
  if (v >= 0x100)
    *o++ = static_cast<char>(v >> 8);
  *o++ = static_cast<char>(v & 0xFF);
  return o;
}

// Whether p[0, n) is well formed; with `wide`, its characters of three or four bytes are
// counted there.
bool valid_bytes(const unsigned char* p, size_t n, int64_t* wide = nullptr) {
  int64_t w = 0;
  for (size_t i = 0; i < n;) {
    i += ascii_run(p + i, n - i);
    if (i >= n)
      break;
    const Decoded d = decode(p + i, n - i);
    if (d.kind != Decoded::Ok)
      return false;
    w += d.len >= 3;
    i += d.len;
  }
  if (wide)
    *wide = w;
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The check of Keiser and Lemire ("Validating UTF-8 in less than one instruction per byte"):
// each byte's high nibble, the previous byte's two nibbles and the bytes two and three back
// classify every pair of neighbours in a few table look-ups, 32 bytes at a time.
constexpr uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                  kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6,
                  kOverlong4 = 1 << 6, kTwoConts = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;

// By the high nibble of the first byte of a pair.
alignas(16) constexpr uint8_t kByte1High[16] = {kTooLong,
                                                kTooLong,
                                                kTooLong,
                                                kTooLong,
                                                kTooLong,
                                                kTooLong,
                                                kTooLong,
                                                kTooLong,
                                                kTwoConts,
                                                kTwoConts,
                                                kTwoConts,
                                                kTwoConts,
                                                kTooShort | kOverlong2,
                                                kTooShort,
                                                kTooShort | kOverlong3 | kSurrogate,
                                                kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the low nibble of the first byte.
alignas(16) constexpr uint8_t kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                               kCarry | kOverlong2,
                                               kCarry,
                                               kCarry,
                                               kCarry | kTooLarge,
                                               kLarge,
                                               kLarge,
                                               kLarge,
                                               kLarge,
                                               kLarge,
                                               kLarge,
                                               kLarge,
                                               kLarge,
                                               kLarge | kSurrogate,
                                               kLarge,
                                               kLarge};
// By the high nibble of the second byte.
alignas(16) constexpr uint8_t kByte2High[16] = {kTooShort,
                                                kTooShort,
                                                kTooShort,
                                                kTooShort,
                                                kTooShort,
                                                kTooShort,
                                                kTooShort,
                                                kTooShort,
                                                kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                                                kCont | kOverlong3 | kTooLarge,
                                                kCont | kSurrogate | kTooLarge,
                                                kCont | kSurrogate | kTooLarge,
                                                kTooShort,
                                                kTooShort,
                                                kTooShort,
                                                kTooShort};
// The most each byte of a block may be at its end: the last three must not begin a longer
// character.
alignas(32) constexpr uint8_t kMaxEnd[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

struct Avx2Check {
  __m256i prev, error, incomplete;
};

__attribute__((target("avx2"))) inline __m256i look_up(const uint8_t* table, __m256i index) {
  const __m256i t =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
  return _mm256_shuffle_epi8(t, index);
}

__attribute__((target("avx2"))) inline void check_block(Avx2Check& c, __m256i in) {
  if (_mm256_movemask_epi8(in) == 0) {
    c.error = _mm256_or_si256(c.error, c.incomplete);
  } else {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i shifted = _mm256_permute2x128_si256(c.prev, in, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(in, shifted, 15);
    const __m256i prev2 = _mm256_alignr_epi8(in, shifted, 14);
    const __m256i prev3 = _mm256_alignr_epi8(in, shifted, 13);
    const __m256i b1h = look_up(kByte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i b1l = look_up(kByte1Low, _mm256_and_si256(prev1, nibble));
    const __m256i b2h = look_up(kByte2High, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
    // A byte two after a lead of three or four bytes, or three after one of four, must be a
    // continuation: exactly where the pair look-up says "two continuations".
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(0x60));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(0x70));
    const __m256i must23 =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    c.error = _mm256_or_si256(c.error, _mm256_xor_si256(must23, special));
    c.incomplete =
        _mm256_subs_epu8(in, _mm256_load_si256(reinterpret_cast<const __m256i*>(kMaxEnd)));
  }
  c.prev = in;
}

// The bytes of a block from E0 on: in well-formed text, the leads of characters of three or four
// bytes.
__attribute__((target("avx2,popcnt"))) inline int wide_leads(__m256i in) {
  const __m256i e0 = _mm256_set1_epi8(static_cast<char>(0xE0));
  const __m256i lead = _mm256_cmpeq_epi8(_mm256_and_si256(in, e0), e0);
  return __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(lead)));
}

template <bool Count>
__attribute__((target("avx2,popcnt"))) bool valid_avx2(const unsigned char* p,
                                                       size_t n,
                                                       int64_t* wide) {
  Avx2Check c{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  int64_t w = 0;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    check_block(c, in);
    if constexpr (Count)
      w += wide_leads(in);
  }
  if (i < n) {
    // The rest, followed by zeros: ASCII, so a character cut short at the end shows.
    alignas(32) unsigned char last[32] = {};
    std::memcpy(last, p + i, n - i);
    const __m256i in = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    check_block(c, in);
    if constexpr (Count)
      w += wide_leads(in);
  }
  const __m256i error = _mm256_or_si256(c.error, c.incomplete);
  if constexpr (Count)
    *wide = w;
  return _mm256_testz_si256(error, error) != 0;
}

bool g_allow_wide = true;

bool wide_available() {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return avx2;
}
#endif

bool valid_text(const unsigned char* p, size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (g_allow_wide && wide_available())
    return valid_avx2<false>(p, n, nullptr);
#endif
  return valid_bytes(p, n);
}

// The same, counting the characters of three or four bytes of a text that is well formed.
bool valid_text_counted(const unsigned char* p, size_t n, int64_t* wide) {
#if defined(__x86_64__) || defined(__i386__)
  if (g_allow_wide && wide_available())
    return valid_avx2<true>(p, n, wide);
#endif
  return valid_bytes(p, n, wide);
}

// The tally looks at a text this much at a time; a stretch with an ill-formed sequence in it is
// looked at again in the smaller stretches, and a small one with it byte by byte. A stray byte
// here and there in a large log then costs little.
constexpr size_t kTallyStretch = 16 * 1024, kTallyFine = 256;

// The length of p[0, n) without a character cut short at its end (at most three bytes of it).
size_t whole_part(const unsigned char* p, size_t n) {
  for (size_t k = 1; k <= 3 && k <= n; k++) {
    const unsigned char c = p[n - k];
    if (c < 0x80)
      return n;
    if (c >= 0xC0) {
      const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      return len > k ? n - k : n;
    }
  }
  return n;
}

}  // namespace

int32_t cp932_code(uint8_t lead, int trail) {
  const Tables& t = tables();
  if (trail < 0)
    return sjis_lead(lead) ? -1 : t.single[lead];
  if (!sjis_lead(lead) || !sjis_trail(static_cast<uint8_t>(trail)))
    return -1;
  return t.pair[sjis_lead_index(lead)][trail];
}

std::string cp932_to_utf8(std::string_view cp932, int64_t* replaced) {
  const Tables& t = tables();
  std::string out;
  out.reserve(cp932.size() + cp932.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
  const size_t n = cp932.size();
  int64_t bad = 0;
  for (size_t i = 0; i < n;) {
    const size_t run = ascii_run(p + i, n - i);
    out.append(cp932.data() + i, run);
    i += run;
    if (i >= n)
      break;
    int32_t code;
    if (sjis_lead(p[i])) {
      if (i + 1 < n && sjis_trail(p[i + 1])) {
        code = t.pair[sjis_lead_index(p[i])][p[i + 1]];
        i += 2;
      } else {
        code = -1;  // a lead byte alone: the next byte is read for itself
        i++;
      }
    } else {
      code = t.single[p[i]];
      i++;
    }
    if (code < 0) {
      out += kReplacement;
      bad++;
    } else {
      put_utf8(static_cast<uint32_t>(code), out);
    }
  }
  if (replaced)
    *replaced += bad;
  return out;
}

void Utf8ToCp932::add(std::string_view piece, std::string& out) {
  const size_t base = out.size();
  out.resize(base + room_for(piece.size()));
  char* const end = add(piece, out.data() + base);
  out.resize(static_cast<size_t>(end - out.data()));
}

char* Utf8ToCp932::add(std::string_view piece, char* o) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  size_t n = piece.size();
  // A character begun in the last piece is finished first.
  const bool more = finish_pending(pending_, npending_, p, n, [&](const Decoded& d) {
    const uint16_t v = d.kind == Decoded::Ok && d.code < 0x10000 ? tables().rev[d.code] : 0;
    o = put_form(v, o);
    replaced_ += v == 0;
    bad_ += d.kind != Decoded::Ok;
    return true;
  });
  return more ? convert(p, n, o) : o;
}

// The conversion proper, which checks each sequence as it converts it. Most of a Japanese text
// is runs of ASCII, copied sixteen bytes at a time, and runs of characters of three bytes that
// CP932 has as pairs, each looked up in a few instructions; anything else (two or four bytes,
// the leads E0 and ED, whose second byte has a narrower range, a form of one byte, a character
// CP932 lacks, an ill-formed sequence, a character cut at the end) takes the byte-by-byte way,
// one character at a time.
char* Utf8ToCp932::convert(const unsigned char* p, size_t n, char* o) {
  const Tables& t = tables();
  const uint16_t* const pair_of = t.pair_of;
  int64_t marks = 0;
  size_t i = 0;
  while (i < n) {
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
    // Characters of three bytes (the lead from E1 to EF but ED, both the others continuations)
    // whose form is a pair: two bytes out for three in, whatever the character, so that the
    // place of the next one never waits for the table.
    while (i + 3 <= n) {
      const unsigned c = p[i], c1 = p[i + 1], c2 = p[i + 2];
      if (((c1 & 0xC0) | (c2 & 0xC0) >> 2) != 0xA0 || c - 0xE1 > 0x0E || c == 0xED)
        break;
      const uint16_t form = pair_of[(c & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F)];
      if (form == kNoPair)
        break;
      std::memcpy(o, &form, 2);
      o += 2;
      i += 3;
    }
    if (i >= n || p[i] < 0x80)
      continue;
    const Decoded d = decode(p + i, n - i);
    if (d.kind == Decoded::Short) {
      std::memcpy(pending_, p + i, n - i);
      npending_ = n - i;
      break;
    }
    i += d.len;
    const uint16_t v = d.kind == Decoded::Ok && d.code < 0x10000 ? t.rev[d.code] : 0;
    o = put_form(v, o);
    marks += v == 0;
    bad_ += d.kind != Decoded::Ok;
  }
  replaced_ += marks;
  return o;
}

void Utf8ToCp932::finish(std::string& out) {
  char buf[2];
  out.append(buf, static_cast<size_t>(finish(buf) - buf));
}

char* Utf8ToCp932::finish(char* o) {
  if (npending_ > 0) {
    std::memcpy(o, msg::GETA, 2);
    o += 2;
    replaced_++;
    bad_++;
    npending_ = 0;
  }
  return o;
}

bool Utf8Tally::add(std::string_view piece) {
  if (passed_)
    return false;
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  size_t n = piece.size();
  // A character begun in the last piece is finished first, as the conversion does.
  const bool more = finish_pending(pending_, npending_, p, n, [&](const Decoded& d) {
    if (d.kind == Decoded::Ok) {
      wide_ += d.len >= 3;
      return true;
    }
    return one_bad();
  });
  if (!more)
    return !passed_;
  walk(p, 0, n, n, kTallyStretch);
  return !passed_;
}

// The characters of p[0, n) from i to `to` (past it to the end of a character that begins before
// it), a stretch of `step` bytes at a time: one that is well formed is counted at once, any other
// looked at again in smaller stretches, and those byte by byte. Returns where it stopped.
size_t Utf8Tally::walk(const unsigned char* p, size_t i, size_t to, size_t n, size_t step) {
  while (i < to && !passed_) {
    const size_t end = std::min(to, i + step);
    const size_t whole = i + whole_part(p + i, end - i);  // without a character cut at `end`
    int64_t wide = 0;
    if (whole > i && valid_text_counted(p + i, whole - i, &wide)) {
      wide_ += wide;
      i = whole < end ? by_bytes(p, whole, end, n) : whole;
    } else if (step > kTallyFine) {
      i = walk(p, i, end, n, kTallyFine);
    } else {
      i = by_bytes(p, i, end, n);
    }
  }
  return i;
}

// The characters of p[0, n) from i on, one at a time, up to `end` (past it to the end of a
// character that begins before it). One cut short by the end of the piece waits for the next.
// Returns where it stopped.
size_t Utf8Tally::by_bytes(const unsigned char* p, size_t i, size_t end, size_t n) {
  while (i < end) {
    i += ascii_run(p + i, end - i);
    if (i >= end)
      break;
    const Decoded d = decode(p + i, n - i);
    if (d.kind == Decoded::Short) {
      std::memcpy(pending_, p + i, n - i);
      npending_ = n - i;
      return n;
    }
    if (d.kind == Decoded::Ok)
      wide_ += d.len >= 3;
    else if (!one_bad())
      return n;
    i += d.len;
  }
  return i;
}

bool Utf8Tally::one_bad() {
  bad_++;
  if (bad_ >= from_ && bad_ * per_ > wide_)
    passed_ = true;
  return !passed_;
}

bool Utf8Tally::finish() {
  if (npending_ > 0 && !passed_) {
    npending_ = 0;
    one_bad();
  }
  return !passed_;
}

bool Utf8Validator::add(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  size_t n = piece.size();
  while (ok_ && npending_ > 0 && n > 0) {
    pending_[npending_++] = *p++;
    n--;
    const Decoded d = decode(pending_, npending_);
    if (d.kind == Decoded::Bad)
      ok_ = false;
    else if (d.kind == Decoded::Ok)
      npending_ = 0;
  }
  if (!ok_ || n == 0)
    return ok_;
  const size_t whole = whole_part(p, n);
  if (!valid_text(p, whole)) {
    ok_ = false;
    return false;
  }
  if (whole < n) {
    const Decoded d = decode(p + whole, n - whole);
    if (d.kind != Decoded::Short) {
      ok_ = false;
      return false;
    }
    std::memcpy(pending_, p + whole, n - whole);
    npending_ = n - whole;
  }
  return true;
}

bool Cp932Validator::add(std::string_view piece) {
  const Tables& t = tables();
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const size_t n = piece.size();
  size_t i = 0;
  if (ok_ && lead_ >= 0 && n > 0) {
    ok_ = sjis_trail(p[0]) && t.pair[sjis_lead_index(static_cast<uint8_t>(lead_))][p[0]] >= 0;
    lead_ = -1;
    i = 1;
  }
  while (ok_ && i < n) {
    i += ascii_run(p + i, n - i);
    if (i >= n)
      break;
    if (sjis_lead(p[i])) {
      if (i + 1 == n) {
        lead_ = p[i];
        break;
      }
      ok_ = sjis_trail(p[i + 1]) && t.pair[sjis_lead_index(p[i])][p[i + 1]] >= 0;
      i += 2;
    } else {
      ok_ = t.single[p[i]] >= 0;
      i++;
    }
  }
  return ok_;
}

bool utf8_valid(std::string_view text) {
  return valid_text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

size_t first_non_ascii(const char* p, size_t n) {
  return ascii_run(reinterpret_cast<const unsigned char*>(p), n);
}

bool allow_wide_utf8_check(bool allow) {
#if defined(__x86_64__) || defined(__i386__)
  g_allow_wide = allow;
  return allow && wide_available();
#else
  (void)allow;
  return false;
#endif
}

size_t utf8_char_len(const unsigned char* p, size_t n, size_t& bad) {
  const Decoded d = decode(p, n);
  if (d.kind == Decoded::Ok)
    return d.len;
  bad = d.len;
  return 0;
}

}  // namespace pamu
