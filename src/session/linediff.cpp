#include "session/linediff.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace pamu {

namespace {

// b's lines that match nothing: a number apart from a's kNoLine, so that the two never compare
// equal.
constexpr uint32_t kNoLineB = kNoLine - 1;

// Past this many edit steps in one stretch the shortest script settles for the best split
// found so far; the cost of a stretch then grows with its length times this.
constexpr int kTooExpensive = 256;

class Differ {
 public:
  Differ(const std::vector<uint32_t>& a,
         const std::vector<uint32_t>& b,
         uint32_t ids,
         std::vector<uint32_t>& out)
      : a_(a), b_(b), ids_(ids), out_(out) {}

  void run() {
    // The anchoring pass may look at every line a few times over, and no more.
    budget_ = 16 * (a_.size() + b_.size()) + 4096;
    todo_.push_back({0, static_cast<uint32_t>(a_.size()), 0, static_cast<uint32_t>(b_.size())});
    while (!todo_.empty()) {
      Region r = todo_.back();
      todo_.pop_back();
      // Equal runs at both ends are the same lines, left alone.
      while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a0] == b_[r.b0])
        out_[r.b0++] = r.a0++;
      while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a1 - 1] == b_[r.b1 - 1])
        out_[--r.b1] = --r.a1;
      if (r.a0 == r.a1 || r.b0 == r.b1)
        continue;
      size_t size = (r.a1 - r.a0) + (r.b1 - r.b0);
      if (budget_ >= size) {
        budget_ -= size;
        if (anchor(r))
          continue;
      }
      shortest(r);
    }
  }

 private:
  struct Region {
    uint32_t a0, a1, b0, b1;
  };

  void need_marks() {
    if (count_a_.empty()) {
      count_a_.assign(ids_, 0);
      count_b_.assign(ids_, 0);
      where_a_.assign(ids_, 0);
    }
  }

  // Lines found exactly once in each side of the region, in the longest order they share,
  // become matches; the stretches between them are done on their own. False when there are
  // none.
  bool anchor(const Region& r) {
    need_marks();
    for (uint32_t x = r.a0; x < r.a1; x++) {
      uint32_t id = a_[x];
      if (id < ids_) {
        if (count_a_[id] < 2)
          count_a_[id]++;
        where_a_[id] = x;
      }
    }
    for (uint32_t y = r.b0; y < r.b1; y++) {
      uint32_t id = b_[y];
      if (id < ids_ && count_b_[id] < 2)
        count_b_[id]++;
    }
    cands_.clear();
    for (uint32_t y = r.b0; y < r.b1; y++) {
      uint32_t id = b_[y];
      if (id < ids_ && count_a_[id] == 1 && count_b_[id] == 1)
        cands_.push_back({where_a_[id], y});
    }
    for (uint32_t x = r.a0; x < r.a1; x++)
      if (a_[x] < ids_)
        count_a_[a_[x]] = 0;
    for (uint32_t y = r.b0; y < r.b1; y++)
      if (b_[y] < ids_)
        count_b_[b_[y]] = 0;
    if (cands_.empty())
      return false;

    // The longest run of candidates rising in a as well (patience sorting).
    tails_.clear();
    prev_.resize(cands_.size());
    for (uint32_t i = 0; i < cands_.size(); i++) {
      uint32_t x = cands_[i].x;
      auto at = std::lower_bound(tails_.begin(), tails_.end(), x,
                                 [&](uint32_t t, uint32_t v) { return cands_[t].x < v; });
      prev_[i] = at == tails_.begin() ? kNoLine : *(at - 1);
      if (at == tails_.end())
        tails_.push_back(i);
      else
        *at = i;
    }
    chain_.clear();
    for (uint32_t i = tails_.back(); i != kNoLine; i = prev_[i])
      chain_.push_back(i);
    uint32_t a0 = r.a0, b0 = r.b0;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      const Cand& c = cands_[*it];
      out_[c.y] = c.x;
      if (a0 < c.x && b0 < c.y)
        todo_.push_back({a0, c.x, b0, c.y});
      a0 = c.x + 1;
      b0 = c.y + 1;
    }
    if (a0 < r.a1 && b0 < r.b1)
      todo_.push_back({a0, r.a1, b0, r.b1});
    return true;
  }

  // A shortest edit script for the region (Myers' middle snake, divide and conquer), on the
  // lines that occur on both sides of it only: the others cannot match.
  void shortest(const Region& r) {
    need_marks();
    std::vector<uint8_t>& mark = count_a_;
    xs_.clear();
    ys_.clear();
    for (uint32_t y = r.b0; y < r.b1; y++)
      if (b_[y] < ids_)
        mark[b_[y]] = 1;
    for (uint32_t x = r.a0; x < r.a1; x++)
      if (a_[x] < ids_ && mark[a_[x]]) {
        mark[a_[x]] = 2;
        xs_.push_back(x);
      }
    for (uint32_t y = r.b0; y < r.b1; y++)
      if (b_[y] < ids_ && mark[b_[y]] == 2)
        ys_.push_back(y);
    for (uint32_t y = r.b0; y < r.b1; y++)
      if (b_[y] < ids_)
        mark[b_[y]] = 0;
    for (uint32_t x = r.a0; x < r.a1; x++)
      if (a_[x] < ids_)
        mark[a_[x]] = 0;
    if (xs_.empty() || ys_.empty())
      return;

    xv_.resize(xs_.size());
    yv_.resize(ys_.size());
    for (size_t k = 0; k < xs_.size(); k++)
      xv_[k] = a_[xs_[k]];
    for (size_t k = 0; k < ys_.size(); k++)
      yv_[k] = b_[ys_[k]];
    int n = static_cast<int>(xv_.size()), m = static_cast<int>(yv_.size());
    diags_.assign(2 * (static_cast<size_t>(n) + m + 3), 0);
    fd_ = diags_.data() + m + 1;
    bd_ = diags_.data() + (n + m + 3) + m + 1;

    struct Part {
      int xoff, xlim, yoff, ylim;
      bool minimal;
    };
    std::vector<Part> stack{{0, n, 0, m, false}};
    while (!stack.empty()) {
      Part p = stack.back();
      stack.pop_back();
      while (p.xoff < p.xlim && p.yoff < p.ylim && xv_[p.xoff] == yv_[p.yoff])
        out_[ys_[p.yoff++]] = xs_[p.xoff++];
      while (p.xoff < p.xlim && p.yoff < p.ylim && xv_[p.xlim - 1] == yv_[p.ylim - 1])
        out_[ys_[--p.ylim]] = xs_[--p.xlim];
      if (p.xoff == p.xlim || p.yoff == p.ylim)
        continue;
      Split s = split(p.xoff, p.xlim, p.yoff, p.ylim, p.minimal);
      stack.push_back({s.xmid, p.xlim, s.ymid, p.ylim, s.hi_minimal});
      stack.push_back({p.xoff, s.xmid, p.yoff, s.ymid, s.lo_minimal});
    }
  }

  struct Split {
    int xmid, ymid;
    bool lo_minimal, hi_minimal;
  };

  // The middle of a shortest edit script of xv[xoff, xlim) against yv[yoff, ylim), searched
  // from both ends at once. Unless `minimal`, a search that passes kTooExpensive steps takes
  // the point that got furthest instead.
  Split split(int xoff, int xlim, int yoff, int ylim, bool minimal) {
    int* const fd = fd_;
    int* const bd = bd_;
    const uint32_t* const xv = xv_.data();
    const uint32_t* const yv = yv_.data();
    const int dmin = xoff - ylim, dmax = xlim - yoff;
    const int fmid = xoff - yoff, bmid = xlim - ylim;
    int fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = (fmid - bmid) & 1;
    fd[fmid] = xoff;
    bd[bmid] = xlim;
    for (int c = 1;; ++c) {
      if (fmin > dmin)
        fd[--fmin - 1] = -1;
      else
        ++fmin;
      if (fmax < dmax)
        fd[++fmax + 1] = -1;
      else
        --fmax;
      for (int d = fmax; d >= fmin; d -= 2) {
        int tlo = fd[d - 1], thi = fd[d + 1];
        int x = tlo >= thi ? tlo + 1 : thi;
        int y = x - d;
        while (x < xlim && y < ylim && xv[x] == yv[y]) {
          x++;
          y++;
        }
        fd[d] = x;
        if (odd && bmin <= d && d <= bmax && bd[d] <= x)
          return {x, y, true, true};
      }
      if (bmin > dmin)
        bd[--bmin - 1] = INT_MAX;
      else
        ++bmin;
      if (bmax < dmax)
        bd[++bmax + 1] = INT_MAX;
      else
        --bmax;
      for (int d = bmax; d >= bmin; d -= 2) {
        int tlo = bd[d - 1], thi = bd[d + 1];
        int x = tlo < thi ? tlo : thi - 1;
        int y = x - d;
        while (xoff < x && yoff < y && xv[x - 1] == yv[y - 1]) {
          x--;
          y--;
        }
        bd[d] = x;
        if (!odd && fmin <= d && d <= fmax && x <= fd[d])
          return {x, y, true, true};
      }
      if (minimal || c < kTooExpensive)
        continue;
      // Too costly: split where the forward or the backward search got furthest.
      int fxybest = -1, fxbest = xoff;
      for (int d = fmax; d >= fmin; d -= 2) {
        int x = std::min(fd[d], xlim);
        int y = x - d;
        if (ylim < y) {
          x = ylim + d;
          y = ylim;
        }
        if (fxybest < x + y) {
          fxybest = x + y;
          fxbest = x;
        }
      }
      int bxybest = INT_MAX, bxbest = xlim;
      for (int d = bmax; d >= bmin; d -= 2) {
        int x = std::max(xoff, bd[d]);
        int y = x - d;
        if (y < yoff) {
          x = yoff + d;
          y = yoff;
        }
        if (x + y < bxybest) {
          bxybest = x + y;
          bxbest = x;
        }
      }
      if ((xlim + ylim) - bxybest < fxybest - (xoff + yoff))
        return {fxbest, fxybest - fxbest, true, false};
      return {bxbest, bxybest - bxbest, false, true};
    }
  }

  struct Cand {
    uint32_t x, y;
  };

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  const uint32_t ids_;
  std::vector<uint32_t>& out_;
  size_t budget_ = 0;
  std::vector<Region> todo_;
  // The anchoring pass: counts (0, 1, 2 for more) and places of the numbers in one region.
  std::vector<uint8_t> count_a_, count_b_;
  std::vector<uint32_t> where_a_;
  std::vector<Cand> cands_;
  std::vector<uint32_t> tails_, prev_, chain_;
  // The shortest script: the lines that can match, their places, and the search fronts.
  std::vector<uint32_t> xs_, ys_, xv_, yv_;
  std::vector<int> diags_;
  int* fd_ = nullptr;
  int* bd_ = nullptr;
};

