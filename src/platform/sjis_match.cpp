#include "platform/sjis_match.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/sjis.h"

namespace pamu {

namespace {

bool ascii_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// How common a byte is in the host's Japanese text, lower is rarer: the blank and the lead
// bytes of punctuation, hiragana and katakana stand everywhere; ASCII letters and digits often.
int commonness(unsigned char c) {
  if (c == ' ' || (c >= 0x81 && c <= 0x83))
    return 3;
  if (c < 0x80 && (ascii_letter(c) || (c >= '0' && c <= '9')))
    return 2;
  return 1;
}

}  // namespace

SjisPattern::SjisPattern(std::string_view text) {
  // Characters from the start, read as the screen reads them.
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t k = 0; k < text.size();) {
    const unsigned char c = p[k];
    if (sjis_char_len(p + k, text.size() - k) == 2) {
      text_.append(text.substr(k, 2));
      fold_.append(text.substr(k, 2));
      mask_.append(2, '\0');
      k += 2;
    } else if (sjis_lead(c) && k + 1 == text.size()) {
      break;  // a lead byte alone at the end: it could stand for half a character
    } else {
      text_ += static_cast<char>(c);
      fold_ += static_cast<char>(ascii_letter(c) ? c | 0x20 : c);
      mask_ += static_cast<char>(ascii_letter(c) ? 0x20 : 0);
      k++;
    }
  }
  if (text_.empty())
    return;
  // The rarest place first; then the rarest other one, as far from it as can be.
  const size_t n = text_.size();
  auto rank = [&](size_t j) { return commonness(static_cast<unsigned char>(text_[j])); };
  size_t a = 0;
  for (size_t j = 1; j < n; j++) {
    if (rank(j) < rank(a))
      a = j;
  }
  size_t b = a;
  for (size_t j = 0; j < n; j++) {
    if (j == a)
      continue;
    const size_t dj = j > a ? j - a : a - j, db = b > a ? b - a : a - b;
    if (b == a || rank(j) < rank(b) || (rank(j) == rank(b) && dj > db))
      b = j;
  }
  key_[0] = a;
  key_[1] = b;
}

bool sjis_boundary(const char* b, size_t at, size_t readable, SjisScan& st) {
  if (at == 0)
    return st.start_boundary;
  size_t j = at;
  while (j > 0 && sjis_lead(static_cast<uint8_t>(b[j - 1]))) {
    if (j > st.run_from && j <= st.run_to) {
      j = st.run_from;  // the rest of the run is known
      break;
    }
    j--;
  }
  st.run_from = j;
  st.run_to = at;
  // The run pairs up from its first byte; from its second when that first byte is the buffer's
  // and the trail of a character that starts before the buffer.
  const size_t first = j == 0 && !st.start_boundary ? 1 : j;
  if (((at - first) & 1) == 0)
    return true;
  // The run's last byte starts a character: it stands alone unless a trail byte follows.
  return at >= readable || !sjis_trail(static_cast<uint8_t>(b[at]));
}

