#include "log/logcut.h"

#include <sys/stat.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/eexit.h"
#include "messages.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

// A line up to this length is seen whole; longer ones are handled piece by piece, so that one
// line of the log never has to be held in memory whole.
constexpr size_t kPiece = 64 * 1024;

// The bulk scan looks at the log's buffer a block at a time. First the places that need a look
// are listed (see FindEvents); every other line is plain: it ends with CR LF, holds no status
// text, and no header, prompt or board line begins with its first byte. In a message a plain
// line only joins the bytes to copy; between messages it is passed over.
constexpr size_t kBlock = 16 * 1024;

// What the listing looks for: the first two bytes of the two status texts, and the bytes that
// a header, a prompt or a board line may begin with (as a set, and as two nibble tables: byte
// v is in the set when lo[v & 15] & hi[v >> 4] is not 0; with more than 8 bytes in the set the
// tables may take in a few more, which only costs a look).
struct ScanTables {
  char a0 = 0, a1 = 0, b0 = 0, b1 = 0;
  bool first[256] = {};
  uint8_t bytes[16] = {};
  int byte_count = 0;
  uint8_t lo[64] = {};  // the 16 entries four times over, one for each lane of a wide register
  uint8_t hi[64] = {};

  bool pair_at(const char* p) const {
    return (p[0] == a0 && p[1] == a1) || (p[0] == b0 && p[1] == b1);
  }
  void add_first(unsigned char c) {
    if (first[c])
      return;
    first[c] = true;
    if (byte_count < 16)
      bytes[byte_count] = c;
    const uint8_t bit = static_cast<uint8_t>(1u << (byte_count % 8));
    for (int lane = 0; lane < 64; lane += 16) {
      lo[lane + (c & 15)] |= bit;
      hi[lane + (c >> 4)] |= bit;
    }
    byte_count++;
  }
};

// The places of one block, as offsets from the start of the buffer, in order, ended by
// kNoEvent. Room for kBlock + 64 of them and the end mark.
constexpr uint32_t kNoEvent = UINT32_MAX;

// Lists the places in b[from, to) that need a look: a line start (0, or after a line end)
// whose byte is in the set; a line end not preceded by CR (the line gets CR LF in the message
// file); a place i where a status text may start (its first two bytes at i and i + 1, with
// i + 1 < readable). to <= readable. Returns the end of the list.
using FindEvents = uint32_t* (*)(const char* b,
                                 size_t from,
                                 size_t to,
                                 size_t readable,
                                 const ScanTables& t,
                                 uint32_t* out);

// Appends the offsets of the bits set in m, plus `at`. Few 64-byte stretches hold a place
// at all, and hardly any more than two: two unconditional stores cover them without a branch
// that is hard to foresee (stores past the count are overwritten later; the list has room).
inline uint32_t* put_bits(uint64_t m, uint32_t at, uint32_t* out) {
  const int n = std::popcount(m);
  // The top bit keeps the count defined (and branch-free) once m has run out.
  out[0] = at + __builtin_ctzll(m | (uint64_t{1} << 63));
  m &= m - 1;
  out[1] = at + __builtin_ctzll(m | (uint64_t{1} << 63));
  m &= m - 1;
  for (int k = 2; k < n; k++) {
    out[k] = at + std::countr_zero(m);
    m &= m - 1;
  }
  return out + n;
}

// The line ends, CRs and places of one 64-byte stretch, in the three bit masks, give its
// places. `nl_in` and `cr_in` say whether the byte before the stretch was a line end or a CR
// (a line start at the start of the buffer counts as one after a line end).
struct Carry {
  uint64_t nl, cr;
};
inline uint64_t places(uint64_t nl, uint64_t cr, uint64_t first, uint64_t cand, Carry& c) {
  const uint64_t starts = (nl << 1) | c.nl;
  const uint64_t bare = nl & ~((cr << 1) | c.cr);
  c.nl = nl >> 63;
  c.cr = cr >> 63;
  return (starts & first) | bare | cand;
}

