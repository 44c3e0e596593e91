#include "log/search.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "log/pointer_file.h"
#include "log/reader.h"
#include "platform/fdio.h"
#include "platform/sgr.h"
#include "platform/sjis.h"
#include "session/textfile.h"

namespace pamu {

namespace {

// The rows of buff as the reader fills them (kRowBytes, kLastRow): a line of exactly 79 bytes
// gets an empty row after its full one; the first header line gets one row, its first 79 bytes.

// Reads n bytes at `at`, fewer at the end of the file; -1 on an error.
int64_t read_at(int fd, char* dst, size_t n, int64_t at) {
  return pread_full(fd, dst, n, static_cast<off_t>(at));
}

// The bytes [off, off + len) of a line whose first row is r0 and of which the rows keep the
// first `kept` bytes, row by row.
void add_pieces(int r0, size_t off, size_t len, size_t kept, std::vector<RowPiece>& out) {
  const size_t end = std::min(off + len, kept);
  while (off < end) {
    const int col = static_cast<int>(off % kRowBytes);
    const size_t take = std::min<size_t>(kRowBytes - col, end - off);
    out.push_back({r0 + static_cast<int>(off / kRowBytes), col, static_cast<int>(take)});
    off += take;
  }
}

// Bytes of a line of `len` bytes whose first row is `row` that the rows up to the last keep.
size_t kept_bytes(int row, size_t len) {
  return std::min<size_t>(len, static_cast<size_t>(kLastRow - row + 1) * kRowBytes);
}

// Lines of the message file, read forward through a small window; where the bytes are already
// in memory (the block a scan has just looked at), from there.
class LineReader {
 public:
  LineReader(int fd, int64_t end, int64_t mem_at = 0, const char* mem = nullptr, size_t mem_len = 0)
      : fd_(fd), end_(end), mem_at_(mem_at), mem_(mem), mem_len_(mem ? mem_len : 0) {}

  // The line at pos: where its text ends (before its CR LF or LF) and where the next line
  // starts. A last line without a line end runs to the end. False on a read error.
  bool line(int64_t pos, int64_t& text_end, int64_t& next) {
    bool cr_before = false;  // the byte before the window's bytes was a CR
    for (int64_t p = pos; p < end_;) {
      const std::string_view v = at(p);
      if (v.empty())
        return false;
      const char* lf = static_cast<const char*>(std::memchr(v.data(), '\n', v.size()));
      if (lf) {
        const int64_t q = p + (lf - v.data());
        const bool cr = lf > v.data() ? lf[-1] == '\r' : cr_before;
        text_end = q - (cr ? 1 : 0);
        next = q + 1;
        return true;
      }
      cr_before = v.back() == '\r';
      p += static_cast<int64_t>(v.size());
    }
    text_end = next = end_;
    return true;
  }

 private:
  std::string_view at(int64_t pos) {
    if (pos >= mem_at_ && pos < mem_at_ + static_cast<int64_t>(mem_len_)) {
      const size_t o = static_cast<size_t>(pos - mem_at_);
      return std::string_view(mem_ + o,
                              std::min<size_t>(mem_len_ - o, static_cast<size_t>(end_ - pos)));
    }
    if (pos < base_ || pos >= base_ + len_) {
      data_.resize(16 * 1024);
      base_ = pos;
      len_ = read_at(fd_, data_.data(), std::min<int64_t>(data_.size(), end_ - pos), pos);
      if (len_ < 0)
        len_ = 0;
    }
    return std::string_view(data_.data() + (pos - base_), static_cast<size_t>(base_ + len_ - pos));
  }

  int fd_;
  int64_t end_;
  int64_t mem_at_;
  const char* mem_;
  size_t mem_len_;
  std::vector<char> data_;
  int64_t base_ = 0, len_ = 0;
};

}  // namespace

// Calls the progress hook each time the search has gone another step from where it started,
// and after every few matches passed over: each of those costs a look at the pointer file and
// at the lines of its message, so that a file whose matches all lie where the reader does not
// show them would otherwise go a long time without drawing its progress or reading ESC.
struct MessageSearch::Meter {
  static constexpr int kSkipsPerLook = 32;

  const SearchProgress* hook = nullptr;
  int64_t at = 0;
  int64_t total = 0;
  int64_t step = 1;
  int64_t next_mark = 1;
  int skips = 0;

