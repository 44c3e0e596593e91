#include "log/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/elements.h"
#include "log/log_patterns.h"
#include "log/pointer_file.h"
#include "platform/clib_m.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

constexpr size_t kKeep = 255;  // bytes kept of a header line for its fields

void set_field(char* dst, size_t cap, std::string_view s) {
  size_t n = std::min(s.size(), cap - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

// Stores a row without its line end; a NUL byte of the file would cut the row short, so it is
// kept as a blank.
void store_row(int r, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), kRowBytes);
  for (size_t k = 0; k < n; k++)
    buff[r][k] = text[k] ? text[k] : ' ';
  buff[r][n] = 0;
}

void show_row(int r) {
  if (r <= 23) {
    locate(r + 1, 0);
    disp(r);
  } else if (r <= 23 + exline) {
    locate(r + 1, 0);
    disp2(r);
  }
}

// True when the file stands at the start of a line.
bool at_line_start(TextFile& f) {
  int64_t pos = f.tell();
  if (pos == 0)
    return true;
  char c = 0;
  f.seek(pos - 1);
  bool ok = f.read_raw(&c, 1) == 1;
  f.seek(pos);
  return !ok || c == '\n';
}

// Reads one whole physical line, keeping at most kKeep bytes of it (without the line end).
bool read_line(TextFile& f, std::string& line) {
  char piece[256];
  line.clear();
  bool any = false;
  for (;;) {
    int k = f.gets_len(piece, sizeof piece);
    if (k < 0)
      return any;
    any = true;
    bool nl = k > 0 && piece[k - 1] == '\n';
    size_t n = nl ? k - 1 : k;
    if (line.size() < kKeep)
      line.append(piece, std::min(n, kKeep - line.size()));
    if (nl)
      return true;
  }
}

// Message number: the four characters after "Message  #", trimmed of what stands left of a
// "#" and then of what stands left of a blank, both looked for from the right end.
std::string trim_number(std::string s) {
  size_t p = s.size();
  while (p > 0 && s[p - 1] == '#')
    p--;
  size_t h = s.rfind('#', p == 0 ? std::string::npos : p - 1);
  if (p > 0 && h != std::string::npos)
    s.erase(0, h + 1);
  p = s.size();
  while (p > 0 && s[p - 1] == ' ')
    p--;
  size_t b = p > 0 ? s.rfind(' ', p - 1) : std::string::npos;
  if (b != std::string::npos)
    s.erase(0, b + 1);
  return s;
}

void board_header(const std::string& line1, MessageFields& out) {
  BoardSender f = board_sender(line1);
  out.mess_no = std::move(f.mess_no);
  out.id = std::move(f.id);
  out.handle = std::move(f.handle);
}

void mail_header(const std::string& line1, MessageFields& out) {
  out.id = mail_sender(line1);
  out.inet = std::string_view(out.id).starts_with("Internet") ? 1 : 0;
}

}  // namespace

BoardSender board_sender(const std::string& line1) {
  BoardSender f;
  char buf[82];
  set_field(buf, sizeof buf, trim_number(line1.substr(std::min<size_t>(10, line1.size()), 4)));
  f.mess_no = buf;
  // The sender field runs from character 25 to the line end: ID, a separator, the handle.
  std::string s = line1.size() > 24 ? line1.substr(24, 78) : std::string();
  set_field(buf, sizeof buf, up_to_blank(s));
  f.id = buf;
  s += '\n';
  spstrwcpy(buf, s.c_str(), static_cast<int>(f.id.size()) + 2, static_cast<int>(s.size()));
  f.handle = buf;
  return f;
}

std::string board_number(const std::string& line2) {
  std::string f = line2.size() > 32 ? line2.substr(32, 2) : std::string();
  return f.substr(0, f.find(':'));
}

std::string mail_sender(const std::string& line1) {
  std::string f = line1.size() > 25 ? line1.substr(25, 8) : std::string();
  char buf[82];
  set_field(buf, sizeof buf, up_to_blank(f));
  return buf;
}

std::string mail_title(const std::string& line3) {
  std::string t = line3.size() > 6 ? line3.substr(6, 80) : std::string();
  t += '\n';
  char buf[82];
  set_field(buf, sizeof buf, t);
  return buf;
}

std::string internet_address(std::string_view from_line) {
  std::string kept(from_line.substr(0, kRowBytes));
  std::replace(kept.begin(), kept.end(), '\0', ' ');
  char buf[82];
  set_field(buf, sizeof buf,
            up_to_blank(std::string_view(kept).substr(std::min<size_t>(5, kept.size()))));
  return buf;
}