inline Carry carry_at(const char* b, size_t from) {
  return {from == 0 || b[from - 1] == '\n' ? 1u : 0u, from > 0 && b[from - 1] == '\r' ? 1u : 0u};
}

// The bytes the wide loops leave, one at a time; ends the list.
inline uint32_t* find_tail(const char* b,
                           size_t i,
                           size_t to,
                           size_t readable,
                           const ScanTables& t,
                           uint32_t* out) {
  for (; i < to; i++) {
    const bool start = i == 0 || b[i - 1] == '\n';
    if ((start && t.first[static_cast<uint8_t>(b[i])]) ||
        (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) || (i + 1 < readable && t.pair_at(b + i)))
      *out++ = static_cast<uint32_t>(i);
  }
  *out = kNoEvent;
  return out;
}

uint32_t* find_bytes(const char* b,
                     size_t from,
                     size_t to,
                     size_t readable,
                     const ScanTables& t,
                     uint32_t* out) {
  return find_tail(b, from, to, readable, t, out);
}

#if defined(__SSE2__)
uint32_t* find_sse2(const char* b,
                    size_t from,
                    size_t to,
                    size_t readable,
                    const ScanTables& t,
                    uint32_t* out) {
  const __m128i vnl = _mm_set1_epi8('\n'), vcr = _mm_set1_epi8('\r');
  const __m128i va0 = _mm_set1_epi8(t.a0), va1 = _mm_set1_epi8(t.a1);
  const __m128i vb0 = _mm_set1_epi8(t.b0), vb1 = _mm_set1_epi8(t.b1);
  const int nfirst = std::min(t.byte_count, 16);
  Carry carry = carry_at(b, from);
  size_t i = from;
  for (; i + 64 <= to && i + 64 < readable; i += 64) {
    uint64_t nls = 0, crs = 0, firsts = 0, cs = 0;
    for (int k = 0; k < 4; k++) {
      const char* p = b + i + 16 * k;
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      __m128i f = _mm_setzero_si128();
      for (int j = 0; j < nfirst; j++)
        f = _mm_or_si128(f, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(t.bytes[j]))));
      const __m128i c = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, va0), _mm_cmpeq_epi8(y, va1)),
                                     _mm_and_si128(_mm_cmpeq_epi8(x, vb0), _mm_cmpeq_epi8(y, vb1)));
      const int sh = 16 * k;
      nls |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vnl)))} << sh;
      crs |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vcr)))} << sh;
      firsts |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(f))} << sh;
      cs |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(c))} << sh;
    }
    if (t.byte_count > 16)
      firsts = ~uint64_t{0};  // every line start gets a look
    out = put_bits(places(nls, crs, firsts, cs, carry), static_cast<uint32_t>(i), out);
  }
  return find_tail(b, i, to, readable, t, out);
}
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PAMU_WIDE_SCAN 1
__attribute__((target("avx2,popcnt,bmi,bmi2"))) uint32_t* find_avx2(const char* b,
                                                                    size_t from,
                                                                    size_t to,
                                                                    size_t readable,
                                                                    const ScanTables& t,
                                                                    uint32_t* out) {
  const __m256i vnl = _mm256_set1_epi8('\n'), vcr = _mm256_set1_epi8('\r');
  const __m256i va0 = _mm256_set1_epi8(t.a0), va1 = _mm256_set1_epi8(t.a1);
  const __m256i vb0 = _mm256_set1_epi8(t.b0), vb1 = _mm256_set1_epi8(t.b1);
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.lo));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.hi));
  const __m256i low4 = _mm256_set1_epi8(0x0f), zero = _mm256_setzero_si256();
  Carry carry = carry_at(b, from);
  size_t i = from;
  for (; i + 64 <= to && i + 64 < readable; i += 64) {
    uint64_t nls = 0, crs = 0, firsts = 0, cs = 0;
    for (int k = 0; k < 2; k++) {
      const char* p = b + i + 32 * k;
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      const __m256i cls = _mm256_and_si256(
          _mm256_shuffle_epi8(lo, _mm256_and_si256(x, low4)),
          _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(x, 4), low4)));
      const __m256i c =
          _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(x, va0), _mm256_cmpeq_epi8(y, va1)),
                          _mm256_and_si256(_mm256_cmpeq_epi8(x, vb0), _mm256_cmpeq_epi8(y, vb1)));
      const int sh = 32 * k;
      nls |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, vnl)))} << sh;
      crs |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, vcr)))} << sh;
      firsts |= uint64_t{~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(cls, zero)))}
                << sh;
      cs |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(c))} << sh;
    }
    out = put_bits(places(nls, crs, firsts, cs, carry), static_cast<uint32_t>(i), out);
  }
  return find_tail(b, i, to, readable, t, out);
}

