#include "compose/upload_entries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/lines.h"

namespace pamu {

namespace {

// The lines of a text one after the other, as next_line splits them (at CR LF, LF or a lone
// CR), each with whether a builder could have written it: ended by CR LF, with no NUL or
// Ctrl-Z in it. The control bytes (below 0x20) are found 64 bytes at a time; only they are
// looked at one by one, so a line costs a few steps however long it is.
class Lines {
 public:
  struct Line {
    size_t start, end, next;  // its bytes [start, end); the next line starts at `next`
    bool built;
  };

  explicit Lines(std::string_view f) : f_(f) { seek(0); }

  size_t cursor() const { return cursor_; }
  // The next line is the one that starts at `pos`.
  void seek(size_t pos) {
    cursor_ = pos;
    fill(pos);
  }
  bool next(Line& l) {
    const size_t s = cursor_;
    if (s >= f_.size())
      return false;
    bool clean = true;
    for (;;) {
      const size_t c = next_control();
      if (c == kNone) {
        l = {s, f_.size(), f_.size(), false};
        break;
      }
      const char b = f_[c];
      if (b == '\n') {
        l = {s, c, c + 1, false};
        break;
      }
      if (b == '\r') {
        const bool crlf = c + 1 < f_.size() && f_[c + 1] == '\n';
        l = {s, c, c + (crlf ? 2 : 1), crlf && clean};
        // The LF is the next control byte, in this window or the first of the next.
        if (crlf) {
          if (c + 1 - base_ < kWindow)
            mask_ &= mask_ - 1;
          else
            fill(c + 2);
        }
        break;
      }
      if (b == '\0' || b == '\x1a')
        clean = false;
    }
    cursor_ = l.next;
    return true;
  }

  // Passes the lines from the cursor that a builder could have written, up to the first line
  // "//" or the first line no builder writes, or up to the line that starts at `limit`: that
  // line's start, with `lines` the count of those passed and `slash` whether it is a line "//"
  // as the builders write it. The next line is then that one. (The loop of next() with its
  // state in registers: a text's lines are most of the file.)
  size_t pass_text(size_t limit, size_t& lines, bool& slash) {
    const char* p = f_.data();
    const size_t size = f_.size();
    size_t base = base_, s = cursor_, n = 0;
    uint64_t mask = mask_;
    slash = false;
    for (;;) {
      while (mask == 0) {
        if (base + kWindow >= size) {
          lines = n;
          seek(s);
          return s;  // the last line has no line end
        }
        base += kWindow;
        mask = window(base);
      }
      const size_t c = base + static_cast<size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      const char b = p[c];
      if (b == '\r' && c + 1 < size && p[c + 1] == '\n') {
        if (c - s == 2 && p[s] == '/' && p[s + 1] == '/') {
          slash = true;
          break;
        }
        n++;
        s = c + 2;
        if (s == limit)
          break;
        // The LF is the next control byte, in this window or the first of the next.
        if (c + 1 - base < kWindow) {
          mask &= mask - 1;
        } else {
          base = s;
          mask = window(base);
        }
        continue;
      }
      // A lone CR or LF, a NUL or a Ctrl-Z: the line is no builder's. Other control bytes
      // (a tab, an ESC) are text.
      if (b == '\r' || b == '\n' || b == '\0' || b == '\x1a')
        break;
    }
    lines = n;
    seek(s);
    return s;
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kWindow = 64;

  // The control bytes of the window from `from` on, as bits.
  uint64_t window(size_t from) const {
    if (from >= f_.size())
      return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(f_.data()) + from;
    const size_t n = std::min(kWindow, f_.size() - from);
    uint64_t mask = 0;
#if defined(__SSE2__)
    if (n == kWindow) {
      const __m128i top = _mm_set1_epi8(0x1F);
      for (int k = 0; k < 4; k++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // v <= 0x1F, unsigned: its minimum with 0x1F is itself.
        const uint32_t m =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
        mask |= static_cast<uint64_t>(m) << (16 * k);
      }
      return mask;
    }
#endif
    for (size_t k = 0; k < n; k++)
      if (p[k] < 0x20)
        mask |= uint64_t{1} << k;
    return mask;
  }
  void fill(size_t from) {
    base_ = from;
    mask_ = window(from);
  }
  // The next control byte not yet looked at, or kNone at the end of the text.
  size_t next_control() {
    while (mask_ == 0) {
      if (base_ + kWindow >= f_.size())
        return kNone;
      fill(base_ + kWindow);
    }
    const size_t c = base_ + static_cast<size_t>(__builtin_ctzll(mask_));
    mask_ &= mask_ - 1;
    return c;
  }
  std::string_view f_;
  size_t cursor_ = 0;
  size_t base_ = 0;    // the window's first byte
  uint64_t mask_ = 0;  // the window's control bytes not yet looked at
};

class Reader {
 public:
  explicit Reader(std::string_view f) : f_(f), lines_(f) {}