uint32_t hash_of(std::string_view s) {
  size_t h = std::hash<std::string_view>{}(s);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// A table of `n` slots, filled to three quarters at most.
size_t slots_for(size_t lines) {
  return std::max<size_t>(16, lines + lines / 3 + 1);
}

}  // namespace

std::vector<uint32_t> match_lines(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<uint32_t> out(b.size(), kNoLine);
  uint32_t ids = 0;
  bool b_unmatched = false;
  for (uint32_t id : a)
    if (id != kNoLine)
      ids = std::max(ids, id + 1);
  for (uint32_t id : b) {
    if (id == kNoLine)
      b_unmatched = true;
    else
      ids = std::max(ids, id + 1);
  }
  // Positions are kept in 32 bits and the search fronts in int: larger texts get the equal
  // runs at their ends only.
  if (a.size() + b.size() > static_cast<size_t>(INT_MAX / 2 - 4)) {
    size_t k = 0;
    for (; k < a.size() && k < b.size() && a[k] == b[k] && a[k] != kNoLine; k++)
      out[k] = static_cast<uint32_t>(k);
    for (size_t i = a.size(), j = b.size();
         i > k && j > k && a[i - 1] == b[j - 1] && a[i - 1] != kNoLine; i--, j--)
      out[j - 1] = static_cast<uint32_t>(i - 1);
    return out;
  }
  if (!b_unmatched) {
    Differ(a, b, ids, out).run();
    return out;
  }
  // b's lines that match nothing get a number of their own, so that they never equal a's.
  std::vector<uint32_t> b2(b);
  for (uint32_t& id : b2)
    if (id == kNoLine)
      id = kNoLineB;
  Differ(a, b2, ids, out).run();
  return out;
}