  // Each of these is false when the hook stops the search.
  bool passed(int64_t pos) { return distance(pos) < next_mark || look(pos); }
  // A match passed over, the search going on from pos.
  bool skipped(int64_t pos) { return ++skips % kSkipsPerLook == 0 ? look(pos) : passed(pos); }

 private:
  int64_t distance(int64_t pos) const { return pos > at ? pos - at : at - pos; }
  bool look(int64_t pos) {
    if (!hook || !*hook)
      return true;
    const int64_t d = distance(pos);
    next_mark = (d / step + 1) * step;
    return (*hook)(total > 0 ? std::min(1.0, static_cast<double>(d) / total) : 1.0);
  }
};

MessageSearch::MessageSearch(TextFile& messages,
                             TextFile& pointers,
                             SearchOptions opt,
                             int64_t record_size)
    : msgs_(messages),
      pnts_(pointers),
      opt_(opt),
      rec_(record_size > 0 ? record_size : pointer_record_size()) {
  opt_.progress_step = std::max<int64_t>(opt_.progress_step, 1);
  opt_.block = std::max<size_t>(opt_.block, 1);
}

long MessageSearch::count() {
  const int64_t n = pnts_.size();
  return n > 0 ? static_cast<long>(n / rec_) : 0;
}

namespace {

// A pointer record: its kind letter and its digits.
void parse_record(const char* r, size_t len, long number, MessageSpan& m) {
  char digits[40] = {};
  std::memcpy(digits, r + 1, std::min(len - 1, sizeof digits - 1));
  m.number = number;
  m.kind = r[0];
  m.start = std::strtoll(digits, nullptr, 10);
}

}  // namespace

bool MessageSearch::read_record(long number, MessageSpan& m) {
  char r[40];
  if (rec_ >= static_cast<int64_t>(sizeof r) ||
      read_at(pnts_.fd(), r, static_cast<size_t>(rec_), (number - 1) * rec_) != rec_)
    return false;
  parse_record(r, static_cast<size_t>(rec_), number, m);
  return true;
}

MessageSpan MessageSearch::message(long number) {
  const long n = count();
  MessageSpan m, next;
  if (number < 1 || number > n || !read_record(number, m))
    return {};
  if (number < n && read_record(number + 1, next))
    m.end = next.start;
  else
    m.end = msgs_.size();
  return m;
}

MessageSpan MessageSearch::message_at(int64_t offset) {
  const long n = count();
  MessageSpan m;
  if (n == 0 || offset < 0 || offset >= msgs_.size() || !read_record(1, m) || m.start > offset)
    return {};
  // The last record whose offset is not past `offset`, by halves: a read for each record
  // looked at, until few are left; those, and the record after them, come in one read.
  constexpr long kFew = 256;
  const size_t rec = static_cast<size_t>(rec_);
  std::vector<char> recs;
  long base = 0;
  auto get = [&](long k, MessageSpan& r) {
    if (recs.empty())
      return read_record(k, r);
    parse_record(recs.data() + (k - base) * rec, rec, k, r);
    return true;
  };
  long lo = 1, hi = n;
  while (lo < hi) {
    if (recs.empty() && hi - lo < kFew) {
      base = lo;
      recs.resize(static_cast<size_t>(std::min(hi + 1, n) - lo + 1) * rec);
      if (read_at(pnts_.fd(), recs.data(), recs.size(), (lo - 1) * rec_) !=
          static_cast<int64_t>(recs.size()))
        return {};
    }
    const long mid = lo + (hi - lo + 1) / 2;
    if (!get(mid, m))
      return {};
    if (m.start <= offset)
      lo = mid;
    else
      hi = mid - 1;
  }
  MessageSpan next;
  if (!get(lo, m) || (lo < n && !get(lo + 1, next)))
    return {};
  m.end = lo < n ? next.start : msgs_.size();
  return m;
}

// The bytes [from, from + n) of the message file (fewer at its end), null on a read error.
// They are read into a buffer of a block's size, which stays in the processor's cache while it
// is looked at: that costs little more than reading the file, and less than looking at it
// mapped into memory, where each page's first touch costs a fault.
const char* MessageSearch::bytes(int64_t from, size_t n, size_t& got) {
  n = static_cast<size_t>(std::clamp<int64_t>(size_ - from, 0, static_cast<int64_t>(n)));
  if (buf_.size() < n + 1)
    buf_.resize(n + 1);
  const int64_t k = read_at(msgs_.fd(), buf_.data(), n, from);
  if (k < 0)
    return nullptr;
  got = static_cast<size_t>(k);
  buf_at_ = from;
  return buf_.data();
}

// 1 when byte `off` of the message file starts a character, 0 when not, -1 on a read error:
// as sjis_boundary decides it. Reads back over the run of lead-range bytes before it, a little
// at a time; the run found is kept, so that the blocks of a search going backward through one
// long run cost one look.
int MessageSearch::boundary_at(int64_t off) {
  if (off <= 0)
    return 1;
  if (run_from_ < 0 || off < run_from_ || off > run_to_) {
    char chunk[256];
    int64_t j = off;
    while (j > 0) {
      const int64_t lo = std::max<int64_t>(0, j - static_cast<int64_t>(sizeof chunk));
      if (read_at(msgs_.fd(), chunk, static_cast<size_t>(j - lo), lo) != j - lo)
        return -1;
      int64_t k = j - lo;
      while (k > 0 && sjis_lead(static_cast<uint8_t>(chunk[k - 1])))
        k--;
      if (k > 0) {
        j = lo + k;
        break;
      }
      j = lo;
    }
    run_from_ = j;
    run_to_ = off;
  }
  if ((off - run_from_) % 2 == 0)
    return 1;
  // The run's last lead byte stands alone unless a trail byte follows it.
  char next = 0;
  const int64_t k = read_at(msgs_.fd(), &next, 1, off);
  if (k < 0)
    return -1;
  return k == 0 || !sjis_trail(static_cast<uint8_t>(next));
}

namespace {

constexpr char kEsc = 0x1B;

// The most bytes of one line that the rows show (a body line from row 2 on): what lies further
// on in a line is never shown, so no reading of sequences needs to look further back or on.
constexpr int64_t kShownLine = static_cast<int64_t>(kLastRow) * kRowBytes;

}  // namespace

// Whether the line that holds byte `off` has an ESC before it, so that the bytes from `off` on
// must be read with the line's sequences from its start (`line_start`). A line whose start lies
// further back than its rows reach shows nothing there: no. False on a read error too, which
// the reads of the block itself then report.
bool MessageSearch::line_dirty_before(int64_t off, int64_t& line_start) {
  line_start = off;
  char chunk[512];
  bool esc = false;
  for (int64_t j = off; j > 0 && off - j < kShownLine;) {
    const int64_t lo =
        std::max<int64_t>({0, j - static_cast<int64_t>(sizeof chunk), off - kShownLine});
    if (read_at(msgs_.fd(), chunk, static_cast<size_t>(j - lo), lo) != j - lo)
      return false;
    const size_t n = static_cast<size_t>(j - lo);
    const void* lf = memrchr(chunk, '\n', n);
    const size_t after = lf ? static_cast<size_t>(static_cast<const char*>(lf) - chunk) + 1 : 0;
    esc = esc || std::memchr(chunk + after, kEsc, n - after) != nullptr;
    if (lf) {
      line_start = lo + static_cast<int64_t>(after);
      return esc;
    }
    j = lo;
    if (j == 0) {
      line_start = 0;
      return esc;
    }
  }
  return false;
}

// Where the line that goes on at `from` ends (after its LF), at most at `limit` and at the end
// of what the search looks at.
int64_t MessageSearch::line_end(int64_t from, int64_t limit) {
  limit = std::min(limit, size_);
  char chunk[4096];
  for (int64_t p = from; p < limit;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(sizeof chunk, limit - p));
    const int64_t k = read_at(msgs_.fd(), chunk, n, p);
    if (k <= 0)
      return p;
    const void* lf = std::memchr(chunk, '\n', static_cast<size_t>(k));
    if (lf)
      return p + (static_cast<const char*>(lf) - chunk) + 1;
    p += k;
  }
  return std::max(from, limit);
}