__attribute__((target("avx512f,avx512bw,popcnt,bmi,bmi2"))) uint32_t* find_avx512(
    const char* b,
    size_t from,
    size_t to,
    size_t readable,
    const ScanTables& t,
    uint32_t* out) {
  const __m512i vnl = _mm512_set1_epi8('\n'), vcr = _mm512_set1_epi8('\r');
  const __m512i va0 = _mm512_set1_epi8(t.a0), va1 = _mm512_set1_epi8(t.a1);
  const __m512i vb0 = _mm512_set1_epi8(t.b0), vb1 = _mm512_set1_epi8(t.b1);
  const __m512i lo = _mm512_loadu_si512(t.lo);
  const __m512i hi = _mm512_loadu_si512(t.hi);
  const __m512i low4 = _mm512_set1_epi8(0x0f);
  Carry carry = carry_at(b, from);
  size_t i = from;
  for (; i + 64 <= to && i + 64 < readable; i += 64) {
    const __m512i x = _mm512_loadu_si512(b + i);
    const __m512i y = _mm512_loadu_si512(b + i + 1);
    const uint64_t nls = _mm512_cmpeq_epi8_mask(x, vnl);
    const uint64_t crs = _mm512_cmpeq_epi8_mask(x, vcr);
    const uint64_t firsts = _mm512_test_epi8_mask(
        _mm512_shuffle_epi8(lo, _mm512_and_si512(x, low4)),
        _mm512_shuffle_epi8(hi, _mm512_and_si512(_mm512_srli_epi16(x, 4), low4)));
    const uint64_t cs = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(x, va0), y, va1) |
                        _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(x, vb0), y, vb1);
    out = put_bits(places(nls, crs, firsts, cs, carry), static_cast<uint32_t>(i), out);
  }
  return find_tail(b, i, to, readable, t, out);
}
#endif

ScanWidth scan_width_limit = ScanWidth::Avx512;

// The widest scan this processor runs, within the limit.
ScanWidth best_scan_width() {
  ScanWidth w = ScanWidth::Bytes;
#if defined(__SSE2__)
  w = ScanWidth::Sse2;
#endif
#if defined(PAMU_WIDE_SCAN)
  __builtin_cpu_init();
  const bool bits = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2");
  if (bits && __builtin_cpu_supports("avx2"))
    w = ScanWidth::Avx2;
  if (bits && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
    w = ScanWidth::Avx512;
#endif
  return std::min(w, scan_width_limit);
}

FindEvents finder_for(ScanWidth w) {
  switch (w) {
#if defined(PAMU_WIDE_SCAN)
    case ScanWidth::Avx512:
      return find_avx512;
    case ScanWidth::Avx2:
      return find_avx2;
#endif
#if defined(__SSE2__)
    case ScanWidth::Sse2:
      return find_sse2;
#endif
    default:
      return find_bytes;
  }
}

// Writes v in decimal, zero-filled, into the `groups` * 8 bytes that end at `end`. A record is
// written for every message: eight digits at a time in 32-bit arithmetic, two per step.
void put_digits(char* end, int groups, uint64_t v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  for (int g = 0; g < groups; g++, end -= 8) {
    const uint32_t part = static_cast<uint32_t>(v % 100000000);
    v /= 100000000;
    const uint32_t hi = part / 10000, lo = part % 10000;
    std::memcpy(end - 8, kPairs + 2 * (hi / 100), 2);
    std::memcpy(end - 6, kPairs + 2 * (hi % 100), 2);
    std::memcpy(end - 4, kPairs + 2 * (lo / 100), 2);
    std::memcpy(end - 2, kPairs + 2 * (lo % 100), 2);
  }
}

int digits_for(int64_t v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    d++;
  }
  return d;
}

