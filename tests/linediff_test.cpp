// The line diff: which lines of an edited text are the given text's lines left alone, by
// position, so that lines that look alike each stay themselves.
#include "session/linediff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/lcs_reference.h"

using namespace pamu;
using test::lcs;

namespace {

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

// The two texts numbered by LineNumbers, as the callers do: the edited lines added, the given
// ones looked up.
struct Numbered {
  std::vector<uint32_t> a, b;
};
Numbered number(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  LineNumbers n(b.size());
  Numbered out;
  for (const std::string& l : b)
    out.b.push_back(n.add(l));
  for (const std::string& l : a)
    out.a.push_back(n.find(l));
  return out;
}

// Every match pairs equal lines, and the pairs rise on both sides.
void expect_valid(const std::vector<uint32_t>& a,
                  const std::vector<uint32_t>& b,
                  const std::vector<uint32_t>& m) {
  ASSERT_EQ(m.size(), b.size());
  int64_t last = -1;
  for (size_t j = 0; j < m.size(); j++) {
    if (m[j] == kNoLine)
      continue;
    ASSERT_LT(m[j], a.size());
    EXPECT_EQ(a[m[j]], b[j]) << "line " << j;
    EXPECT_GT(static_cast<int64_t>(m[j]), last) << "line " << j;
    last = m[j];
  }
}

size_t matched(const std::vector<uint32_t>& m) {
  size_t n = 0;
  for (uint32_t x : m)
    n += x != kNoLine;
  return n;
}

}  // namespace

TEST(LineDiff, Cases) {
  struct Case {
    const char* name;
    const char* a;  // lines, one word each; "A:纊" stands for a line shown alike in two forms
    const char* b;
    // For each line of b: the line of a it is, "-" for a line of its own, "?" for either of
    // two look-alikes (the edit cannot say which went).
    const char* want;
  };
  const Case cases[] = {
      {"both empty", "", "", ""},
      {"all new", "", "x y", "- -"},
      {"all deleted", "x y", "", ""},
      {"untouched look-alikes stay in place", "> A:纊 A:纊 <", "> A:纊 A:纊 <", "0 1 2 3"},
      {"the line above look-alikes changed", "> A:纊 A:纊 <", "! A:纊 A:纊 <", "- 1 2 3"},
      {"one of two look-alikes deleted", "> A:纊 A:纊 <", "> A:纊 <", "0 ? 3"},
      {"a look-alike added between", "> A:纊 A:纊 <", "> A:纊 A:纊 A:纊 <", "0 ? ? ? 3"},
      {"a changed line in the middle", "a b c d e", "a b X d e", "0 1 - 3 4"},
      {"the first of two like entries deleted", "ER1 Y t1 // S ER2 Y t2 // S", "ER2 Y t2 // S",
       "5 6 7 8 9"},
      {"the second of two like entries deleted", "ER1 Y t1 // S ER2 Y t2 // S", "ER1 Y t1 // S",
       "0 1 2 3 4"},
      {"an entry put between two", "ER1 Y t1 // S ER2 Y t2 // S",
       "ER1 Y t1 // S ER3 Y t3 // S ER2 Y t2 // S", "0 1 2 3 4 - ? - ? ? 5 6 7 8 9"},
      {"repeated lines added at the end", "Y S Y S", "Y S Y S Y S Y S", "0 1 2 3 - - - -"},
      {"repeated lines added at the start", "Y S t", "Y Y Y S t", "? ? ? 1 2"},
      {"lines swapped", "a b c d", "c d a b", "- - 0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want = words(c.want);
    Numbered n = number(words(c.a), words(c.b));
    std::vector<uint32_t> m = match_lines(n.a, n.b);
    ASSERT_EQ(m.size(), want.size());
    size_t either = 0;
    for (size_t j = 0; j < m.size(); j++) {
      if (want[j] == "?") {
        either++;
        continue;
      }
      uint32_t line = want[j] == "-" ? kNoLine : static_cast<uint32_t>(std::stoul(want[j]));
      EXPECT_EQ(m[j], line) << "line " << j;
    }
    // Of the look-alikes, as many as can be kept are kept, each with a line like itself.
    expect_valid(n.a, n.b, m);
    if (either) {
      EXPECT_EQ(matched(m), lcs(n.a, n.b));
    }
  }
}

TEST(LineDiff, MovedLinesAreMatchedAfterwards) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    const char* want;  // for each line of b: the line of a it is, or "-"
  };
  const Case cases[] = {
      {"nothing moved", "a b c", "a X c", "0 - 2"},
      {"blocks swapped", "a b c d", "c d a b", "2 3 0 1"},
      {"a block moved up", "a b c d e", "d e a b c", "3 4 0 1 2"},
      {"a line moved past look-alikes", "u A:纊 A:纊", "A:纊 A:纊 u", "1 2 0"},
      {"a moved block of look-alikes keeps its order", "x A:纊 A:纊 y", "y A:纊 A:纊 x", "3 1 2 0"},
      {"a line deleted twice over and typed once", "a q b q", "q a b", "1 0 2"},
      {"more moved than there were", "a b", "b a a", "1 0 -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Numbered n = number(words(c.a), words(c.b));
    std::vector<uint32_t> m = match_lines(n.a, n.b);
    const std::vector<uint32_t> rising = m;
    std::vector<uint32_t> moved = match_moved(n.a, n.b, m);
    std::vector<std::string> want = words(c.want);
    ASSERT_EQ(m.size(), want.size());
    std::vector<uint32_t> want_moved;
    for (size_t j = 0; j < m.size(); j++) {
      uint32_t line = want[j] == "-" ? kNoLine : static_cast<uint32_t>(std::stoul(want[j]));
      EXPECT_EQ(m[j], line) << "line " << j;
      if (m[j] != rising[j]) {
        EXPECT_EQ(rising[j], kNoLine) << "line " << j;
        want_moved.push_back(static_cast<uint32_t>(j));
      }
    }
    EXPECT_EQ(moved, want_moved);
  }
}