// The matches in one block of the message file, [s, s + got) at `blk`, that start in the block's
// places [s, s + places): by the bytes as they are, or, with SearchOptions::sequences, in the
// text as shown. Then the block is cut into stretches of lines without an ESC, looked at as
// bytes (a log without sequences costs only a look for ESC), and lines with one, read line by
// line from their start (platform/sgr.h) and looked at in what shows of them.
class MessageSearch::Block {
 public:
  struct Match {
    int64_t offset = 0;
    size_t length = 0;
  };

  Block(MessageSearch& ms,
        const SjisPattern& pat,
        const char* blk,
        int64_t s,
        size_t places,
        size_t got,
        bool start_boundary)
      : ms_(ms), pat_(pat), blk_(blk), s_(s), places_(places), got_(got) {
    raw_.start_boundary = start_boundary;
    if (ms.opt_.sequences)
      cut(start_boundary);
  }

  // The first match that starts at or after `from` (an offset of the file) in the places.
  bool first(int64_t from, Match& m) {
    const size_t at = static_cast<size_t>(std::max<int64_t>(from - s_, 0));
    if (at >= places_)
      return false;
    if (!ms_.opt_.sequences) {
      const size_t p = sjis_find(pat_, blk_, at, places_, got_, raw_);
      if (p == kNoMatch)
        return false;
      m = {s_ + static_cast<int64_t>(p), pat_.size()};
      return true;
    }
    for (size_t k = 0; k < stretches_.size(); k++) {
      const Stretch& st = stretches_[k];
      if (st.b <= at || st.a >= places_)
        continue;
      if (!st.lines ? raw_stretch(st, at, m) : read_stretch(k, from, m))
        return true;
      if (failed)
        return false;
    }
    return false;
  }
  bool failed = false;