  // A line as the builders write it, at `pos`: bytes that break no line, then CR LF. `pos`
  // moves past it; false (and `pos` as it was) for anything else.
  bool built_line(size_t& pos, std::string_view& line) {
    if (lines_.cursor() != pos)
      lines_.seek(pos);
    Lines::Line l;
    if (!lines_.next(l) || !l.built)
      return false;
    line = f_.substr(l.start, l.end - l.start);
    pos = l.next;
    return true;
  }

  // The entry that starts at `p`, when one does: its command lines, its text, "//" and "S".
  bool entry_at(size_t p, UploadEntry& e) {
    size_t pos = p;
    std::string_view l0, l1, l2, l3;
    if (!built_line(pos, l0) || !built_line(pos, l1))
      return false;
    const std::string_view head = l0.substr(0, std::min<size_t>(2, l0.size()));
    if (head == "ER") {
      const size_t semi = l0.find(';');
      if (semi == std::string_view::npos || l1 != "Y")
        return false;
      e.form = EntryForm::BoardReply;
      e.target = l0.substr(2, semi - 2);
      e.number = l0.substr(semi + 1);
    } else if (head == "EW") {
      if (!built_line(pos, l2) || l2 != "Y")
        return false;
      e.form = EntryForm::BoardPost;
      e.target = l0.substr(2);
      e.title = l1;
    } else if (head == "EM") {
      if (l1 != "0" || !built_line(pos, l2) || !built_line(pos, l3) || l3 != "Y")
        return false;
      e.form = l2.substr(0, 3) == "Re:" ? EntryForm::MailReply : EntryForm::Mail;
      e.target = l0.substr(2);
      e.title = l2;
    } else if (l0 == "v") {
      if (!built_line(pos, l2))
        return false;
      e.form = EntryForm::InetMail;
      e.target = l1;
      e.title = l2;
      // The reply carries the mail's title with its own line end: an empty line follows.
      size_t after = pos;
      if (l2.substr(0, 3) == "Re:" && built_line(after, l3) && l3.empty()) {
        e.form = EntryForm::InetReply;
        pos = after;
      }
    } else {
      return false;
    }
    const size_t body = pos;
    const size_t stop = text_end(body);
    if (stop == kNone)
      return false;
    pos = stop + 4;  // "//" and its CR LF
    std::string_view s;
    if (!built_line(pos, s) || s != "S")
      return false;
    e.start = p;
    e.end = pos;
    e.body = body;
    e.body_end = stop;
    e.lines = text_lines(body, stop);
    return true;
  }

