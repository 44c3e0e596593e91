/*
 * Lists the offsets in a block of a buffer that need a closer look, 64 bytes at a time where the
 * processor can. ScanTables::from turns the patterns into the bytes and tables the kernels compare
 * with. Each wide kernel builds four bit masks per stretch (line ends, CRs, first bytes, status
 * text starts); places merges them with the carry of the stretch before, and put_bits turns the
 * result into offsets. The bytes left over go through find_tail, which also ends the list.
 * best_finder picks the kernel from the processor's features and the shared scan_width_limit.
 */
#include "log/scan_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>

#include "log/log_patterns.h"

namespace pamu {

void ScanTables::add_first(unsigned char c) {
  // A byte added twice would use up a second table bit and make byte_count more than the number of
  // distinct bytes.
  if (first[c])
    return;
  first[c] = true;
  // The count goes on past 16 though the array is full: find_sse2 reads a count above 16 as a sign
  // that the array is incomplete.
  if (byte_count < 16)
    bytes[byte_count] = c;
  // The ninth byte shares bit 0 with the first, and then nibbles of the two can mix: with 0x30 and
  // 0x4A on one bit, 0x3A and 0x40 pass too.
  const uint8_t bit = static_cast<uint8_t>(1u << (byte_count % 8));
  for (int lane = 0; lane < 64; lane += 16) {
    lo[lane + (c & 15)] |= bit;
    hi[lane + (c >> 4)] |= bit;
  }
  byte_count++;
}

ScanTables ScanTables::from(const LogPatterns& pats) {
  ScanTables t;
  t.a0 = pats.pair(0, 0);
  t.a1 = pats.pair(0, 1);
  t.b0 = pats.pair(1, 0);
  t.b1 = pats.pair(1, 1);
  // One flag serves both texts, so with sizes 2 and 5 neither third byte is compared.
  t.third = pats.anywhere_size(0) >= 3 && pats.anywhere_size(1) >= 3;
  if (t.third) {
    t.a2 = pats.pair(0, 2);
    t.b2 = pats.pair(1, 2);
  }
  t.add_first('0');
  // k is an int because an unsigned char would wrap at 255 and the loop would not end. '0' may
  // come up again here; add_first ignores it.
  for (int k = 0; k < 256; k++) {
    if (pats.may_begin(static_cast<unsigned char>(k)))
      t.add_first(static_cast<unsigned char>(k));
  }
  return t;
}

namespace {

// Appends the offsets of the bits set in m, plus `at`. Few 64-byte stretches hold a place
// at all, and hardly any more than two: two unconditional stores cover them without a branch
// that is hard to foresee (stores past the count are overwritten later; the list has room).
inline uint32_t* put_bits(uint64_t m, uint32_t at, uint32_t* out) {
  // For at = 128 and bits 2 and 4 set, this writes 130 and 132 and returns out + 2. For m = 0 both
  // stores write at + 63, but out is returned unmoved, so neither counts.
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
  // Each is 0 or 1, ready to be ORed into bit 0 of the next stretch's shifted mask.
  uint64_t nl, cr;
};
inline uint64_t places(uint64_t nl, uint64_t cr, uint64_t first, uint64_t cand, Carry& c) {
  // Shifting left by one moves each mark to the byte after it. For "a\r\n\n" the line ends are
  // bits 2 and 3 and the CR is bit 1: the lines start at bits 3 and 4, and only bit 3 is a line
  // end without a CR.
  const uint64_t starts = (nl << 1) | c.nl;
  const uint64_t bare = nl & ~((cr << 1) | c.cr);
  // Bit 63 falls out of the shifts above, so it is kept for the next stretch. The stretches must
  // therefore be handled in order and without gaps.
  c.nl = nl >> 63;
  c.cr = cr >> 63;
  return (starts & first) | bare | cand;
}

inline Carry carry_at(const char* b, size_t from) {
  // For from > 0 this reads the byte before the block, which must still be in the buffer.
  return {from == 0 || b[from - 1] == '\n' ? 1u : 0u, from > 0 && b[from - 1] == '\r' ? 1u : 0u};
}

// The bytes the wide loops leave, one at a time; ends the list.
inline uint32_t* find_tail(const char* b,
                           size_t i,
                           size_t to,
                           size_t readable,
                           const ScanTables& t,
                           uint32_t* out) {
  // The same three tests as the masks, but with the exact set instead of the nibble tables, so a
  // wide kernel may list a line start that this loop would not. A byte that passes several tests
  // is listed once.
  for (; i < to; i++) {
    const bool start = i == 0 || b[i - 1] == '\n';
    if ((start && t.first[static_cast<uint8_t>(b[i])]) ||
        (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) ||
        (i + 1 < readable && t.pair_at(b + i, readable - i)))
      *out++ = static_cast<uint32_t>(i);
  }
  *out = kNoEvent;
  // The result points at the end mark, not past it, so the difference from the list's start is the
  // number of places.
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
  // Without a third byte to look at, each one matches.
  const __m128i va2 = _mm_set1_epi8(t.a2), vb2 = _mm_set1_epi8(t.b2);
  const __m128i any3 = t.third ? _mm_setzero_si128() : _mm_set1_epi8(-1);
  // With more than 16 bytes in the set these comparisons are incomplete, and their result is
  // replaced after the inner loop.
  const int nfirst = std::min(t.byte_count, 16);
  Carry carry = carry_at(b, from);
  size_t i = from;
  // The load at p + 2 reaches b[i + 65] in the last quarter, so that byte must be readable even
  // when the block ends at i + 64.
  for (; i + 64 <= to && i + 65 < readable; i += 64) {
    uint64_t nls = 0, crs = 0, firsts = 0, cs = 0;
    for (int k = 0; k < 4; k++) {
      const char* p = b + i + 16 * k;
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // y and z are the same bytes shifted by one and two, so bit n of each comparison speaks of a
      // text starting at byte n. A text starting at byte 63 is thus found with its next bytes in
      // the following stretch.
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
      __m128i f = _mm_setzero_si128();
      for (int j = 0; j < nfirst; j++)
        f = _mm_or_si128(f, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(t.bytes[j]))));
      const __m128i ca =
          _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(x, va0), _mm_cmpeq_epi8(y, va1)),
                        _mm_or_si128(_mm_cmpeq_epi8(z, va2), any3));
      const __m128i cb =
          _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(x, vb0), _mm_cmpeq_epi8(y, vb1)),
                        _mm_or_si128(_mm_cmpeq_epi8(z, vb2), any3));
      const __m128i c = _mm_or_si128(ca, cb);
      const int sh = 16 * k;
      nls |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vnl)))} << sh;
      crs |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vcr)))} << sh;
      firsts |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(f))} << sh;
      cs |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(c))} << sh;
    }
    if (t.byte_count > 16)
      firsts = ~uint64_t{0};  // every line start gets a look
    // Offsets are 32 bits wide and UINT32_MAX is the end mark, so the buffer positions must stay
    // below it.
    out = put_bits(places(nls, crs, firsts, cs, carry), static_cast<uint32_t>(i), out);
  }
  // The carry is not handed on: the tail looks at b[i - 1] itself.
  return find_tail(b, i, to, readable, t, out);
}
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PAMU_WIDE_SCAN 1
// The target attribute lets this one function use AVX2 while the rest of the program still runs on
// older processors. It may be called only after the check in best_scan_width.
__attribute__((target("avx2,popcnt,bmi,bmi2"))) uint32_t* find_avx2(const char* b,
                                                                    size_t from,
                                                                    size_t to,
                                                                    size_t readable,
                                                                    const ScanTables& t,
                                                                    uint32_t* out) {
  const __m256i vnl = _mm256_set1_epi8('\n'), vcr = _mm256_set1_epi8('\r');
  const __m256i va0 = _mm256_set1_epi8(t.a0), va1 = _mm256_set1_epi8(t.a1);
  const __m256i vb0 = _mm256_set1_epi8(t.b0), vb1 = _mm256_set1_epi8(t.b1);
  const __m256i va2 = _mm256_set1_epi8(t.a2), vb2 = _mm256_set1_epi8(t.b2);
  const __m256i any3 = t.third ? _mm256_setzero_si256() : _mm256_set1_epi8(-1);
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.lo));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.hi));
  const __m256i low4 = _mm256_set1_epi8(0x0f), zero = _mm256_setzero_si256();
  Carry carry = carry_at(b, from);
  size_t i = from;
  for (; i + 64 <= to && i + 65 < readable; i += 64) {
    uint64_t nls = 0, crs = 0, firsts = 0, cs = 0;
    for (int k = 0; k < 2; k++) {
      const char* p = b + i + 32 * k;
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
      // Looks up both nibbles of each byte: '0' (0x30) gives lo[0] & hi[3], which share a bit, so
      // the result is not 0. There is no byte-wise shift, so the 16-bit one drags in bits of the
      // neighbouring byte, which low4 clears.
      const __m256i cls = _mm256_and_si256(
          _mm256_shuffle_epi8(lo, _mm256_and_si256(x, low4)),
          _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(x, 4), low4)));
      const __m256i ca =
          _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(x, va0), _mm256_cmpeq_epi8(y, va1)),
                           _mm256_or_si256(_mm256_cmpeq_epi8(z, va2), any3));
      const __m256i cb =
          _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(x, vb0), _mm256_cmpeq_epi8(y, vb1)),
                           _mm256_or_si256(_mm256_cmpeq_epi8(z, vb2), any3));
      const __m256i c = _mm256_or_si256(ca, cb);
      const int sh = 32 * k;
      // The mask comes as an int, negative when byte 31 matches; without the cast to 32 bits its
      // sign would fill the upper half of the 64-bit mask.
      nls |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, vnl)))} << sh;
      crs |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, vcr)))} << sh;
      // The comparison marks bytes outside the set, hence the inversion. It is done in 32 bits,
      // before widening, so that the upper half stays 0.
      firsts |= uint64_t{~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(cls, zero)))}
                << sh;
      cs |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(c))} << sh;
    }
    out = put_bits(places(nls, crs, firsts, cs, carry), static_cast<uint32_t>(i), out);
  }
  return find_tail(b, i, to, readable, t, out);
}