 private:
  // A stretch [a, b) of the block: bytes of lines without an ESC, or lines with one, read from
  // `line_at` (before the block when their first line starts there) to `line_end`, the first
  // character at a character boundary when `boundary`.
  struct Stretch {
    size_t a = 0, b = 0;
    bool lines = false;
    int64_t line_at = 0, line_end = 0;
    bool boundary = true;
  };

  void cut(bool start_boundary) {
    size_t pos = 0;
    bool at_line_start = s_ == 0;
    int64_t ls = 0;
    if (s_ > 0 && ms_.line_dirty_before(s_, ls)) {
      add_line(ls, 0, true);
      pos = next_pos_;
      at_line_start = true;
    } else if (s_ > 0) {
      at_line_start = ls == s_;
    }
    while (pos < got_) {
      const void* e = std::memchr(blk_ + pos, kEsc, got_ - pos);
      if (!e) {
        add_bytes(pos, got_);
        return;
      }
      const size_t x = static_cast<size_t>(static_cast<const char*>(e) - blk_);
      const void* lf = memrchr(blk_ + pos, '\n', x - pos);
      const size_t l = lf ? static_cast<size_t>(static_cast<const char*>(lf) - blk_) + 1 : pos;
      if (l > pos)
        add_bytes(pos, l);
      // A line that started before the block without an ESC reads from the block's start, at
      // the boundary the bytes before give.
      const bool starts = l > pos || at_line_start;
      add_line(s_ + static_cast<int64_t>(l), x, starts || start_boundary);
      pos = next_pos_;
      at_line_start = true;
    }
  }

  void add_bytes(size_t a, size_t b) {
    Stretch st;
    st.a = a;
    st.b = b;
    stretches_.push_back(st);
  }

  // The line read from `line_at` that holds the block's byte x: it ends at its LF, or where its
  // rows end. Lines with an ESC that follow each other make one stretch.
  void add_line(int64_t line_at, size_t x, bool boundary) {
    const int64_t limit = line_at + kShownLine;
    int64_t end;
    const size_t from = static_cast<size_t>(std::max<int64_t>(line_at - s_, 0));
    const size_t look = std::max(from, x);
    const size_t upto =
        static_cast<size_t>(std::clamp<int64_t>(limit - s_, static_cast<int64_t>(look), got_));
    const void* lf = std::memchr(blk_ + look, '\n', upto - look);
    if (lf)
      end = s_ + (static_cast<const char*>(lf) - blk_) + 1;
    else if (limit <= s_ + static_cast<int64_t>(got_))
      end = limit;
    else
      end = ms_.line_end(s_ + static_cast<int64_t>(got_), limit);
    const size_t b = static_cast<size_t>(std::max<int64_t>(end - s_, static_cast<int64_t>(from)));
    next_pos_ = static_cast<size_t>(std::max<int64_t>(end - s_, static_cast<int64_t>(from) + 1));
    if (!stretches_.empty() && stretches_.back().lines && stretches_.back().line_end == line_at) {
      stretches_.back().b = b;
      stretches_.back().line_end = end;
      return;
    }
    Stretch st;
    st.a = from;
    st.b = b;
    st.lines = true;
    st.line_at = line_at;
    st.line_end = end;
    st.boundary = boundary;
    stretches_.push_back(st);
  }

