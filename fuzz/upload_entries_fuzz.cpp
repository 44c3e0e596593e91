// The upload file read back into its entries. For entries as the builders make them (any kind,
// any fields, a reply header line, a text): each reads back as one row with the fields and the
// text lines it was made with, where the bytes allow no other reading. For any bytes: the rows
// cover the input exactly, each entry row is rebuilt byte for byte from its fields by the
// builders, its text lines are its text, a row is read the same from its own start (what comes
// before it never changes it), the rows are those the reader's rules give when applied plainly
// line by line, and the key of what a reply answers is the reader's.
//
// Input: a byte whose low bit chooses the form. 0: a count of entries, then for each a byte for
// the kind, the two fields, the reply header line and a count of text lines with the lines.
// 1: the rest is the upload file.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/upload.h"
#include "compose/upload_entries.h"
#include "fuzz.h"
#include "platform/lines.h"
#include "platform/renderer.h"

using namespace pamu;

namespace {

constexpr EntryKind kAllKinds[] = {
    EntryKind::BoardReply,      EntryKind::MailReply,      EntryKind::InetReply,
    EntryKind::BoardReplyTitle, EntryKind::MailReplyTitle, EntryKind::InetReplyTitle,
    EntryKind::NewPost,         EntryKind::MovedToBoard,   EntryKind::MovedAsMail,
    EntryKind::PostToBoard,     EntryKind::MailToMember,   EntryKind::InetMail,
};

// Text as it stands in a line of an entry: what would end the line is the placeholder.
std::string in_line(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\0' || c == '\x1a')
      c = kControlPlaceholder;
  return s;
}

bool starts_re(std::string_view s) {
  return s.substr(0, 3) == "Re:";
}

// The text lines of an entry as its text holds them: each ended by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l + "\r\n";
  return out;
}

struct Built {
  std::string bytes;
  EntryForm form;
  std::string target, number, title;
  std::vector<std::string> text;
};

Built build(fuzz::Bytes& b) {
  Built e;
  const EntryKind kind = kAllKinds[b.byte() % std::size(kAllKinds)];
  std::string first = b.piece(24);
  const std::string second = b.piece(40);
  // A board number never holds the separator of the reply command.
  if (kind == EntryKind::BoardReply)
    for (char& c : first)
      if (c == ';')
        c = ':';
  // The reply header line: RESHED expanded, which holds no line end. One that is "//" is
  // written with a blank after it, so that the host does not end the text there.
  std::string head = in_line(b.piece(20));
  std::vector<std::string> body;
  for (int n = b.byte() % 6; n > 0; n--) {
    std::string l = in_line(b.piece(30));
    // A text with a line "//" is never written: the flow sends the user back to the editor.
    if (l != "//")
      body.push_back(l);
  }
  std::string text;
  for (const std::string& l : body)
    text += l + "\n";
  const bool with_head = has_reply_header(kind) && !head.empty();
  e.bytes = entry_bytes(entry_header(kind, first, second), with_head ? head : "", text);
  if (with_head)
    e.text = {head == "//" ? "// " : head, ""};
  e.text.insert(e.text.end(), body.begin(), body.end());

  e.target = in_line(first);
  std::string title = second;
  switch (kind) {
    case EntryKind::BoardReply:
      e.form = EntryForm::BoardReply;
      e.number = in_line(second);
      return e;
    case EntryKind::MailReply:
    case EntryKind::InetReply:
      if (!title.empty() && title.back() == '\n')
        title.pop_back();
      e.title = "Re:" + in_line(title);
      e.form = kind == EntryKind::MailReply ? EntryForm::MailReply : EntryForm::InetReply;
      return e;
    case EntryKind::MailReplyTitle:
    case EntryKind::MovedAsMail:
    case EntryKind::MailToMember:
      e.title = in_line(title);
      e.form = starts_re(e.title) ? EntryForm::MailReply : EntryForm::Mail;
      return e;
    case EntryKind::InetReplyTitle:
    case EntryKind::InetMail:
      e.title = in_line(title);
      e.form = EntryForm::InetMail;
      // A title "Re:..." and a text that begins with an empty line are, byte for byte, the
      // reply's header: read so, with that line in the header.
      if (starts_re(e.title) && !e.text.empty() && e.text[0].empty()) {
        e.form = EntryForm::InetReply;
        e.text.erase(e.text.begin());
      }
      return e;
    default:
      e.title = in_line(title);
      e.form = EntryForm::BoardPost;
      return e;
  }
}