std::vector<uint32_t> match_moved(const std::vector<uint32_t>& a,
                                  const std::vector<uint32_t>& b,
                                  std::vector<uint32_t>& m) {
  std::vector<uint32_t> moved;
  std::vector<bool> taken(a.size(), false);
  bool left_in_b = false;
  for (size_t j = 0; j < m.size(); j++) {
    if (m[j] != kNoLine)
      taken[m[j]] = true;
    else if (b[j] != kNoLine)
      left_in_b = true;
  }
  if (!left_in_b)
    return moved;
  // a's lines not taken, by number and then by place.
  std::vector<std::pair<uint32_t, uint32_t>> left;
  for (size_t i = 0; i < a.size(); i++)
    if (!taken[i] && a[i] != kNoLine)
      left.push_back({a[i], static_cast<uint32_t>(i)});
  if (left.empty())
    return moved;
  std::sort(left.begin(), left.end());
  // At the first of each number's lines in `left`: how many of them are taken now.
  std::vector<uint32_t> used(left.size(), 0);
  for (size_t j = 0; j < b.size(); j++) {
    if (m[j] != kNoLine || b[j] == kNoLine)
      continue;
    auto first = std::lower_bound(left.begin(), left.end(), std::make_pair(b[j], uint32_t{0}));
    if (first == left.end() || first->first != b[j])
      continue;
    size_t g = static_cast<size_t>(first - left.begin()), k = g + used[g];
    if (k < left.size() && left[k].first == b[j]) {
      m[j] = left[k].second;
      used[g]++;
      moved.push_back(static_cast<uint32_t>(j));
    }
  }
  return moved;
}