int64_t pow10(int d) {
  int64_t p = 1;
  while (d-- > 0)
    p *= 10;
  return p;
}

class Indexer {
 public:
  void run();

 private:
  void copy_line(LinePiece& p);
  void skip_rest(LinePiece& p);
  bool is_end_line(LinePiece& p);
  bool rest_contains(LinePiece& p);
  void add_record(char kind);
  void flush_records();
  void widen_pointer_file(int digits);
  void board_line(std::string_view text, bool newline);
  void progress();
  void show_percent(int pc);
  void start_message(char kind);
  void one_line(LinePiece& p, bool& in_message);
  void scan_fast(bool& in_message);
  void counted();
  void draw_counts();
  bool next(LinePiece& p) { return log->read_piece(kPiece, p); }

  LogPatterns pats_;
  ScanTables tables_;
  FindEvents find_ = find_bytes;
  std::unique_ptr<uint32_t[]> events_;
  int64_t log_size_ = 0;
  int64_t pnt_limit_ = 0;  // first offset too wide for the records
  char rec_buf_[4096];
  size_t rec_len_ = 0;
  int board_count_ = 0, mail_count_ = 0;
  int last_board_ = 0;
  int shown_board_ = 0, shown_mail_ = 0;  // the counts as drawn
  unsigned tick_ = 0;
  std::chrono::steady_clock::time_point last_draw_;
  bool show_progress_ = false;
  LogProgress prog_;
};

// Writes the whole physical line, however long, with CR LF at its end.
void Indexer::copy_line(LinePiece& p) {
  for (;;) {
    if (p.end) {
      if (p.crlf) {
        wri->write_raw(std::string_view(p.text.data(), p.text.size() + 2));
      } else {
        wri->write_raw(p.text);
        wri->write_raw("\r\n");
      }
      return;
    }
    wri->write_raw(p.text);
    if (!next(p)) {
      wri->write_raw("\r\n");
      return;
    }
  }
}

void Indexer::skip_rest(LinePiece& p) {
  while (!p.end && next(p)) {
  }
}

// For a line longer than one piece: looks through the rest of it for the patterns that may
// stand anywhere, then goes back to its start so that it can be examined or copied.
bool Indexer::rest_contains(LinePiece& p) {
  int64_t start = log->tell() - static_cast<int64_t>(p.text.size());
  size_t keep = pats_.longest_anywhere() - 1;
  std::string tail(p.text.substr(p.text.size() - std::min(keep, p.text.size())));
  bool found = false;
  LinePiece q;
  while (!found && next(q)) {
    std::string joint = tail + std::string(q.text.substr(0, std::min(keep, q.text.size())));
    found = pats_.contains_anywhere(joint) || pats_.contains_anywhere(q.text);
    tail += q.text.substr(q.text.size() - std::min(keep, q.text.size()));
    if (tail.size() > keep)
      tail.erase(0, tail.size() - keep);
    if (q.end)
      break;
  }
  log->seek(start);
  next(p);
  return found;
}

bool Indexer::is_end_line(LinePiece& p) {
  if (pats_.end_line(p.text))
    return true;
  return !p.end && rest_contains(p);
}

void Indexer::add_record(char kind) {
  int64_t off = wri->tell();
  if (off >= pnt_limit_) {
    int d = std::max({pnt_digits + 1, digits_for(2 * log_size_ + 2), digits_for(off)});
    widen_pointer_file(d);
  }
  // The digits end the buffer; the kind letter stands just before the last pnt_digits of them.
  char buf[1 + 24];
  const int groups = (pnt_digits + 7) / 8;
  char* const end = buf + sizeof buf;
  put_digits(end, groups, static_cast<uint64_t>(off));
  char* const rec = end - pnt_digits - 1;
  rec[0] = kind;
  if (rec_len_ + 1 + pnt_digits > sizeof rec_buf_)
    flush_records();
  std::memcpy(rec_buf_ + rec_len_, rec, 1 + pnt_digits);
  rec_len_ += 1 + pnt_digits;
}