// The rules of the reader written plainly, one line at a time and without anything kept from
// one look to the next: the rows it must find.
struct Plain {
  std::string_view f;

  struct Line {
    std::string_view bytes;
    size_t next;
    bool built;
  };
  Line line(size_t pos) const {
    std::string_view bytes, end;
    size_t p = pos;
    next_line(f, p, bytes, end);
    const bool built = end == "\r\n" && bytes.find('\0') == std::string_view::npos &&
                       bytes.find('\x1a') == std::string_view::npos;
    return {bytes, p, built};
  }
  // Where the entry that starts at `p` ends, or 0 when none does.
  size_t entry(size_t p) const {
    std::vector<std::string_view> head;
    size_t pos = p;
    auto take = [&]() {
      if (pos >= f.size())
        return false;
      const Line l = line(pos);
      if (!l.built)
        return false;
      head.push_back(l.bytes);
      pos = l.next;
      return true;
    };
    if (!take() || !take())
      return 0;
    const std::string_view l0 = head[0];
    if (l0.substr(0, 2) == "ER") {
      if (l0.find(';') == std::string_view::npos || head[1] != "Y")
        return 0;
    } else if (l0.substr(0, 2) == "EW") {
      if (!take() || head[2] != "Y")
        return 0;
    } else if (l0.substr(0, 2) == "EM") {
      if (head[1] != "0" || !take() || !take() || head[3] != "Y")
        return 0;
    } else if (l0 == "v") {
      if (!take())
        return 0;
      const size_t before = pos;
      if (!(starts_re(head[2]) && take() && head[3].empty()))
        pos = before;
    } else {
      return 0;
    }
    for (;;) {
      if (pos >= f.size())
        return 0;
      const Line l = line(pos);
      if (!l.built)
        return 0;
      pos = l.next;
      if (l.bytes == "//")
        break;
    }
    if (pos >= f.size())
      return 0;
    const Line s = line(pos);
    return s.built && s.bytes == "S" ? s.next : 0;
  }
  std::vector<std::pair<size_t, bool>> rows() const {  // (end, is an entry)
    std::vector<std::pair<size_t, bool>> out;
    for (size_t p = 0; p < f.size();) {
      if (size_t e = entry(p)) {
        out.push_back({e, true});
        p = e;
        continue;
      }
      std::string_view before;
      size_t pos = p;
      while (pos < f.size()) {
        const Line l = line(pos);
        pos = l.next;
        if (l.bytes == "S" && before == "//")
          break;
        before = l.bytes;
        if (pos < f.size() && entry(pos))
          break;
      }
      out.push_back({pos, false});
      p = pos;
    }
    return out;
  }
};

// The command lines of an entry row, as the builders write them for its fields.
std::string header_of(const UploadEntry& e) {
  const std::string target(e.target), title(e.title);
  switch (e.form) {
    case EntryForm::BoardReply:
      return entry_header(EntryKind::BoardReply, target, std::string(e.number));
    case EntryForm::BoardPost:
      return entry_header(EntryKind::NewPost, target, title);
    case EntryForm::MailReply:
    case EntryForm::Mail:
      return entry_header(EntryKind::MailToMember, target, title);
    case EntryForm::InetReply:
      return entry_header(EntryKind::InetReply, target, title.substr(3));
    case EntryForm::InetMail:
      return entry_header(EntryKind::InetMail, target, title);
    case EntryForm::Other:
      break;
  }
  return {};
}

