// The line diff: which lines of a text someone edited are lines of the text they were given,
// left as they were. Untouched lines are matched by position, not by their text alone, so that
// two lines that look alike (one character in its two CP932 forms) each keep their own bytes.
//
// Lines are compared as numbers (LineNumbers gives equal lines equal numbers), so the caller
// decides what makes two lines the same. Time is linear for a few edits; memory is a few words
// a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pamu {

// A line that matches nothing (and, in the result, a line of b that matched nothing).
inline constexpr uint32_t kNoLine = 0xFFFFFFFF;

// For each line of `b`, the line of `a` it is (kNoLine for a line added or changed). The
// matched pairs rise in both a and b, and are as many as they can be where that is cheap: the
// equal runs at both ends first, then lines found once on each side anchor the rest, and the
// stretches between anchors get a shortest edit script, which settles for a good one once its
// cost passes a bound instead of growing with the square of the lines. Numbers must be below
// kNoLine - 1; kNoLine matches nothing.
std::vector<uint32_t> match_lines(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// After match_lines: the lines of `b` still unmatched that are lines of `a` still unmatched,
// such as a block the user moved. Each is matched with the first such line of `a` not taken
// yet, so that a moved block keeps its order. `m`, the result of match_lines, is completed in
// place and no longer rises everywhere. Returns the lines of `b` matched here, rising.
std::vector<uint32_t> match_moved(const std::vector<uint32_t>& a,
                                  const std::vector<uint32_t>& b,
                                  std::vector<uint32_t>& m);

// Numbers for lines by their bytes: the same bytes, the same number, counted from 0.
class LineNumbers {
 public:
  // `expected`: how many lines will be added at most (the table is sized for them once).
  explicit LineNumbers(size_t expected = 0);
  // The number of `line`, a new one when it was not added before. Only a view is kept: the
  // bytes must stay in place while this object lives.
  uint32_t add(std::string_view line);
  // The number of `line`, or kNoLine when it was never added.
  uint32_t find(std::string_view line) const;
  // The same for `n` lines at once (faster: the table is fetched ahead).
  void add(const std::string_view* lines, size_t n, uint32_t* numbers);
  void find(const std::string_view* lines, size_t n, uint32_t* numbers) const;
  // The text of number `n`.
  std::string_view text(uint32_t n) const { return texts_[n]; }
  size_t size() const { return texts_.size(); }

 private:
  size_t slot_of(std::string_view line, uint32_t hash) const;
  void grow();
  // Calls found(k, hash, slot) for each of the lines, its slot fetched ahead.
  template <class Found>
  void each_slot(const std::string_view* lines, size_t n, Found found) const;

  std::vector<std::string_view> texts_;  // by number
  std::vector<uint32_t> hashes_;         // by number: most lines that differ differ here
  std::vector<uint32_t> slots_;          // open addressing: number + 1, 0 for a free slot
};

}  // namespace pamu