long file_seek(int a, int b) {
  const int64_t rec = pointer_record_size();
  long off = 0;
  auto read_record = [&](int64_t at) {
    PointerRecord r;
    if (!read_pointer_record(*pnt, at, r))
      return false;
    off = r.offset;
    if (r.kind == 'W')
      mess_flg = 1;
    if (r.kind == 'M')
      mess_flg = 2;
    return true;
  };
  if (b != 0) {
    // The a-th record from here is read directly: the same as reading the a records in turn,
    // whatever a is. Past the last record, the last one is the one read.
    int64_t cur = pnt->tell();
    int64_t target = cur + (std::max(a, 1) - 1) * rec;
    int64_t last = (pnt->size() / rec - 1) * rec;
    if (target > last)
      target = std::max<int64_t>(last, 0);
    read_record(target);
    return off;
  }
  for (int k = 0; k < a; k++) {
    int64_t at = std::max<int64_t>(pnt->tell() - 2 * rec, 0);
    read_record(at);
  }
  wri->seek(off);
  return off;
}

void read_message(TextFile& f,
                  const LogPatterns& pats,
                  char* row_buf,
                  MessageFields& out,
                  const MessageRow& row) {
  out = MessageFields{};
  int r = 1;  // the next row
  auto put = [&](std::string_view text) { row(r++, text); };

  // Header: lines before it (the unread rest of a message cut short) are passed over; only a
  // real line start counts.
  std::string line;
  bool start = at_line_start(f);
  char kind = 0;
  while (read_line(f, line)) {
    if (start && (kind = pats.header_kind(line)) != 0)
      break;
    start = true;
  }
  out.mark = f.tell();
  if (kind) {
    out.kind = kind;
    put(line);
    // The further header lines are read like body lines, 79 bytes a row, the rest of a longer
    // line going on in the next rows; `line` gets the text of the whole line (its first kKeep
    // bytes) for the fields. A further header line that is an end line is the next message (a
    // header can follow a header directly in the log): the message ends before it.
    bool ended = false;
    // The next row: up to 79 bytes of a line, `nl` when the line ends in it. False at the end
    // of the log, and before an end line that starts a line: `ended` is set and the log is
    // left at that line.
    auto next_row = [&](bool line_start, std::string_view& text, bool& nl) {
      int64_t pos = f.tell();
      int k = f.gets_len(row_buf, kRowBytes + 1);
      if (k < 0)
        return false;
      nl = k > 0 && row_buf[k - 1] == '\n';
      text = std::string_view(row_buf, nl ? k - 1 : k);
      if (line_start && pats.end_line(text)) {
        f.seek(pos);
        ended = true;
        return false;
      }
      return true;
    };
    auto header_line = [&]() {
      line.clear();
      bool first = true;
      std::string_view text;
      bool nl = false;
      while (!ended && r <= kLastRow && next_row(first, text, nl)) {
        if (line.size() < kKeep)
          line.append(text.substr(0, kKeep - line.size()));
        put(text);
        first = false;
        if (nl)
          break;
      }
      return !first;
    };
    if (kind == 'W') {
      board_header(line, out);
      out.b_no = header_line() ? board_number(line) : std::string();
    } else {
      mail_header(line, out);
      header_line();
      out.title = mail_title(header_line() ? line : std::string());
    }

    // Body, 79 bytes a row; a longer line goes on in the next row.
    bool line_start = true;
    bool from_taken = false;
    std::string_view text;
    bool nl = false;
    while (!ended && r <= kLastRow && next_row(line_start, text, nl)) {
      if (out.inet == 1 && !from_taken && line_start && text.starts_with("From ")) {
        from_taken = true;
        out.address = internet_address(text);
      }
      line_start = nl;
      put(text);
    }
  }
  out.rows = r - 1;
}

void mesread(int i, int n) {
  btm = 1;
  top = 1;
  inet = 0;
  address[0] = 0;
  clear_row_marks();  // they were the matches in the message before
  locate(2, 0);
  std_out("\x1b[0J");
  bar_counter(rcount + 1 - 2 * i - n, mcount);

  LogPatterns pats;
  pats.load();
  MessageFields m;
  char row_buf[kRowBytes + 1];
  read_message(*wri, pats, row_buf, m, [](int r, std::string_view text) {
    store_row(r, text);
    btm = r + 1;
    show_row(r);
  });
  // The header fields of the message's kind; those of the other kind keep their values.
  if (m.kind == 'W') {
    set_field(mess_no, sizeof mess_no, m.mess_no);
    set_field(id, sizeof id, m.id);
    set_field(handle, sizeof handle, m.handle);
    set_field(b_no, sizeof b_no, m.b_no);
  } else if (m.kind == 'M') {
    set_field(id, sizeof id, m.id);
    inet = m.inet;
    set_field(title, sizeof title, m.title);
    set_field(address, sizeof address, m.address);
  }

  // A message that is only a header line has no line of its own, not -1.
  bar_size(std::max(btm - 3, 0), wri->tell() - m.mark);
}

void message_jump(int n) {
  wri->seek(0);
  pnt->seek(0);
  wri->seek(file_seek(n, 1));
  rcount = n;
  mesread(0, 1);
}

std::string_view up_to_blank(std::string_view s) {
  bool seen = false;
  for (size_t k = 0; k < s.size(); k++) {
    if (s[k] == ' ' && seen)
      return s.substr(0, k);
    if (s[k] != ' ')
      seen = true;
  }
  return s;
}

}  // namespace pamu