void check_rows(std::string_view file, const std::vector<UploadEntry>& rows) {
  size_t at = 0;
  for (const UploadEntry& e : rows) {
    FUZZ_CHECK(e.start == at && e.end > e.start && e.end <= file.size());
    FUZZ_CHECK(e.start <= e.body && e.body <= e.body_end && e.body_end <= e.end);
    at = e.end;
    const std::vector<std::string> lines = entry_text_lines(file, e);
    FUZZ_CHECK(lines.size() == e.lines);
    if (e.form == EntryForm::Other) {
      FUZZ_CHECK(e.body == e.start && e.body_end == e.end);
      FUZZ_CHECK(!lines.empty() && lines[0] == e.title);
      continue;
    }
    // The text is its lines with CR LF; the row is the builders' entry of its fields.
    FUZZ_CHECK(crlf_lines(lines) == file.substr(e.body, e.body_end - e.body));
    std::string text;
    for (const std::string& l : lines)
      text += l + "\n";
    const std::string rebuilt = entry_bytes(header_of(e), "", text);
    FUZZ_CHECK(rebuilt == file.substr(e.start, e.end - e.start));
    // What a reply would name is what the row names.
    const std::string key = answered_key(e);
    if (e.form == EntryForm::BoardReply)
      FUZZ_CHECK(key == answer_key(EntryKind::BoardReply, e.target, e.number));
    else if (e.form == EntryForm::MailReply)
      FUZZ_CHECK(key == answer_key(EntryKind::MailReply, e.target, e.title.substr(3)));
    else if (e.form == EntryForm::InetReply)
      FUZZ_CHECK(key == answer_key(EntryKind::InetReply, e.target, e.title.substr(3)));
    else
      FUZZ_CHECK(key.empty());
  }
  FUZZ_CHECK(at == file.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes b(data, size);
  const uint8_t how = b.byte();
  if (how & 1) {
    const std::string file = b.rest();
    const std::vector<UploadEntry> rows = read_entries(file);
    check_rows(file, rows);
    const auto plain = Plain{file}.rows();
    FUZZ_CHECK(plain.size() == rows.size());
    for (size_t k = 0; k < rows.size(); k++) {
      FUZZ_CHECK(rows[k].end == plain[k].first);
      FUZZ_CHECK((rows[k].form != EntryForm::Other) == plain[k].second);
    }
    // A row reads the same from its own start: what comes before it does not change it. A
    // change within one row gives the rows of the changed file, read again only in part.
    if (!rows.empty()) {
      const UploadEntry& from = rows[(how >> 1) % rows.size()];
      const std::vector<UploadEntry> rest = read_entries(std::string_view(file).substr(from.start));
      const size_t k = static_cast<size_t>(&from - rows.data());
      FUZZ_CHECK(rest.size() == rows.size() - k);
      for (size_t i = 0; i < rest.size(); i++) {
        FUZZ_CHECK(rest[i].form == rows[k + i].form);
        FUZZ_CHECK(rest[i].end + from.start == rows[k + i].end);
        FUZZ_CHECK(rest[i].body + from.start == rows[k + i].body);
        FUZZ_CHECK(entry_at(file, rows[k + i].start).end == rows[k + i].end);
      }
      // Bytes of row k replaced (a drop takes them all; a re-edit its text) by the last few
      // bytes of the input, cut off from the file there.
      const size_t keep = std::min<size_t>(file.size() - from.end, how >> 4);
      const std::string with = file.substr(file.size() - keep);
      const size_t a = from.start + ((how >> 2) & 1 ? 0 : (from.body - from.start));
      const size_t z = (how >> 3) & 1 ? from.end : a + (from.end - a) / 2;
      std::string changed = file.substr(0, a) + with + file.substr(z);
      std::vector<size_t> starts;
      for (const UploadEntry& e : rows)
        starts.push_back(e.start);
      entry_starts_changed(changed, starts, k, z - a, with.size());
      FUZZ_CHECK(starts == entry_starts(changed));
    }
    return 0;
  }

  std::vector<Built> built;
  std::string file;
  for (int n = b.byte() % 8 + 1; n > 0; n--) {
    built.push_back(build(b));
    file += built.back().bytes;
  }
  const std::vector<UploadEntry> rows = read_entries(file);
  check_rows(file, rows);
  FUZZ_CHECK(rows.size() == built.size());
  size_t at = 0;
  for (size_t k = 0; k < rows.size(); k++) {
    const UploadEntry& e = rows[k];
    const Built& want = built[k];
    FUZZ_CHECK(e.start == at && e.end == at + want.bytes.size());
    at = e.end;
    FUZZ_CHECK(e.form == want.form);
    FUZZ_CHECK(e.target == want.target);
    FUZZ_CHECK(e.number == want.number);
    FUZZ_CHECK(e.title == want.title);
    FUZZ_CHECK(entry_text_lines(file, e) == want.text);
  }
  return 0;
}
