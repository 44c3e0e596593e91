// Test support: the length of a longest common subsequence of two sequences of line numbers,
// the reference a line diff that must find as many matches is held to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "session/linediff.h"

namespace pamu::test {

// By the table, a row at a time; kNoLine equals nothing.
inline size_t lcs(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<size_t> row(b.size() + 1, 0), prev(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); i++) {
    std::swap(row, prev);
    for (size_t j = 1; j <= b.size(); j++)
      row[j] = a[i - 1] == b[j - 1] && a[i - 1] != kNoLine ? prev[j - 1] + 1
                                                           : std::max(prev[j], row[j - 1]);
  }
  return row[b.size()];
}

}  // namespace pamu::test