// Records wait in a small buffer of their own, so that each message costs no call on the stream.
void Indexer::flush_records() {
  if (rec_len_ > 0)
    pnt->write_raw(std::string_view(rec_buf_, rec_len_));
  rec_len_ = 0;
}

// Rewrites the records written so far with wider offsets. Works from the last record to the
// first, a block at a time: a record's new place never lies before its old one.
void Indexer::widen_pointer_file(int digits) {
  flush_records();
  const int64_t old_rec = 1 + pnt_digits, new_rec = 1 + digits;
  const int64_t count = mcount;
  constexpr int64_t kBlock = 16384;
  std::string in, out;
  for (int64_t hi = count; hi > 0;) {
    int64_t lo = std::max<int64_t>(0, hi - kBlock);
    in.resize((hi - lo) * old_rec);
    pnt->seek(lo * old_rec);
    size_t got = pnt->read_raw(in.data(), in.size());
    in.resize(got);
    out.clear();
    for (int64_t k = 0; k + old_rec <= static_cast<int64_t>(in.size()); k += old_rec) {
      char rec[32];
      long long v = std::strtoll(std::string(in, k + 1, pnt_digits).c_str(), nullptr, 10);
      int n = std::snprintf(rec, sizeof rec, "%c%0*lld", in[k], digits, v);
      out.append(rec, n);
    }
    pnt->seek(lo * new_rec);
    pnt->write_raw(out);
    hi = lo;
  }
  pnt_digits = digits;
  pnt_limit_ = pow10(digits);
  pnt->seek(count * new_rec);
}

void Indexer::board_line(std::string_view text, bool newline) {
  // The board number stands in characters 3 and 4: leading blanks, then the digits.
  int n = 0;
  size_t i = 2;
  while (i < 4 && i < text.size() && text[i] == ' ')
    i++;
  while (i < 4 && i < text.size() && text[i] >= '0' && text[i] <= '9')
    n = n * 10 + (text[i++] - '0');
  if (n <= last_board_ || text.size() < 4 || blist.max_blist >= 100)
    return;
  last_board_ = n;
  // The name: characters 16 to 48, or the rest of the line from 16 with its line end.
  std::string line(text.substr(0, 48));
  if (newline && line.size() < 48)
    line += '\n';
  std::string name = line.size() > 15 ? line.substr(15, 33) : std::string();
  char* dst = blist.board_str[blist.max_blist];
  std::memset(dst, 0, sizeof blist.board_str[0]);
  std::memcpy(dst, name.data(), std::min(name.size(), sizeof blist.board_str[0] - 1));
  blist.board_no[blist.max_blist] = n;
  blist.max_blist++;
  locate(21, 36);
  direct_printf("%s", dst);
  draw_counts();
  console_flush_throttled();
}

void Indexer::draw_counts() {
  if (board_count_ != shown_board_) {
    locate(20, 24);
    direct_printf("%4d", board_count_);
    shown_board_ = board_count_;
  }
  if (mail_count_ != shown_mail_) {
    locate(21, 24);
    direct_printf("%4d", mail_count_);
    shown_mail_ = mail_count_;
  }
}

// The counts change with every message; they are drawn as often as the terminal can be brought
// up to date, which leaves the indexer's speed to the reading and copying.
void Indexer::counted() {
  if ((++tick_ & 63) != 0)
    return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(20))
    return;
  last_draw_ = now;
  draw_counts();
  console_flush_throttled();
}

void Indexer::progress() {
  int pc = prog_.at(log->tell());
  if (pc >= 0)
    show_percent(pc);
}

void Indexer::show_percent(int pc) {
  locate(20, 64);
  direct_printf("%3d", pc);
  draw_counts();
  console_flush_throttled();
}

void Indexer::start_message(char kind) {
  add_record(kind);
  mcount++;
  if (kind == 'W')
    board_count_++;
  else
    mail_count_++;
  counted();
}