// As find_avx2, but one register holds the whole stretch and comparisons give 64-bit masks
// directly, so there are no halves to join. It too needs the processor check first.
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
  const __m512i va2 = _mm512_set1_epi8(t.a2), vb2 = _mm512_set1_epi8(t.b2);
  const uint64_t any3 = t.third ? 0 : ~uint64_t{0};
  const __m512i lo = _mm512_loadu_si512(t.lo);
  const __m512i hi = _mm512_loadu_si512(t.hi);
  const __m512i low4 = _mm512_set1_epi8(0x0f);
  Carry carry = carry_at(b, from);
  size_t i = from;
  for (; i + 64 <= to && i + 65 < readable; i += 64) {
    const __m512i x = _mm512_loadu_si512(b + i);
    const __m512i y = _mm512_loadu_si512(b + i + 1);
    const __m512i z = _mm512_loadu_si512(b + i + 2);
    const uint64_t nls = _mm512_cmpeq_epi8_mask(x, vnl);
    const uint64_t crs = _mm512_cmpeq_epi8_mask(x, vcr);
    // Sets a bit where the two lookups share one, so no inversion is needed here.
    const uint64_t firsts = _mm512_test_epi8_mask(
        _mm512_shuffle_epi8(lo, _mm512_and_si512(x, low4)),
        _mm512_shuffle_epi8(hi, _mm512_and_si512(_mm512_srli_epi16(x, 4), low4)));
    // y is compared only where x matched, which ANDs the two conditions.
    const uint64_t ca = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(x, va0), y, va1) &
                        (_mm512_cmpeq_epi8_mask(z, va2) | any3);
    const uint64_t cb = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(x, vb0), y, vb1) &
                        (_mm512_cmpeq_epi8_mask(z, vb2) | any3);
    const uint64_t cs = ca | cb;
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
  // Needed before the feature queries in case this runs from a static initializer, ahead of the
  // runtime's own setup.
  __builtin_cpu_init();
  const bool bits = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2");
  if (bits && __builtin_cpu_supports("avx2"))
    w = ScanWidth::Avx2;
  // Tested after AVX2 so that the wider kernel wins when both are there.
  if (bits && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
    w = ScanWidth::Avx512;
#endif
  // Relies on the enumerators standing narrowest first: an AVX2 processor limited to Sse2 gets
  // Sse2, and with the limit at Avx512 it keeps Avx2.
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
    // Also takes a width whose case is not compiled in, so there is a kernel to return in each
    // build.
    default:
      return find_bytes;
  }
}

}  // namespace

FindEvents best_finder() {
  return finder_for(best_scan_width());
}

ScanWidth limit_scan_width(ScanWidth w) {
  // A plain global, read when a finder is chosen: a kernel pointer taken earlier stays as it was,
  // and changing the limit while another thread chooses is a data race.
  scan_width_limit = w;
  return best_scan_width();
}

}  // namespace pamu