namespace {

// The places p = i + k of a round whose candidate bit k is set in m, before `to`, in order:
// the first that is a match.
inline size_t first_match(uint64_t m,
                          size_t i,
                          size_t to,
                          size_t readable,
                          const SjisPattern& pat,
                          const char* b,
                          SjisScan& st) {
  if (to - i < 64)
    m &= (uint64_t{1} << (to - i)) - 1;
  while (m) {
    const size_t p = i + std::countr_zero(m);
    if (pat.same_at(b + p) && sjis_boundary(b, p, readable, st))
      return p;
    m &= m - 1;
  }
  return kNoMatch;
}

// One place at a time, from i on; a key byte that needs no fold is looked for with memchr.
size_t find_tail(const SjisPattern& pat,
                 const char* b,
                 size_t i,
                 size_t to,
                 size_t readable,
                 SjisScan& st) {
  const size_t n = pat.size();
  if (readable < n)
    return kNoMatch;
  const size_t end = std::min(to, readable - n + 1);  // candidates before this
  const size_t k = pat.key(0);
  const unsigned char f = pat.fold(k), m = pat.mask(k);
  while (i < end) {
    if (m == 0) {
      const void* hit = std::memchr(b + i + k, f, end - i);
      if (!hit)
        return kNoMatch;
      i = static_cast<size_t>(static_cast<const char*>(hit) - b) - k;
    } else if ((static_cast<unsigned char>(b[i + k]) | m) != f) {
      i++;
      continue;
    }
    if (pat.same_at(b + i) && sjis_boundary(b, i, readable, st))
      return i;
    i++;
  }
  return kNoMatch;
}

// The vector scans compare 64 places at a time: the two key bytes of the text, folded with
// their masks, against the bytes at the same distance from each place. Only the places where
// both agree are looked at closer.
#if defined(__SSE2__)
size_t find_sse2(const SjisPattern& pat,
                 const char* b,
                 size_t from,
                 size_t to,
                 size_t readable,
                 SjisScan& st) {
  const size_t n = pat.size(), k0 = pat.key(0), k1 = pat.key(1);
  const __m128i f0 = _mm_set1_epi8(static_cast<char>(pat.fold(k0)));
  const __m128i m0 = _mm_set1_epi8(static_cast<char>(pat.mask(k0)));
  const __m128i f1 = _mm_set1_epi8(static_cast<char>(pat.fold(k1)));
  const __m128i m1 = _mm_set1_epi8(static_cast<char>(pat.mask(k1)));
  size_t i = from;
  // Every load of a round stays before `readable`: the last reads up to i + n - 1 + 63.
  for (; i < to && i + n + 63 <= readable; i += 64) {
    uint64_t cand = 0;
    for (int q = 0; q < 4; q++) {
      const char* p = b + i + 16 * q;
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k0));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k1));
      const __m128i c = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, m0), f0),
                                      _mm_cmpeq_epi8(_mm_or_si128(y, m1), f1));
      cand |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(c))} << (16 * q);
    }
    if (cand == 0)
      continue;
    const size_t p = first_match(cand, i, to, readable, pat, b, st);
    if (p != kNoMatch)
      return p;
  }
  return i < to ? find_tail(pat, b, i, to, readable, st) : kNoMatch;
}
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PAMU_WIDE_MATCH 1
__attribute__((target("avx2,bmi"))) size_t find_avx2(const SjisPattern& pat,
                                                     const char* b,
                                                     size_t from,
                                                     size_t to,
                                                     size_t readable,
                                                     SjisScan& st) {
  const size_t n = pat.size(), k0 = pat.key(0), k1 = pat.key(1);
  const __m256i f0 = _mm256_set1_epi8(static_cast<char>(pat.fold(k0)));
  const __m256i m0 = _mm256_set1_epi8(static_cast<char>(pat.mask(k0)));
  const __m256i f1 = _mm256_set1_epi8(static_cast<char>(pat.fold(k1)));
  const __m256i m1 = _mm256_set1_epi8(static_cast<char>(pat.mask(k1)));
  size_t i = from;
  for (; i < to && i + n + 63 <= readable; i += 64) {
    const char* p = b + i;
    const __m256i xa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k0));
    const __m256i ya = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k1));
    const __m256i xb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + k0));
    const __m256i yb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + k1));
    const __m256i ca = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(xa, m0), f0),
                                        _mm256_cmpeq_epi8(_mm256_or_si256(ya, m1), f1));
    const __m256i cb = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(xb, m0), f0),
                                        _mm256_cmpeq_epi8(_mm256_or_si256(yb, m1), f1));
    if (_mm256_testz_si256(_mm256_or_si256(ca, cb), _mm256_or_si256(ca, cb)))
      continue;
    uint64_t cand = uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(ca))} |
                    uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(cb))} << 32;
    const size_t q = first_match(cand, i, to, readable, pat, b, st);
    if (q != kNoMatch)
      return q;
  }
  return i < to ? find_tail(pat, b, i, to, readable, st) : kNoMatch;
}
#endif

using FindFn = size_t (*)(const SjisPattern&, const char*, size_t, size_t, size_t, SjisScan&);

SjisScanWidth width_limit = SjisScanWidth::Avx2;

SjisScanWidth best_width() {
  SjisScanWidth w = SjisScanWidth::Bytes;
#if defined(__SSE2__)
  w = SjisScanWidth::Sse2;
#endif
#if defined(PAMU_WIDE_MATCH)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"))
    w = SjisScanWidth::Avx2;
#endif
  return std::min(w, width_limit);
}

FindFn finder_for(SjisScanWidth w) {
  switch (w) {
#if defined(PAMU_WIDE_MATCH)
    case SjisScanWidth::Avx2:
      return find_avx2;
#endif
#if defined(__SSE2__)
    case SjisScanWidth::Sse2:
      return find_sse2;
#endif
    default:
      return find_tail;  // byte by byte
  }
}

FindFn finder = finder_for(best_width());

}  // namespace

size_t sjis_find(const SjisPattern& pat,
                 const char* b,
                 size_t from,
                 size_t to,
                 size_t readable,
                 SjisScan& st) {
  if (pat.empty() || from >= to)
    return kNoMatch;
  return finder(pat, b, from, to, readable, st);
}

std::vector<SjisMatch> sjis_find_all(const SjisPattern& pat, std::string_view line) {
  std::vector<SjisMatch> out;
  SjisScan st;
  for (size_t p = 0;; p++) {
    p = sjis_find(pat, line.data(), p, line.size(), line.size(), st);
    if (p == kNoMatch)
      return out;
    out.push_back({p, pat.size()});
  }
}

SjisScanWidth limit_sjis_scan_width(SjisScanWidth w) {
  width_limit = w;
  const SjisScanWidth taken = best_width();
  finder = finder_for(taken);
  return taken;
}

}  // namespace pamu