  bool raw_stretch(const Stretch& st, size_t at, Match& m) {
    SjisScan scan = raw_;
    const size_t to = std::min(st.b, places_);
    const size_t p = sjis_find(pat_, blk_, std::max(at, st.a), to, st.b, scan);
    if (p == kNoMatch)
      return false;
    m = {s_ + static_cast<int64_t>(p), pat_.size()};
    return true;
  }

  // What shows of stretch k: each of its lines read from its start.
  bool read(size_t k) {
    if (shown_of_ == k)
      return true;
    const Stretch& st = stretches_[k];
    shown_of_ = k;
    shown_.clear();
    std::string_view bytes;
    const size_t n = static_cast<size_t>(st.line_end - st.line_at);
    if (st.line_at >= s_ && st.line_end <= s_ + static_cast<int64_t>(got_)) {
      bytes = std::string_view(blk_ + (st.line_at - s_), n);
    } else {
      line_.resize(n);
      const int64_t got = read_at(ms_.msgs_.fd(), line_.data(), n, st.line_at);
      if (got < 0) {
        failed = true;
        return false;
      }
      bytes = std::string_view(line_.data(), static_cast<size_t>(got));
    }
    for (size_t at = 0; at < bytes.size();) {
      const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
      const size_t end =
          lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) + 1 : bytes.size();
      SgrState state;
      shown_text(bytes.substr(at, end - at), state, shown_, static_cast<uint32_t>(at));
      at = end;
    }
    return true;
  }

  bool read_stretch(size_t k, int64_t from, Match& m) {
    if (!read(k))
      return false;
    const Stretch& st = stretches_[k];
    const ShownText& t = shown_;
    // The shown bytes that stand in [from, the places' end).
    auto index_of = [&](int64_t off) {
      const int64_t rel = off - st.line_at;
      if (rel <= 0)
        return size_t{0};
      return static_cast<size_t>(
          std::lower_bound(t.from.begin(), t.from.end(), static_cast<uint32_t>(rel)) -
          t.from.begin());
    };
    const size_t q0 = index_of(std::max(from, s_)),
                 q1 = index_of(s_ + static_cast<int64_t>(places_));
    SjisScan scan;
    scan.start_boundary = st.boundary;
    const size_t p = sjis_find(pat_, t.text.data(), q0, q1, t.size(), scan);
    if (p == kNoMatch)
      return false;
    const uint32_t first = t.from[p], last = t.from[p + pat_.size() - 1];
    m = {st.line_at + first, static_cast<size_t>(last - first) + 1};
    return true;
  }

  MessageSearch& ms_;
  const SjisPattern& pat_;
  const char* blk_;
  int64_t s_;
  size_t places_, got_;
  SjisScan raw_;
  std::vector<Stretch> stretches_;
  size_t next_pos_ = 0;
  size_t shown_of_ = static_cast<size_t>(-1);  // the stretch whose text shown_ holds
  ShownText shown_;
  std::vector<char> line_;
};

SearchEnd MessageSearch::scan_forward(const SjisPattern& pat,
                                      int64_t from,
                                      int64_t& offset,
                                      size_t& length,
                                      Meter& meter) {
  const int64_t n = static_cast<int64_t>(pat.size());
  const int64_t last_start = size_ - n;  // the last place a match can start
  int64_t s = std::max<int64_t>(from, 0);
  if (pat.empty() || s > last_start)
    return SearchEnd::NotFound;
  const int b = boundary_at(s);
  if (b < 0)
    return SearchEnd::Failed;
  bool start_boundary = b == 1;
  while (s <= last_start) {
    // Matches starting in [s, e); the bytes after e that they may need are read with them,
    // and one more, which tells whether a lead byte before it stands alone.
    const int64_t e = std::min<int64_t>(last_start + 1, s + static_cast<int64_t>(opt_.block));
    const size_t places = static_cast<size_t>(e - s), want = places + n - 1;
    size_t got = 0;
    const char* blk = bytes(s, want + 1, got);
    if (!blk)
      return SearchEnd::Failed;
    Block block(*this, pat, blk, s, std::min(places, got), got, start_boundary);
    Block::Match m;
    if (block.first(s, m)) {
      offset = m.offset;
      length = m.length;
      return SearchEnd::Found;
    }
    if (block.failed)
      return SearchEnd::Failed;
    if (got < want)
      return SearchEnd::NotFound;  // the file ended early
    SjisScan st;
    st.start_boundary = start_boundary;
    start_boundary = sjis_boundary(blk, places, got, st);
    s = e;
    if (!meter.passed(s))
      return SearchEnd::Stopped;
  }
  return SearchEnd::NotFound;
}