// One line through the piece reader: any length, any line end or none.
void Indexer::one_line(LinePiece& p, bool& in_message) {
  if (in_message) {
    if (!is_end_line(p)) {
      copy_line(p);
      if (show_progress_)
        progress();
      return;
    }
    in_message = false;  // examined again as a line between messages
  }
  char kind = pats_.header_kind(p.text);
  if (kind) {
    start_message(kind);
    copy_line(p);
    in_message = true;
    return;
  }
  if (p.text.size() >= 2 && p.text[0] == '0' && p.text[1] == '0')
    board_line(p.text, p.end && p.newline);
  skip_rest(p);
  if (show_progress_)
    progress();
}

// The same rules, in bulk, straight from the log's buffer. One pass over the bytes finds the
// line ends and the places where a status text may start, sixteen bytes at a time; the lines
// of a message that end with CR LF are copied as they stand, many at a time. Returns at a line
// it leaves to the piece reader (one that does not fit in the buffer, or the last one without a
// line end), or at the end of the log.
void Indexer::scan_fast(bool& in_message) {
  if (!pats_.fast_scan())
    return;
  if (!events_) {
    events_ = std::make_unique<uint32_t[]>(kBlock + 64 + 1);
    tables_ = ScanTables{};
    tables_.a0 = pats_.pair(0, 0);
    tables_.a1 = pats_.pair(0, 1);
    tables_.b0 = pats_.pair(1, 0);
    tables_.b1 = pats_.pair(1, 1);
    tables_.add_first('0');
    for (int k = 0; k < 256; k++) {
      if (pats_.may_begin(static_cast<unsigned char>(k)))
        tables_.add_first(static_cast<unsigned char>(k));
    }
    find_ = finder_for(best_scan_width());
  }
  for (;;) {
    std::string_view w = log->window(kPiece + 2);
    if (w.empty())
      return;
    const int64_t base = log->tell();
    const char* const b = w.data();
    const size_t n = w.size();
    const char* s = b;    // start of the current line
    const char* run = b;  // start of the message bytes still to be copied

    auto line_end = [&](const char* nl) {
      const bool crlf = nl > s && nl[-1] == '\r';
      const std::string_view text(s, nl - s - crlf);
      const char* const after = nl + 1;
      if (in_message) {
        if (!pats_.end_line(text)) {
          if (!crlf) {
            wri->write_raw(std::string_view(run, nl - run));
            wri->write_raw("\r\n");
            run = after;
          }
          s = after;
          if (show_progress_ && base + (s - b) >= prog_.next_at())
            show_percent(prog_.at(base + (s - b)));
          return;
        }
        if (run < s)
          wri->write_raw(std::string_view(run, s - run));
        in_message = false;  // examined again as a line between messages
      }
      if (char kind = pats_.header_kind(text)) {
        start_message(kind);
        in_message = true;
        run = s;
        if (!crlf) {
          wri->write_raw(std::string_view(s, nl - s));
          wri->write_raw("\r\n");
          run = after;
        }
        s = after;
        return;
      }
      if (text.size() >= 2 && text[0] == '0' && text[1] == '0')
        board_line(text, true);
      s = after;
      if (show_progress_ && base + (s - b) >= prog_.next_at())
        show_percent(prog_.at(base + (s - b)));
    };
    // The plain lines from s up to `to` (a line start) were passed over; the progress rule
    // applies after each of them, at most one mark per line.
    auto passed_over = [&](size_t to) {
      size_t at = s - b;
      while (show_progress_ && at < to) {
        const int64_t due = prog_.next_at() - 1 - base;  // first line end that passes a mark
        if (due >= static_cast<int64_t>(to))
          break;
        const size_t from = std::max<int64_t>(due, static_cast<int64_t>(at));
        const char* nl = static_cast<const char*>(std::memchr(b + from, '\n', to - from));
        at = nl - b + 1;  // b[to - 1] is a line end
        show_percent(prog_.at(base + static_cast<int64_t>(at)));
      }
      s = b + to;
    };

    bool partial = false;  // the last line of the window has been reached
    for (size_t from = 0; from < n && !partial; from += kBlock) {
      const uint32_t* const end =
          find_(b, from, std::min(n, from + kBlock), n, tables_, events_.get());
      for (const uint32_t* q = events_.get(); q < end; q++) {
        const size_t at = *q;
        if (at < static_cast<size_t>(s - b))
          continue;  // in a line already handled
        size_t start = at;
        while (start > static_cast<size_t>(s - b) && b[start - 1] != '\n')
          start--;
        const char* nl = static_cast<const char*>(std::memchr(b + at, '\n', n - at));
        passed_over(start);
        if (!nl) {
          partial = true;
          break;
        }
        line_end(nl);
      }
    }
    if (!partial) {
      // Plain lines up to the last line end of the window.
      size_t last = n;
      while (last > static_cast<size_t>(s - b) && b[last - 1] != '\n')
        last--;
      passed_over(last);
    }
    if (in_message && run < s)
      wri->write_raw(std::string_view(run, s - run));
    log->consume(s - b);
    if (s == b)
      return;
  }
}

