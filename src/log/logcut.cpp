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
#include "core/eexit.h"
#include "core/state.h"
#include "core/textfile.h"

namespace pamu {

namespace {

// A line up to this length is seen whole; longer ones are handled piece by piece, so that one
// line of the log never has to be held in memory whole.
constexpr size_t kPiece = 64 * 1024;

// The bulk scan looks at the log's buffer a block at a time: first every line end and every
// place where a status text may start are listed, then the lines are handled one by one.
constexpr size_t kBlock = 16 * 1024;

// The first two bytes of the two status texts.
struct StatusPairs {
  char a0, a1, b0, b1;
  bool at(const char* p) const { return (p[0] == a0 && p[1] == a1) || (p[0] == b0 && p[1] == b1); }
};

// The events of one block, as offsets from the start of the buffer. Each list has room for
// kBlock + 64 entries and ends with kNoEvent after the last one.
constexpr uint32_t kNoEvent = UINT32_MAX;
struct BlockEvents {
  uint32_t* line_ends;
  uint32_t* candidates;
  size_t line_end_count;
};

// Lists the line ends in b[from, to) and the candidates there (a status text may start at i
// when its first two bytes are b[i] and b[i + 1], with i + 1 < readable). to <= readable.
using FindEvents = void (*)(const char* b,
                            size_t from,
                            size_t to,
                            size_t readable,
                            const StatusPairs& sp,
                            BlockEvents& ev);

// Appends the offsets of the bits set in m, plus `at`. Most 64-byte stretches of a log hold one
// to three line ends: four unconditional stores cover them without a branch that is hard to
// foresee (the stores past the count are overwritten later; the lists have room for them).
inline uint32_t* put_bits(uint64_t m, uint32_t at, uint32_t* out) {
  const int n = std::popcount(m);
  for (int k = 0; k < 4; k++) {
    // The top bit keeps the count defined (and branch-free) once m has run out.
    out[k] = at + __builtin_ctzll(m | (uint64_t{1} << 63));
    m &= m - 1;
  }
  for (int k = 4; k < n; k++) {
    out[k] = at + std::countr_zero(m);
    m &= m - 1;
  }
  return out + n;
}

inline uint32_t* put_rare_bits(uint64_t m, uint32_t at, uint32_t* out) {
  for (; m != 0; m &= m - 1)
    *out++ = at + std::countr_zero(m);
  return out;
}

// The bytes the wide loops leave, one at a time; ends both lists.
inline void find_tail(const char* b,
                      size_t i,
                      size_t to,
                      size_t readable,
                      const StatusPairs& sp,
                      uint32_t* nl,
                      uint32_t* cand,
                      BlockEvents& ev) {
  for (; i < to; i++) {
    if (b[i] == '\n')
      *nl++ = static_cast<uint32_t>(i);
    if (i + 1 < readable && sp.at(b + i))
      *cand++ = static_cast<uint32_t>(i);
  }
  *nl = kNoEvent;
  *cand = kNoEvent;
  ev.line_end_count = nl - ev.line_ends;
}

void find_bytes(const char* b,
                size_t from,
                size_t to,
                size_t readable,
                const StatusPairs& sp,
                BlockEvents& ev) {
  find_tail(b, from, to, readable, sp, ev.line_ends, ev.candidates, ev);
}

#if defined(__SSE2__)
void find_sse2(const char* b,
               size_t from,
               size_t to,
               size_t readable,
               const StatusPairs& sp,
               BlockEvents& ev) {
  uint32_t* nl = ev.line_ends;
  uint32_t* cand = ev.candidates;
  const __m128i vnl = _mm_set1_epi8('\n');
  const __m128i va0 = _mm_set1_epi8(sp.a0), va1 = _mm_set1_epi8(sp.a1);
  const __m128i vb0 = _mm_set1_epi8(sp.b0), vb1 = _mm_set1_epi8(sp.b1);
  size_t i = from;
  for (; i + 64 <= to && i + 64 < readable; i += 64) {
    uint64_t nls = 0, cs = 0;
    for (int k = 0; k < 4; k++) {
      const char* p = b + i + 16 * k;
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      uint64_t n = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vnl)));
      uint64_t c = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, va0), _mm_cmpeq_epi8(y, va1)),
                       _mm_and_si128(_mm_cmpeq_epi8(x, vb0), _mm_cmpeq_epi8(y, vb1)))));
      nls |= n << (16 * k);
      cs |= c << (16 * k);
    }
    nl = put_bits(nls, static_cast<uint32_t>(i), nl);
    if (cs != 0)
      cand = put_rare_bits(cs, static_cast<uint32_t>(i), cand);
  }
  find_tail(b, i, to, readable, sp, nl, cand, ev);
}
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PAMU_WIDE_SCAN 1
__attribute__((target("avx2,popcnt,bmi,bmi2"))) void find_avx2(const char* b,
                                                               size_t from,
                                                               size_t to,
                                                               size_t readable,
                                                               const StatusPairs& sp,
                                                               BlockEvents& ev) {
  uint32_t* nl = ev.line_ends;
  uint32_t* cand = ev.candidates;
  const __m256i vnl = _mm256_set1_epi8('\n');
  const __m256i va0 = _mm256_set1_epi8(sp.a0), va1 = _mm256_set1_epi8(sp.a1);
  const __m256i vb0 = _mm256_set1_epi8(sp.b0), vb1 = _mm256_set1_epi8(sp.b1);
  size_t i = from;
  for (; i + 64 <= to && i + 64 < readable; i += 64) {
    uint64_t nls = 0, cs = 0;
    for (int k = 0; k < 2; k++) {
      const char* p = b + i + 32 * k;
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      uint64_t n = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, vnl)));
      uint64_t c = static_cast<uint32_t>(_mm256_movemask_epi8(
          _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(x, va0), _mm256_cmpeq_epi8(y, va1)),
                          _mm256_and_si256(_mm256_cmpeq_epi8(x, vb0), _mm256_cmpeq_epi8(y, vb1)))));
      nls |= n << (32 * k);
      cs |= c << (32 * k);
    }
    nl = put_bits(nls, static_cast<uint32_t>(i), nl);
    if (cs != 0)
      cand = put_rare_bits(cs, static_cast<uint32_t>(i), cand);
  }
  find_tail(b, i, to, readable, sp, nl, cand, ev);
}