SearchEnd MessageSearch::scan_backward(const SjisPattern& pat,
                                       int64_t before,
                                       int64_t& offset,
                                       size_t& length,
                                       Meter& meter) {
  const int64_t n = static_cast<int64_t>(pat.size());
  if (pat.empty())
    return SearchEnd::NotFound;
  int64_t e = std::min(before, size_ - n + 1);
  while (e > low_) {
    // Matches starting in [s, e), the last of them.
    const int64_t s = std::max<int64_t>(low_, e - static_cast<int64_t>(opt_.block));
    const size_t places = static_cast<size_t>(e - s), want = places + n - 1;
    size_t got = 0;
    const char* blk = bytes(s, want, got);
    if (!blk)
      return SearchEnd::Failed;
    const int b = boundary_at(s);
    if (b < 0)
      return SearchEnd::Failed;
    Block block(*this, pat, blk, s, std::min(places, got), got, b == 1);
    Block::Match m, last;
    bool any = false;
    for (int64_t at = s; block.first(at, m); at = m.offset + 1) {
      last = m;
      any = true;
    }
    if (block.failed)
      return SearchEnd::Failed;
    if (any) {
      offset = last.offset;
      length = last.length;
      return SearchEnd::Found;
    }
    e = s;
    if (!meter.passed(e))
      return SearchEnd::Stopped;
  }
  return SearchEnd::NotFound;
}

// Takes the file's size for a search from `at` and sets up its meter. False when the size
// cannot be had.
bool MessageSearch::begin(int64_t at, bool fwd, const SearchProgress& progress, Meter& meter) {
  const int64_t size = msgs_.size();
  if (size < 0)
    return false;
  size_ = size;
  low_ = 0;
  run_from_ = run_to_ = -1;
  meter = Meter{&progress, at, fwd ? size_ - at : std::min(at, size_), opt_.progress_step,
                opt_.progress_step};
  return true;
}

SearchEnd MessageSearch::scan(const SjisPattern& pat,
                              int64_t at,
                              SearchDirection dir,
                              int64_t& offset,
                              const SearchProgress& progress) {
  const bool fwd = dir == SearchDirection::Forward;
  Meter meter;
  if (!begin(at, fwd, progress, meter))
    return SearchEnd::Failed;
  size_t length = 0;
  return fwd ? scan_forward(pat, at, offset, length, meter)
             : scan_backward(pat, at, offset, length, meter);
}

SearchEnd MessageSearch::find(const SjisPattern& pat,
                              int64_t at,
                              SearchDirection dir,
                              SearchHit& hit,
                              const SearchProgress& progress,
                              int64_t bound) {
  const bool fwd = dir == SearchDirection::Forward;
  Meter meter;
  if (!begin(at, fwd, progress, meter))
    return SearchEnd::Failed;
  if (bound >= 0) {
    if (fwd)
      size_ = std::min(size_, bound);
    else
      low_ = std::min(bound, size_);
  }
  // A match the reader does not show is passed over with the whole stretch it lies in.
  for (int64_t cur = at;;) {
    int64_t off = -1;
    size_t len = 0;
    const SearchEnd r =
        fwd ? scan_forward(pat, cur, off, len, meter) : scan_backward(pat, cur, off, len, meter);
    if (r != SearchEnd::Found)
      return r;
    const MessageSpan m = message_at(off);
    MatchPlace pl;
    if (m.number > 0)
      pl = place(m, off, len);
    if (pl.shown) {
      hit.offset = off;
      hit.length = len;
      hit.message = m;
      hit.place = std::move(pl);
      return SearchEnd::Found;
    }
    if (m.number == 0)
      cur = fwd ? off + 1 : off;  // before the first message: not the reader's text
    else
      cur = fwd ? std::max(pl.hidden_to, off + 1) : std::min(pl.hidden_from, off);
    if (!meter.skipped(cur))
      return SearchEnd::Stopped;
  }
}