void Indexer::run() {
  pats_.load();
  wri->set_ctrl_z(CtrlZ::Data);  // junk bytes of the log are copied as they are
  pnt->set_ctrl_z(CtrlZ::Data);
  log->set_ctrl_z(CtrlZ::Trailing);
  log_size_ = log->size();
  if (log_size_ < 0)
    log_size_ = 0;
  // Seven digits as usual; a log too large for them gets records wide enough for its message
  // file (bare-LF lines grow by a CR each, so up to twice the log plus a last line end).
  pnt_digits = log_size_ <= 9999999 ? 7 : std::max(7, digits_for(2 * log_size_ + 2));
  pnt_limit_ = pow10(pnt_digits);

  blist = BOARD_LIST{};
  blist.board_no[0] = 0;
  std::strcpy(blist.board_str[0], msg::MAIL_BOARD);
  blist.max_blist = 1;
  mcount = 0;

  locate(20, 12);
  std_printf(msg::COUNT_POSTS);
  locate(21, 12);
  std_printf(msg::COUNT_MAILS);
  if (logratio == 1) {
    locate(20, 36);
    std_printf(msg::LOG_PROGRESS);
    show_progress_ = prog_.start(log_size_);
    if (!show_progress_) {
      locate(20, 64);
      direct_printf("100");
    }
  }
  console_flush_throttled();

  bool in_message = false;
  for (;;) {
    scan_fast(in_message);
    LinePiece p;
    if (!next(p))
      break;
    one_line(p, in_message);
  }

  flush_records();
  draw_counts();
  log->seek(0);
  wri->seek(0);
  pnt->seek(0);
  if (wri->error() || pnt->error()) {
    std_out("\x1b[2J");
    const std::string& f = wri->error() ? sv.w_tmp : sv.point;
    std_printf(msg::TEMP_WRITE_FAIL, f.c_str());
    eexit();
  }
  locate(24, 40);
  if (mcount > 0) {
    std_printf(msg::TOTAL, mcount);
  } else {
    std_printf(msg::NO_MESSAGES);
  }
  if (logratio == 1) {
    locate(20, 64);
    direct_printf("100");
  }
  close_file(log);
  kcls();
  console_flush_throttled();
}

}  // namespace

bool LogProgress::start(int64_t log_size) {
  if (log_size <= 1000) {
    mark_ = 0;
    next_at_ = INT64_MAX;
    return false;
  }
  step_ = log_size / 20;
  mark_ = 1;
  next_at_ = step_;
  return true;
}

int LogProgress::at(int64_t pos) {
  if (pos < next_at_)
    return -1;
  int pc = mark_ * 5;
  mark_++;
  next_at_ = mark_ <= 20 ? step_ * mark_ : INT64_MAX;
  return pc;
}