__attribute__((target("avx512f,avx512bw,popcnt,bmi,bmi2"))) void find_avx512(const char* b,
                                                                             size_t from,
                                                                             size_t to,
                                                                             size_t readable,
                                                                             const StatusPairs& sp,
                                                                             BlockEvents& ev) {
  uint32_t* nl = ev.line_ends;
  uint32_t* cand = ev.candidates;
  const __m512i vnl = _mm512_set1_epi8('\n');
  const __m512i va0 = _mm512_set1_epi8(sp.a0), va1 = _mm512_set1_epi8(sp.a1);
  const __m512i vb0 = _mm512_set1_epi8(sp.b0), vb1 = _mm512_set1_epi8(sp.b1);
  size_t i = from;
  for (; i + 64 <= to && i + 64 < readable; i += 64) {
    __m512i x = _mm512_loadu_si512(b + i);
    __m512i y = _mm512_loadu_si512(b + i + 1);
    uint64_t nls = _mm512_cmpeq_epi8_mask(x, vnl);
    uint64_t cs = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(x, va0), y, va1) |
                  _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(x, vb0), y, vb1);
    nl = put_bits(nls, static_cast<uint32_t>(i), nl);
    if (cs != 0)
      cand = put_rare_bits(cs, static_cast<uint32_t>(i), cand);
  }
  find_tail(b, i, to, readable, sp, nl, cand, ev);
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
  StatusPairs pairs_{};
  FindEvents find_ = find_bytes;
  std::unique_ptr<uint32_t[]> event_store_;
  BlockEvents events_{};
  bool look_first_[256] = {};  // true: a line beginning with this byte needs a closer look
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
  if (!event_store_) {
    event_store_ = std::make_unique<uint32_t[]>(2 * (kBlock + 64));
    events_.line_ends = event_store_.get();
    events_.candidates = event_store_.get() + kBlock + 64;
    pairs_ = {pats_.pair(0, 0), pats_.pair(0, 1), pats_.pair(1, 0), pats_.pair(1, 1)};
    find_ = finder_for(best_scan_width());
    for (int k = 0; k < 256; k++)
      look_first_[k] = k == '0' || pats_.may_begin(static_cast<unsigned char>(k));
  }
  for (;;) {
    std::string_view w = log->window(kPiece + 2);
    if (w.empty())
      return;
    const int64_t base = log->tell();
    const char* const b = w.data();
    const char* const e = b + w.size();
    const char* s = b;    // start of the current line
    const char* run = b;  // start of the message bytes still to be copied
    bool status = false;  // a status text stands in the current line

    auto line_end = [&](const char* nl) {
      const bool crlf = nl > s && nl[-1] == '\r';
      const std::string_view text(s, nl - s - crlf);
      const char* const after = nl + 1;
      const bool st = status;
      status = false;
      if (in_message) {
        if (!st && !pats_.begins_any(text)) {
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
      s = run = after;
      if (show_progress_ && base + (s - b) >= prog_.next_at())
        show_percent(prog_.at(base + (s - b)));
    };
    auto candidate = [&](const char* c) {
      // A status text holds no line end, so the end of the buffer bounds the comparison.
      if (!status && pats_.anywhere_at(c, e - c))
        status = true;
    };

    const size_t n = w.size();
    // Line ends before this one leave the percentage as it is.
    auto quiet_until = [&]() -> uint32_t {
      const int64_t q = prog_.next_at() - 1 - base;
      if (!show_progress_ || q > static_cast<int64_t>(n))
        return UINT32_MAX;
      return static_cast<uint32_t>(std::max<int64_t>(q, 0));
    };
    uint32_t quiet = quiet_until();
    for (size_t from = 0; from < n; from += kBlock) {
      find_(b, from, std::min(n, from + kBlock), n, pairs_, events_);
      const uint32_t* c = events_.candidates;
      const uint32_t* nlp = events_.line_ends;
      const uint32_t* const nle = nlp + events_.line_end_count;
      for (;;) {
        // Most lines are plain: CR LF at the end, no status text, and a first byte that no
        // header, prompt or board line begins with. In a message such a line only joins the
        // bytes to copy, and between messages it is passed over. They are gone through in a
        // loop of their own, with everything it needs at hand.
        if (!status) {
          const bool* const look = look_first_;
          const uint32_t next_cand = *c;
          size_t at = s - b;
          for (; nlp < nle; nlp++) {
            const uint32_t nl = *nlp;
            if (nl <= at || nl >= next_cand || nl >= quiet || b[nl - 1] != '\r' ||
                look[static_cast<uint8_t>(b[at])])
              break;
            at = nl + 1;
          }
          s = b + at;
        }
        if (nlp == nle)
          break;
        const uint32_t nl = *nlp++;
        for (; *c < nl; c++)
          candidate(b + *c);
        line_end(b + nl);
        quiet = quiet_until();
      }
      for (; *c != kNoEvent; c++)
        candidate(b + *c);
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
  std::strcpy(blist.board_str[0], "\x83\x81\x81[\x83\x8b");  // メール
  blist.max_blist = 1;
  mcount = 0;

  locate(20, 12);
  std_printf("\x8f\x91\x82\xab\x8d\x9e\x82\xdd :     0  \x8c\xc2");  // 書き込み :     0  個
  locate(21, 12);
  std_printf("\x83\x81\x81[\x83\x8b   :     0  \x92\xca");  // メール   :     0  通
  if (logratio == 1) {
    locate(20, 36);
    // ログファイル読み込み状況 :    0 %
    std_printf(
        "\x83\x8d\x83O\x83t\x83@\x83"
        "C\x83\x8b\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x8f\xf3"
        "\x8b\xb5 :    0 %%\n");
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
    // テンポラリファイル %s に書き込めにゃい;_;
    std_printf(
        "\x83"
        "e\x83\x93\x83|\x83\x89\x83\x8a\x83t\x83@\x83"
        "C\x83\x8b %s \x82\xc9\x8f\x91"
        "\x82\xab\x8d\x9e\x82\xdf\x82\xc9\x82\xe1\x82\xa2;_;\n",
        f.c_str());
    eexit();
  }
  locate(24, 40);
  if (mcount > 0) {
    // 合計 %4d 個の書き込みがありました.
    std_printf(
        "\x8d\x87\x8cv %4d \x8c\xc2\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xaa\x82\xa0"
        "\x82\xe8\x82\xdc\x82\xb5\x82\xbd.\n",
        mcount);
  } else {
    // メッセージはありませんでした
    std_printf(
        "\x83\x81\x83"
        "b\x83Z\x81[\x83W\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1"
        "\x82\xc5\x82\xb5\x82\xbd\n");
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
    fast_scan_ = fast_scan_ && a.size() >= 2 && a.find('\n') == std::string_view::npos;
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

const char* LogPatterns::next_candidate(const char* p, const char* lim, const char* e) const {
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