// The pointer records for the counting pass: the message that holds an offset, the offsets asked
// for growing. Records are read a block at a time and each is parsed only when looked at; the
// message is found by galloping from the one found last, so that a match in the next message
// costs a record or two, and one far on the halves of the distance.
class MessageSearch::Records {
 public:
  explicit Records(MessageSearch& s) : s_(s), n_(s.count()) {}

  // The message that holds `off`: number 0 when there is none, or when the records cannot be
  // read (`failed` then).
  MessageSpan at(int64_t off) {
    MessageSpan m;
    if (first_start_ < 0 && n_ >= 1)
      first_start_ = start_of(1);
    if (n_ < 1 || first_start_ > off || failed)
      return m;
    if (start_of(cur_) > off)
      cur_ = 1;
    long lo = cur_, hi = cur_ + 1;
    for (long step = 1; hi <= n_ && start_of(hi) <= off; step *= 2) {
      lo = hi;
      hi = lo + step;
    }
    hi = std::min(hi, n_ + 1);
    while (hi - lo > 1) {
      const long mid = lo + (hi - lo) / 2;
      (start_of(mid) <= off ? lo : hi) = mid;
    }
    if (failed)
      return m;
    cur_ = lo;
    m.number = lo;
    m.start = start_of(lo);
    m.end = start_of(lo + 1);
    return m;
  }
  bool failed = false;

 private:
  static constexpr long kBlock = 4096;

  // Where message k (from 1) starts; the file's end past the last one.
  int64_t start_of(long k) {
    if (k > n_)
      return s_.size_;
    if (k < first_ || k >= first_ + in_block_) {
      first_ = (k - 1) / kBlock * kBlock + 1;
      in_block_ = std::min(kBlock, n_ - first_ + 1);
      raw_.resize(static_cast<size_t>(in_block_ * s_.rec_));
      if (read_at(s_.pnts_.fd(), raw_.data(), raw_.size(), (first_ - 1) * s_.rec_) !=
          static_cast<int64_t>(raw_.size())) {
        failed = true;
        in_block_ = 0;
        return s_.size_;
      }
    }
    MessageSpan r;
    parse_record(raw_.data() + (k - first_) * s_.rec_, static_cast<size_t>(s_.rec_), k, r);
    return r.start;
  }

  MessageSearch& s_;
  long n_;
  long cur_ = 1;
  int64_t first_start_ = -1;       // of message 1
  long first_ = 0, in_block_ = 0;  // the records of raw_
  std::vector<char> raw_;
};

SearchEnd MessageSearch::messages_holding(const SjisPattern& pat,
                                          std::vector<int>& messages,
                                          const SearchProgress& progress) {
  messages.clear();
  Meter meter;
  if (!begin(0, true, progress, meter))
    return SearchEnd::Failed;
  Records records(*this);
  const int64_t n = static_cast<int64_t>(pat.size());
  const int64_t last_start = size_ - n;
  if (pat.empty())
    return SearchEnd::Found;
  bool start_boundary = true;
  for (int64_t s = 0; s <= last_start;) {
    // As scan_forward: matches starting in [s, e), with the bytes they may need and one more.
    const int64_t e = std::min<int64_t>(last_start + 1, s + static_cast<int64_t>(opt_.block));
    const size_t places = static_cast<size_t>(e - s), want = places + n - 1;
    size_t got = 0;
    const char* blk = bytes(s, want + 1, got);
    if (!blk)
      return SearchEnd::Failed;
    Block block(*this, pat, blk, s, std::min(places, got), got, start_boundary);
    int64_t next = e;  // where the next block starts
    Block::Match found;
    for (bool any = block.first(s, found); any; any = block.first(next, found)) {
      const int64_t off = found.offset;
      const MessageSpan m = records.at(off);
      if (records.failed)
        return SearchEnd::Failed;
      if (m.number == 0) {
        next = off + 1;  // before the first message: not the reader's text
      } else {
        // The bytes of the block are at hand for the look at the message's lines.
        const MatchPlace pl = place_in(m, off, found.length, s, blk, got);
        if (pl.shown)
          messages.push_back(static_cast<int>(m.number));
        next = pl.shown ? m.end : std::max(pl.hidden_to, off + 1);
      }
      if (!meter.skipped(next))
        return SearchEnd::Stopped;
      if (next >= e)
        break;
    }
    if (block.failed)
      return SearchEnd::Failed;
    if (got < want)
      break;  // the file ended early
    if (next <= e) {
      SjisScan st;
      st.start_boundary = start_boundary;
      start_boundary = sjis_boundary(blk, places, got, st);
      next = e;
    } else {
      const int b = boundary_at(next);
      if (b < 0)
        return SearchEnd::Failed;
      start_boundary = b == 1;
    }
    s = next;
    if (!meter.passed(s))
      return SearchEnd::Stopped;
  }
  return SearchEnd::Found;
}