LineNumbers::LineNumbers(size_t expected) {
  slots_.assign(slots_for(expected), 0);
  texts_.reserve(expected);
  hashes_.reserve(expected);
}

size_t LineNumbers::slot_of(std::string_view line, uint32_t hash) const {
  const size_t n = slots_.size();
  // The hash scaled to the table, which need not be a power of two.
  size_t k = static_cast<size_t>((static_cast<uint64_t>(hash) * n) >> 32);
  for (;; k = k + 1 == n ? 0 : k + 1) {
    uint32_t s = slots_[k];
    if (s == 0 || (hashes_[s - 1] == hash && texts_[s - 1] == line))
      return k;
  }
}

void LineNumbers::grow() {
  slots_.assign(slots_for(texts_.size() * 2), 0);
  for (uint32_t n = 0; n < texts_.size(); n++)
    slots_[slot_of(texts_[n], hashes_[n])] = n + 1;
}

uint32_t LineNumbers::add(std::string_view line) {
  uint32_t n;
  add(&line, 1, &n);
  return n;
}

uint32_t LineNumbers::find(std::string_view line) const {
  uint32_t n;
  find(&line, 1, &n);
  return n;
}

template <class Found>
void LineNumbers::each_slot(const std::string_view* lines, size_t n, Found found) const {
  constexpr size_t kBatch = 64;
  for (size_t done = 0; done < n; done += kBatch) {
    uint32_t h[kBatch];
    size_t m = std::min(kBatch, n - done);
    for (size_t k = 0; k < m; k++) {
      h[k] = hash_of(lines[done + k]);
      __builtin_prefetch(&slots_[(static_cast<uint64_t>(h[k]) * slots_.size()) >> 32]);
    }
    for (size_t k = 0; k < m; k++)
      found(done + k, h[k], slot_of(lines[done + k], h[k]));
  }
}

void LineNumbers::add(const std::string_view* lines, size_t n, uint32_t* numbers) {
  each_slot(lines, n, [&](size_t k, uint32_t hash, size_t at) {
    if (slots_[at] != 0) {
      numbers[k] = slots_[at] - 1;
      return;
    }
    uint32_t num = static_cast<uint32_t>(texts_.size());
    texts_.push_back(lines[k]);
    hashes_.push_back(hash);
    slots_[at] = num + 1;
    numbers[k] = num;
    if (texts_.size() * 4 > slots_.size() * 3)
      grow();
  });
}

void LineNumbers::find(const std::string_view* lines, size_t n, uint32_t* numbers) const {
  each_slot(lines, n, [&](size_t k, uint32_t, size_t at) {
    numbers[k] = slots_[at] == 0 ? kNoLine : slots_[at] - 1;
  });
}

}  // namespace pamu