  // The row that starts at `p`.
  UploadEntry row(size_t p) {
    UploadEntry e;
    if (entry_at(p, e))
      return e;
    return other_at(p);
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // Where the text that starts at line start `b` ends: the start of its line "//", or kNone
  // when a line that no builder writes (or the end of the file) comes first. What one look
  // found is kept: a look from a later line start of the same stretch ends where that one did,
  // and one from an earlier line start stops where that one began, so no stretch is looked
  // through twice.
  size_t text_end(size_t b) {
    if (b >= seen_from_ && b <= seen_stop_)
      return seen_slash_ ? seen_stop_ : kNone;
    if (lines_.cursor() != b)
      lines_.seek(b);
    size_t n = 0;
    bool slash = false;
    const size_t limit = b < seen_from_ ? seen_from_ : kNone;
    size_t pos = lines_.pass_text(limit, n, slash);
    if (pos == limit && !slash) {
      pos = seen_stop_;
      slash = seen_slash_;
      n = kNone;  // not counted past the join
    }
    seen_from_ = b;
    seen_stop_ = pos;
    seen_slash_ = slash;
    seen_lines_ = n;
    return slash ? pos : kNone;
  }
  // The lines of the text [b, stop) of an entry. Counted only for a text that makes an entry,
  // after which no look goes back into it; the look that passed them has them counted.
  size_t text_lines(size_t b, size_t stop) const {
    if (b == seen_from_ && stop == seen_stop_ && seen_lines_ != kNone)
      return seen_lines_;
    return static_cast<size_t>(std::count(f_.begin() + static_cast<ptrdiff_t>(b),
                                          f_.begin() + static_cast<ptrdiff_t>(stop), '\n'));
  }

  // A stretch that is no entry, from `p`: up to the next place where an entry starts, or
  // through the end of a text on the host ("//" and then "S"), whichever comes first.
  UploadEntry other_at(size_t p) {
    UploadEntry o;
    o.start = o.body = p;
    size_t pos = p;
    std::string_view before;
    Lines::Line l;
    for (;;) {
      if (lines_.cursor() != pos)
        lines_.seek(pos);
      if (!lines_.next(l))
        break;
      const std::string_view bytes = f_.substr(l.start, l.end - l.start);
      if (o.lines == 0)
        o.title = bytes;
      o.lines++;
      pos = l.next;
      if (bytes == "S" && before == "//")
        break;
      before = bytes;
      UploadEntry next;
      if (pos < f_.size() && entry_at(pos, next))
        break;
    }
    o.end = o.body_end = pos;
    return o;
  }

  std::string_view f_;
  Lines lines_;
  // The stretch the last look passed: from a line start to the line that ended it, whether
  // that is a line "//", and how many lines it passed (kNone: not counted).
  size_t seen_from_ = kNone, seen_stop_ = kNone, seen_lines_ = kNone;
  bool seen_slash_ = false;
};

}  // namespace

void for_each_entry(std::string_view file, const std::function<void(const UploadEntry&)>& fn) {
  Reader r(file);
  for (size_t p = 0; p < file.size();) {
    const UploadEntry e = r.row(p);
    fn(e);
    p = e.end;
  }
}

std::vector<UploadEntry> read_entries(std::string_view file) {
  std::vector<UploadEntry> out;
  Reader r(file);
  for (size_t p = 0; p < file.size(); p = out.back().end)
    out.push_back(r.row(p));
  return out;
}

std::vector<size_t> entry_starts(std::string_view file) {
  std::vector<size_t> out;
  Reader r(file);
  for (size_t p = 0; p < file.size(); p = r.row(p).end)
    out.push_back(p);
  return out;
}

UploadEntry entry_at(std::string_view file, size_t start) {
  return Reader(file).row(start);
}

void entry_starts_changed(std::string_view file,
                          std::vector<size_t>& starts,
                          size_t k,
                          size_t old_bytes,
                          size_t new_bytes) {
  // Positions after the change moved by as much as it grew or shrank.
  auto moved = [&](size_t at) { return at - old_bytes + new_bytes; };
  Reader r(file);
  // A row is read from its own bytes and those after it. An entry reads only its own, and no
  // look from before an entry goes past it (one that reached its "//" and "S" would have been
  // an entry itself): only the Other rows since the last entry before row k may change. A row
  // before row k was an entry when it is one now with the same end (an entry of its own bytes
  // would have been one before too); an Other row can become one (its last line ended by a
  // lone CR, and an LF follows now).
  size_t first = k;
  while (first > 0) {
    const UploadEntry e = r.row(starts[first - 1]);
    if (e.form != EntryForm::Other && e.end == starts[first])
      break;
    first--;
  }
  std::vector<size_t> again;
  size_t j = k + 1;  // the first old row after row k not yet passed
  for (size_t p = starts[first];;) {
    if (p >= file.size()) {
      j = starts.size();
      break;
    }
    again.push_back(p);
    p = r.row(p).end;
    while (j < starts.size() && moved(starts[j]) < p)
      j++;
    // In step: the old rows from j on follow as they were, moved.
    if (j < starts.size() && moved(starts[j]) == p)
      break;
  }
  for (size_t at = j; at < starts.size(); at++)
    starts[at] = moved(starts[at]);
  const auto from = starts.begin() + static_cast<ptrdiff_t>(first);
  starts.insert(starts.erase(from, starts.begin() + static_cast<ptrdiff_t>(j)), again.begin(),
                again.end());
}

std::vector<std::string> entry_text_lines(std::string_view file, const UploadEntry& e) {
  std::vector<std::string> out;
  std::string_view text = file.substr(e.body, e.body_end - e.body);
  std::string_view bytes, end;
  for (size_t pos = 0; next_line(text, pos, bytes, end);)
    out.emplace_back(bytes);
  return out;
}

std::string answered_key(const UploadEntry& e) {
  switch (e.form) {
    case EntryForm::BoardReply:
      return "B" + std::string(e.target) + ";" + std::string(e.number);
    case EntryForm::MailReply:
      return "M" + std::string(e.target) + "\n" + std::string(e.title);
    case EntryForm::InetReply:
      return "I" + std::string(e.target) + "\n" + std::string(e.title);
    default:
      return {};
  }
}

std::string answer_key(EntryKind kind, std::string_view first, std::string_view second) {
  // Made as the builders make it and read back: the key is the reader's by construction.
  const std::string bytes = entry_bytes(entry_header(kind, first, second), "", "");
  const std::vector<UploadEntry> rows = read_entries(bytes);
  return rows.size() == 1 ? answered_key(rows[0]) : std::string();
}

}  // namespace pamu
