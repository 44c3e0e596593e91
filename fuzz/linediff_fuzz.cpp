// The line diff on any two sequences of line numbers. match_lines: each line of the second is
// matched with an equal line of the first or with none, the matches rise on both sides, a line
// without a number matches nothing, the same inputs give the same matching, and where no line
// is found once on each side (nothing to anchor on) a small pair gets as many matches as a
// longest common subsequence has. match_moved then: the matches made before stay, no line of
// the first is taken twice, and of each number as many lines are matched as both sides have,
// the moved ones in their order.
//
// Input: a byte for how many different lines there are, one for the share of the lines that
// the first sequence takes; then a byte a line, its number (255: none, kNoLine).
#include <algorithm>
#include <map>
#include <vector>

#include "fuzz.h"
#include "session/linediff.h"
#include "support/lcs_reference.h"

using namespace pamu;
using test::lcs;

namespace {

// Whether some number is found exactly once in a[a0, a1) and once in b[b0, b1).
bool some_line_unique_on_both_sides(const std::vector<uint32_t>& a,
                                    const std::vector<uint32_t>& b,
                                    size_t a0,
                                    size_t a1,
                                    size_t b0,
                                    size_t b1) {
  std::map<uint32_t, std::pair<int, int>> count;
  for (size_t i = a0; i < a1; i++)
    if (a[i] != kNoLine)
      count[a[i]].first++;
  for (size_t j = b0; j < b1; j++)
    if (b[j] != kNoLine)
      count[b[j]].second++;
  for (const auto& [n, c] : count)
    if (c.first == 1 && c.second == 1)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes b(data, size);
  // Few kinds of line make many look-alikes; many make unique lines that anchor.
  const uint32_t kinds = 1 + b.byte();
  const size_t share = b.byte();
  const size_t n = b.left(), in_a = n * share / 256;
  std::vector<uint32_t> a, c;
  for (size_t k = 0; k < n; k++) {
    const uint8_t v = b.byte();
    (k < in_a ? a : c).push_back(v == 255 ? kNoLine : v % kinds);
  }

  const std::vector<uint32_t> m = match_lines(a, c);
  FUZZ_CHECK(m.size() == c.size());
  size_t matched = 0;
  int64_t last = -1;
  for (size_t j = 0; j < m.size(); j++) {
    if (m[j] == kNoLine)
      continue;
    FUZZ_CHECK(m[j] < a.size());
    FUZZ_CHECK(static_cast<int64_t>(m[j]) > last);
    FUZZ_CHECK(a[m[j]] == c[j] && c[j] != kNoLine);
    last = m[j];
    matched++;
  }
  FUZZ_CHECK(match_lines(a, c) == m);

  // The equal runs at both ends are matched as they stand.
  size_t a0 = 0, b0 = 0, a1 = a.size(), b1 = c.size();
  for (; a0 < a1 && b0 < b1 && a[a0] == c[b0] && a[a0] != kNoLine; a0++, b0++)
    FUZZ_CHECK(m[b0] == a0);
  for (; a0 < a1 && b0 < b1 && a[a1 - 1] == c[b1 - 1] && c[b1 - 1] != kNoLine; a1--, b1--)
    FUZZ_CHECK(m[b1 - 1] == a1 - 1);
  // Between them, without an anchor, the shortest edit script decides: in a small text it
  // never settles for less.
  if (a.size() + c.size() <= 400 && !some_line_unique_on_both_sides(a, c, a0, a1, b0, b1))
    FUZZ_CHECK(matched == lcs(a, c));

  // The lines left over, matched by their numbers.
  std::vector<uint32_t> all = m;
  const std::vector<uint32_t> moved = match_moved(a, c, all);
  FUZZ_CHECK(all.size() == c.size());
  std::vector<uint32_t> newly;
  std::vector<bool> taken(a.size(), false);
  std::map<uint32_t, uint32_t> last_moved;  // by number: the line of a the last moved one took
  for (size_t j = 0; j < all.size(); j++) {
    if (m[j] != kNoLine) {
      FUZZ_CHECK(all[j] == m[j]);
    } else if (all[j] != kNoLine) {
      newly.push_back(static_cast<uint32_t>(j));
      auto [at, first] = last_moved.try_emplace(c[j], all[j]);
      if (!first) {
        FUZZ_CHECK(all[j] > at->second);
        at->second = all[j];
      }
    }
    if (all[j] == kNoLine)
      continue;
    FUZZ_CHECK(all[j] < a.size());
    FUZZ_CHECK(a[all[j]] == c[j] && c[j] != kNoLine);
    FUZZ_CHECK(!taken[all[j]]);
    taken[all[j]] = true;
  }
  FUZZ_CHECK(moved == newly);
  // Of each number, as many lines are matched as the side with fewer has.
  std::map<uint32_t, std::pair<size_t, size_t>> count;  // on a's side, on b's
  std::map<uint32_t, size_t> pairs;
  for (uint32_t x : a)
    if (x != kNoLine)
      count[x].first++;
  for (size_t j = 0; j < c.size(); j++) {
    if (c[j] != kNoLine)
      count[c[j]].second++;
    if (all[j] != kNoLine)
      pairs[c[j]]++;
  }
  for (const auto& [x, k] : count)
    FUZZ_CHECK(pairs[x] == std::min(k.first, k.second));
  return 0;
}