TEST(LineDiff, LinesWithoutANumberMatchNothing) {
  // A line of the user's with a lost character, and an original that came back in no form.
  std::vector<uint32_t> m = match_lines({0, kNoLine, 1}, {0, kNoLine, 1});
  EXPECT_EQ(m, (std::vector<uint32_t>{0, kNoLine, 2}));
}

TEST(LineDiff, ShortestScriptIsExactWhereNoLineIsUnique) {
  // Two kinds of line only, each on both sides more than once: no anchors, the edit script
  // alone decides, and it is a shortest one.
  std::mt19937 rng(14);
  int tried = 0;
  while (tried < 300) {
    std::vector<uint32_t> a(rng() % 40 + 4), b(rng() % 40 + 4);
    for (auto& x : a)
      x = rng() % 2;
    for (auto& x : b)
      x = rng() % 2;
    auto count = [](const std::vector<uint32_t>& v, uint32_t x) {
      return std::count(v.begin(), v.end(), x);
    };
    if (count(a, 0) < 2 || count(a, 1) < 2 || count(b, 0) < 2 || count(b, 1) < 2)
      continue;
    tried++;
    std::vector<uint32_t> m = match_lines(a, b);
    expect_valid(a, b, m);
    ASSERT_EQ(matched(m), lcs(a, b)) << "try " << tried;
  }
}

TEST(LineDiff, FewEditsKeepEveryOtherLine) {
  // A long text of entries, many lines alike ("Y", "//", "S", empty quote lines), a few lines
  // changed, deleted and added: every line not touched is matched.
  std::mt19937 rng(7);
  std::vector<uint32_t> a;
  for (int k = 0; k < 20000; k++)
    a.push_back(rng() % 3 ? 100 + k : rng() % 5);  // unique text, or a line like many
  std::vector<uint32_t> b = a;
  int edits = 0;
  for (int e = 0; e < 40; e++, edits++) {
    size_t at = rng() % b.size();
    switch (e % 3) {
      case 0:
        b[at] = 1000000 + e;  // changed
        break;
      case 1:
        b.erase(b.begin() + static_cast<long>(at));
        break;
      default:
        b.insert(b.begin() + static_cast<long>(at), rng() % 5);  // a line like many, added
    }
  }
  std::vector<uint32_t> m = match_lines(a, b);
  expect_valid(a, b, m);
  EXPECT_GE(matched(m), b.size() - static_cast<size_t>(edits));
}

TEST(LineDiff, ManyEditsAmongAlikeLinesStayValid) {
  // No unique line and edits everywhere: past its cost bound the script settles for a good
  // split, and what it gives is still a valid matching that keeps most lines.
  std::mt19937 rng(3);
  std::vector<uint32_t> a(30000), b;
  for (auto& x : a)
    x = rng() % 3;
  for (uint32_t x : a) {
    if (rng() % 4 == 0)
      continue;  // deleted
    b.push_back(x);
    if (rng() % 4 == 0)
      b.push_back(rng() % 3);  // added
  }
  std::vector<uint32_t> m = match_lines(a, b);
  expect_valid(a, b, m);
  EXPECT_GT(matched(m), a.size() / 2);
}

TEST(LineNumbers, SameBytesSameNumber) {
  std::vector<std::string> lines;
  for (int k = 0; k < 5000; k++)  // far past the first table, so it grows
    lines.push_back("line " + std::to_string(k % 2500));
  LineNumbers n(4);
  for (size_t k = 0; k < lines.size(); k++)
    EXPECT_EQ(n.add(lines[k]), k % 2500);
  EXPECT_EQ(n.size(), 2500u);
  EXPECT_EQ(n.find("line 17"), 17u);
  EXPECT_EQ(n.text(17), "line 17");
  EXPECT_EQ(n.find("line 2500"), kNoLine);
  EXPECT_EQ(n.find(""), kNoLine);
  EXPECT_EQ(n.add(""), 2500u);
  EXPECT_EQ(n.find(""), 2500u);
}