MatchPlace MessageSearch::place(const MessageSpan& m, int64_t offset, size_t length) {
  return place_in(m, offset, length, 0, nullptr, 0);
}

int64_t MessageSearch::row_offset(const MessageSpan& m, int row) {
  LineReader lines(msgs_.fd(), m.end);
  int r = 1;
  for (int64_t pos = m.start; pos < m.end;) {
    int64_t text_end = 0, next = 0;
    if (!lines.line(pos, text_end, next))
      return m.end;
    const int64_t len = text_end - pos;
    const int rows = r == 1 ? 1 : static_cast<int>(len / kRowBytes) + 1;
    if (row < r + rows)
      return pos + static_cast<int64_t>(row - r) * kRowBytes;
    r += rows;
    pos = next;
  }
  return m.end;
}

MatchPlace MessageSearch::place_in(const MessageSpan& m,
                                   int64_t offset,
                                   size_t length,
                                   int64_t window_at,
                                   const char* window,
                                   size_t window_len) {
  MatchPlace pl;
  pl.hidden_from = offset;
  pl.hidden_to = offset + 1;
  LineReader lines(msgs_.fd(), m.end, window_at, window, window_len);
  int row = 1;
  for (int64_t pos = m.start; pos < m.end && offset >= pos;) {
    if (row > kLastRow) {
      pl.hidden_from = pos;  // the rows are full: the rest of the message is not read
      pl.hidden_to = m.end;
      return pl;
    }
    int64_t text_end = 0, next = 0;
    if (!lines.line(pos, text_end, next))
      return pl;
    const size_t len = static_cast<size_t>(text_end - pos);
    const size_t rows = row == 1 ? 1 : len / kRowBytes + 1;
    const size_t kept = row == 1 ? std::min<size_t>(len, kRowBytes) : kept_bytes(row, len);
    if (offset < next) {
      const size_t o = static_cast<size_t>(offset - pos);
      if (o < kept) {
        add_pieces(row, o, length, kept, pl.pieces);
        pl.shown = true;
        pl.row = pl.pieces.front().row;
        pl.col = pl.pieces.front().col;
      } else {
        pl.hidden_from = pos + static_cast<int64_t>(kept);
        pl.hidden_to = row + static_cast<int>(rows) - 1 > kLastRow ? m.end : next;
      }
      return pl;
    }
    row += static_cast<int>(rows);
    pos = next;
  }
  return pl;
}

std::vector<RowPiece> matches_in_rows(const SjisPattern& pat,
                                      const char (*rows)[kBuffCols],
                                      int btm,
                                      bool sequences) {
  std::vector<RowPiece> out;
  if (pat.empty())
    return out;
  std::string line;
  ShownText shown;
  for (int r = 1; r < btm;) {
    const int r0 = r;
    size_t n = strnlen(rows[r], kBuffCols - 1);
    line.assign(rows[r], n);
    r++;
    // Row 1 is only the start of its line; a later full row goes on in the next one.
    while (r0 > 1 && n == kRowBytes && r < btm) {
      n = strnlen(rows[r], kBuffCols - 1);
      line.append(rows[r], n);
      r++;
    }
    if (!sequences) {
      for (const SjisMatch& m : sjis_find_all(pat, line))
        add_pieces(r0, m.offset, m.length, line.size(), out);
      continue;
    }
    // The line as shown; a match covers its bytes from its first shown byte to its last.
    shown.clear();
    SgrState st;
    shown_text(line, st, shown);
    for (const SjisMatch& m : sjis_find_all(pat, shown.text)) {
      const uint32_t first = shown.from[m.offset], last = shown.from[m.offset + m.length - 1];
      add_pieces(r0, first, last - first + 1, line.size(), out);
    }
  }
  return out;
}

}  // namespace pamu
