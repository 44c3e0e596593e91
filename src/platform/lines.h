// Lines of a text whose lines end in LF, CR LF or a lone CR (an editor that writes CR alone
// means a line end by it, and the host would take it for one too).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pamu {

// The next line of `data` from `pos`: its bytes and its line end (CR LF, LF, a lone CR, or
// nothing for a last line without one); `pos` moves past it. False at the end. Neither CP932
// nor the user's character sets have CR or LF inside a character.
inline bool next_line(std::string_view data,
                      size_t& pos,
                      std::string_view& bytes,
                      std::string_view& end) {
  if (pos >= data.size())
    return false;
  const char* const p = data.data() + pos;
  const size_t left = data.size() - pos;
  // The first CR or LF ends the line: a CR with a LF after it is one line end.
  size_t stop = 0;
#if defined(__SSE2__)
  const __m128i vlf = _mm_set1_epi8('\n'), vcr = _mm_set1_epi8('\r');
  for (; stop + 16 <= left; stop += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stop));
    const unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, vlf), _mm_cmpeq_epi8(x, vcr))));
    if (m != 0) {
      stop += static_cast<size_t>(__builtin_ctz(m));
      goto found;
    }
  }
#endif
  while (stop < left && p[stop] != '\n' && p[stop] != '\r')
    stop++;
#if defined(__SSE2__)
found:
#endif
  size_t end_len = 0;
  if (stop < left)
    end_len = p[stop] == '\r' && stop + 1 < left && p[stop + 1] == '\n' ? 2 : 1;
  bytes = data.substr(pos, stop);
  end = data.substr(pos + stop, end_len);
  pos += stop + end_len;
  return true;
}

// Where the line `count` lines after the one at `pos` starts (as that many next_line calls would
// leave `pos`), or the end of `data`: the line ends are counted sixteen bytes at a time (a LF,
// or a CR without a LF after it).
inline size_t skip_lines(std::string_view data, size_t pos, size_t count) {
  const char* const p = data.data();
  const size_t n = data.size();
#if defined(__SSE2__)
  const __m128i vlf = _mm_set1_epi8('\n'), vcr = _mm_set1_epi8('\r');
  while (count > 0 && pos + 17 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + 1));
    const __m128i ends = _mm_or_si128(
        _mm_cmpeq_epi8(x, vlf), _mm_andnot_si128(_mm_cmpeq_epi8(y, vlf), _mm_cmpeq_epi8(x, vcr)));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(ends));
    // The bits of m counted (without a call where the processor's instruction is not assumed).
    unsigned c = m - ((m >> 1) & 0x5555u);
    c = (c & 0x3333u) + ((c >> 2) & 0x3333u);
    c = (c + (c >> 4)) & 0x0F0Fu;
    c = (c + (c >> 8)) & 0x1Fu;
    if (c < count) {
      count -= c;
      pos += 16;
      continue;
    }
    for (; count > 1; count--)
      m &= m - 1;
    return pos + static_cast<size_t>(__builtin_ctz(m)) + 1;
  }
#endif
  std::string_view bytes, end;
  for (; count > 0 && next_line(data, pos, bytes, end); count--) {
  }
  return pos;
}

}  // namespace pamu
