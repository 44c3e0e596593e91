/*
 * Prepares the header, prompt and status patterns for quick matching and searches text for the
 * status ones. Both loaders pass their texts to take, which builds a table from first byte to
 * pattern bits, and this lets the matchers skip patterns that cannot fit. The status search steps
 * from candidate to candidate and compares in full only there. The views point into the session's
 * buffers or into utf8_, so a changed text needs a new load.
 */
#include "log/log_patterns.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "platform/cp932_utf8.h"
#include "session/state.h"

namespace pamu {

void LogPatterns::load() {
  // The order matters: header_kind tests bit 0 for 'W' and bit 1 for 'M'.
  take({mes1, mes2, cut0, cut1, cut4, cut5, cut6, cut7}, {cut2, cut3});
}

void LogPatterns::load_utf8() {
  const char* texts[10] = {mes1, mes2, cut0, cut1, cut4, cut5, cut6, cut7, cut2, cut3};
  for (int k = 0; k < 10; k++)
    utf8_[k] = cp932_to_utf8(texts[k]);
  take({utf8_[0], utf8_[1], utf8_[2], utf8_[3], utf8_[4], utf8_[5], utf8_[6], utf8_[7]},
       {utf8_[8], utf8_[9]});
}

void LogPatterns::take(const std::string_view (&begins)[8], const std::string_view (&anywhere)[2]) {
  // The bits are ORed in below, so those of an earlier load must go first.
  std::memset(by_first_, 0, sizeof by_first_);
  always_ = 0;
  for (int k = 0; k < 8; k++) {
    begins_[k] = begins[k];
    if (begins_[k].empty())
      always_ |= 1 << k;
    else
      by_first_[static_cast<uint8_t>(begins_[k][0])] |= 1 << k;
  }
  anywhere_[0] = anywhere[0];
  anywhere_[1] = anywhere[1];
  // The floor of 1 keeps a caller's "longest minus one" from wrapping below zero.
  longest_anywhere_ = std::max<size_t>({1, anywhere_[0].size(), anywhere_[1].size()});
  fast_scan_ = true;
  for (std::string_view a : anywhere_)
    fast_scan_ = fast_scan_ && a.size() >= 2 && a.find_first_of("\r\n") == std::string_view::npos;
}

// Every line of a body is looked through for the status texts, so this is the indexer's inner
// loop: candidates are found by their first two bytes, sixteen positions at a time.
bool LogPatterns::contains_anywhere(std::string_view text) const {
  if (!fast_scan())
    return contains_long(text);
  const char* e = text.data() + text.size();
  // A candidate matches in two bytes only; when the full comparison fails, the search resumes one
  // byte further, so overlapping starts are not missed.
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
  // The two loads together read p[0] to p[16], hence 17 readable bytes.
  for (; lim - p >= 2 && e - p >= 17; p += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i m = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, va0), _mm_cmpeq_epi8(y, va1)),
                             _mm_and_si128(_mm_cmpeq_epi8(x, vb0), _mm_cmpeq_epi8(y, vb1)));
    unsigned bits = _mm_movemask_epi8(m);
    if (bits != 0) {
      const char* q = p + __builtin_ctz(bits);
      // The lowest set bit is the earliest hit: bits 0x28 give offset 3. If that pair crosses lim,
      // later ones do too.
      return lim - q >= 2 ? q : lim;
    }
  }
#endif
  // Handles the tail too short for a full load, or the whole range without SSE2.
  for (; lim - p >= 2; p++) {
    if ((p[0] == a0 && p[1] == a1) || (p[0] == b0 && p[1] == b1))
      return p;
  }
  return lim;
}

// The same for patterns shorter than two bytes (never the case with the host's texts).
bool LogPatterns::contains_long(std::string_view text) const {
  // Also used when a pattern holds a CR or LF, since fast_scan_ is then false too.
  for (std::string_view a : anywhere_) {
    if (a.empty() || text.find(a) != std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace pamu
