#include "compose/upload_entries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/lines.h"

namespace pamu {

namespace {

// A byte the builders never leave inside a line: it would end the line, or the text, on the
// host's side.
bool breaks_line(char c) {
  return c == '\r' || c == '\n' || c == '\0' || c == '\x1a';
}

// No byte of `s` breaks a line. Eight bytes at a time: only a group that holds a byte below
// 0x20 is looked at byte by byte.
bool whole_line(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (((x - kOnes * 0x20) & ~x & (kOnes * 0x80)) == 0)
      continue;
    for (size_t k = i; k < i + 8; k++)
      if (breaks_line(p[k]))
        return false;
  }
  for (; i < n; i++)
    if (breaks_line(p[i]))
      return false;
  return true;
}

class Reader {
 public:
  explicit Reader(std::string_view f) : f_(f) {}

  // A line as the builders write it, at `pos`: bytes that break no line, then CR LF. `pos`
  // moves past it; false (and `pos` as it was) for anything else.
  bool built_line(size_t& pos, std::string_view& line) const {
    if (pos >= f_.size())
      return false;
    const void* lf = std::memchr(f_.data() + pos, '\n', f_.size() - pos);
    if (!lf)
      return false;
    const size_t nl = static_cast<size_t>(static_cast<const char*>(lf) - f_.data());
    if (nl == pos || f_[nl - 1] != '\r')
      return false;
    std::string_view l = f_.substr(pos, nl - 1 - pos);
    if (!whole_line(l))
      return false;
    line = l;
    pos = nl + 1;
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
    size_t lines = 0;
    size_t stop = text_end(body, lines);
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
    e.lines = lines;
    return true;
  }

  // Every row of the file.
  void read(std::vector<UploadEntry>& out) {
    size_t p = 0;
    while (p < f_.size()) {
      UploadEntry e;
      if (entry_at(p, e)) {
        p = e.end;
        out.push_back(e);
        continue;
      }
      out.push_back(other_at(p));
      p = out.back().end;
    }
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // Where the text that starts at line start `b` ends: the start of its line "//", or kNone
  // when a line that no builder writes (or the end of the file) comes first. `lines` gets the
  // lines before it. What one look found is kept: a look from a later line start of the same
  // stretch ends where that one did, so no stretch is looked through twice.
  size_t text_end(size_t b, size_t& lines) {
    if (b >= seen_from_ && b <= seen_stop_) {
      lines =
          static_cast<size_t>(std::count(f_.begin() + static_cast<ptrdiff_t>(b),
                                         f_.begin() + static_cast<ptrdiff_t>(seen_stop_), '\n'));
      return seen_slash_ ? seen_stop_ : kNone;
    }
    size_t pos = b;
    size_t n = 0;
    std::string_view l;
    for (;;) {
      if (pos == seen_from_ && seen_from_ != kNone) {
        // Joined the stretch looked through before.
        n += static_cast<size_t>(std::count(f_.begin() + static_cast<ptrdiff_t>(pos),
                                            f_.begin() + static_cast<ptrdiff_t>(seen_stop_), '\n'));
        pos = seen_stop_;
        break;
      }
      const size_t at = pos;
      if (!built_line(pos, l)) {
        seen_slash_ = false;
        pos = at;
        break;
      }
      if (l == "//") {
        seen_slash_ = true;
        pos = at;
        break;
      }
      n++;
    }
    seen_from_ = b;
    seen_stop_ = pos;
    lines = n;
    return seen_slash_ ? pos : kNone;
  }

  // A stretch that is no entry, from `p`: up to the next place where an entry starts, or
  // through the end of a text on the host ("//" and then "S"), whichever comes first.
  UploadEntry other_at(size_t p) {
    UploadEntry o;
    o.start = o.body = p;
    size_t pos = p;
    std::string_view bytes, end, before;
    bool first = true;
    while (next_line(f_, pos, bytes, end)) {
      if (first)
        o.title = bytes;
      first = false;
      o.lines++;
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
  size_t seen_from_ = kNone, seen_stop_ = kNone;
  bool seen_slash_ = false;
};

}  // namespace

std::vector<UploadEntry> read_entries(std::string_view file) {
  std::vector<UploadEntry> out;
  Reader(file).read(out);
  return out;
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