void LogPatterns::load() {
  const char* b[8] = {mes1, mes2, cut0, cut1, cut4, cut5, cut6, cut7};
  std::memset(by_first_, 0, sizeof by_first_);
  always_ = 0;
  for (int k = 0; k < 8; k++) {
    begins_[k] = b[k];
    if (begins_[k].empty())
      always_ |= 1 << k;
    else
      by_first_[static_cast<uint8_t>(begins_[k][0])] |= 1 << k;
  }
  anywhere_[0] = cut2;
  anywhere_[1] = cut3;
  longest_anywhere_ = std::max<size_t>({1, anywhere_[0].size(), anywhere_[1].size()});
  fast_scan_ = true;
  for (std::string_view a : anywhere_)
    fast_scan_ = fast_scan_ && a.size() >= 2 && a.find_first_of("\r\n") == std::string_view::npos;
}

bool LogPatterns::begins(int k, std::string_view line) const {
  return line.size() >= begins_[k].size() &&
         std::memcmp(line.data(), begins_[k].data(), begins_[k].size()) == 0;
}

char LogPatterns::header_kind(std::string_view line) const {
  unsigned m = always_ | (line.empty() ? 0 : by_first_[static_cast<uint8_t>(line[0])]);
  if ((m & 1) && begins(0, line))
    return 'W';
  if ((m & 2) && begins(1, line))
    return 'M';
  return 0;
}

bool LogPatterns::anywhere_at(const char* s, size_t left) const {
  for (std::string_view a : anywhere_) {
    if (left >= a.size() && std::memcmp(s, a.data(), a.size()) == 0)
      return true;
  }
  return false;
}

// Every line of a body is looked through for the status texts, so this is the indexer's inner
// loop: candidates are found by their first two bytes, sixteen positions at a time.
bool LogPatterns::contains_anywhere(std::string_view text) const {
  if (!fast_scan())
    return contains_long(text);
  const char* e = text.data() + text.size();
  for (const char* p = next_candidate(text.data(), e, e); p < e; p = next_candidate(p + 1, e, e)) {
    if (anywhere_at(p, e - p))
      return true;
  }
  return false;
}

const char* LogPatterns::next_candidate(const char* p,
                                        const char* lim,
                                        [[maybe_unused]] const char* e) const {
  const char a0 = anywhere_[0][0], a1 = anywhere_[0][1];
  const char b0 = anywhere_[1][0], b1 = anywhere_[1][1];
#if defined(__SSE2__)
  const __m128i va0 = _mm_set1_epi8(a0), va1 = _mm_set1_epi8(a1);
  const __m128i vb0 = _mm_set1_epi8(b0), vb1 = _mm_set1_epi8(b1);
  for (; lim - p >= 2 && e - p >= 17; p += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i m = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, va0), _mm_cmpeq_epi8(y, va1)),
                             _mm_and_si128(_mm_cmpeq_epi8(x, vb0), _mm_cmpeq_epi8(y, vb1)));
    unsigned bits = _mm_movemask_epi8(m);
    if (bits != 0) {
      const char* q = p + __builtin_ctz(bits);
      return lim - q >= 2 ? q : lim;
    }
  }
#endif
  for (; lim - p >= 2; p++) {
    if ((p[0] == a0 && p[1] == a1) || (p[0] == b0 && p[1] == b1))
      return p;
  }
  return lim;
}

bool LogPatterns::begins_any(std::string_view line) const {
  unsigned m = always_ | (line.empty() ? 0 : by_first_[static_cast<uint8_t>(line[0])]);
  for (int k = 0; m != 0; k++, m >>= 1) {
    if ((m & 1) && begins(k, line))
      return true;
  }
  return false;
}

// The same for patterns shorter than two bytes (never the case with the host's texts).
bool LogPatterns::contains_long(std::string_view text) const {
  for (std::string_view a : anywhere_) {
    if (a.empty() || text.find(a) != std::string_view::npos)
      return true;
  }
  return false;
}

bool LogPatterns::end_line(std::string_view line) const {
  return begins_any(line) || contains_anywhere(line);
}

ScanWidth limit_scan_width(ScanWidth w) {
  scan_width_limit = w;
  return best_scan_width();
}

void logcut() {
  Indexer ix;
  ix.run();
}

}  // namespace pamu
