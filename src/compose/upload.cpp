#include "compose/upload.h"

#include <cerrno>

#include "platform/charset.h"
#include "platform/fdio.h"
#include "platform/renderer.h"
#include "platform/sjis.h"
#include "session/linediff.h"
#include "session/writer.h"

namespace pamu {

namespace {

struct KindRow {
  EntryKind kind;
  const char* header;  // "%1" the first field, "%2" the second
  bool reply_head;
};

// The command sequences the host expects for each kind. "ER", "EW" and "EM" open a reply, a
// board post and a member mail; "v" an Internet mail; "0" and "Y" are constant answers.
constexpr KindRow kKinds[] = {
    {EntryKind::BoardReply, "ER%1;%2\nY\n", true},
    {EntryKind::MailReply, "EM%1\n0\nRe:%2Y\n", false},
    {EntryKind::InetReply, "v\n%1\nRe:%2\n", false},
    {EntryKind::BoardReplyTitle, "EW%1\n%2\nY\n", true},
    {EntryKind::MailReplyTitle, "EM%1\n0\n%2\nY\n", false},
    {EntryKind::InetReplyTitle, "v\n%1\n%2\n", false},
    {EntryKind::NewPost, "EW%1\n%2\nY\n", false},
    {EntryKind::MovedToBoard, "EW%1\n%2\nY\n", true},
    {EntryKind::MovedAsMail, "EM%1\n0\n%2\nY\n", true},
    {EntryKind::PostToBoard, "EW%1\n%2\nY\n", false},
    {EntryKind::MailToMember, "EM%1\n0\n%2\nY\n", false},
    {EntryKind::InetMail, "v\n%1\n%2\n", false},
};

const KindRow& row_of(EntryKind kind) {
  for (const KindRow& r : kKinds)
    if (r.kind == kind)
      return r;
  return kKinds[0];
}

// The bytes that end a line, or the text, on the host's side.
bool ends_line(char c) {
  return c == '\r' || c == '\n' || c == '\0' || c == '\x1a';
}

bool is_control(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// `text` with every byte for which `drop` holds replaced by the placeholder. No such byte can
// be the second byte of a double-width character, so no character is split.
template <typename Pred>
std::string placeholders(std::string_view text, Pred drop) {
  std::string out(text);
  for (char& c : out)
    if (drop(c))
      c = kControlPlaceholder;
  return out;
}

}  // namespace

std::string without_line_ends(std::string_view log_text) {
  return placeholders(log_text, ends_line);
}

std::string without_controls(std::string_view log_text) {
  return placeholders(log_text, is_control);
}

std::string entry_header(EntryKind kind,
                         std::string_view first_field,
                         std::string_view second_field) {
  std::string first = without_line_ends(first_field);
  std::string second;
  if (kind == EntryKind::MailReply || kind == EntryKind::InetReply) {
    // The shown mail's title keeps its own line end, and only that one: the answer after it
    // needs a line of its own.
    if (!second_field.empty() && second_field.back() == '\n')
      second_field.remove_suffix(1);
    second = without_line_ends(second_field) + '\n';
  } else {
    second = without_line_ends(second_field);
  }
  std::string out;
  for (const char* p = row_of(kind).header; *p; p++) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      out += p[1] == '1' ? first : second;
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

bool has_reply_header(EntryKind kind) {
  return row_of(kind).reply_head;
}

std::string title_conv(std::string_view tmpl,
                       std::string_view b_no_field,
                       std::string_view m_no_field,
                       std::string_view handle_field,
                       size_t limit) {
  const std::string b_no = without_controls(b_no_field);
  const std::string m_no = without_controls(m_no_field);
  const std::string handle = without_controls(handle_field);
  std::string out;
  for (size_t i = 0; i < tmpl.size(); i++) {
    char c = tmpl[i];
    if (c != '$' || i + 1 == tmpl.size()) {
      out += c;
      continue;
    }
    char n = tmpl[++i];
    if (n == 'b')
      out += b_no;
    else if (n == 'n')
      out += m_no;
    else if (n == 'h')
      out += handle;
    else
      out.append({c, n});
  }
  if (out.size() <= limit)
    return out;
  // Cut before the first character that does not fit whole.
  size_t keep = 0;
  while (keep < out.size()) {
    size_t len = sjis_lead(static_cast<uint8_t>(out[keep])) ? 2 : 1;
    if (keep + len > limit)
      break;
    keep += len;
  }
  out.resize(keep);
  return out;
}

std::string quote_text(std::string_view prefix, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += prefix;
    out += l;
    out += '\n';
  }
  return out;
}

std::string body_text(std::string_view in) {
  size_t z = in.find('\x1a');
  if (z != std::string_view::npos)
    in = in.substr(0, z);
  std::string out;
  out.reserve(in.size() + 1);
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
      continue;
    out += in[i];
  }
  if (!out.empty() && out.back() != '\n')
    out += '\n';
  return out;
}

OriginalLines original_lines(const std::vector<std::string>& lines) {
  OriginalLines out;
  out.reserve(lines.size());
  for (const std::string& l : lines)
    out.push_back({l, from_user(to_user(l))});
  return out;
}

EditedBody edited_body(const std::vector<std::string>& lines,
                       const std::vector<int>& lost,
                       const OriginalLines& originals) {
  EditedBody out;
  out.lost_lines = lost;
  // A line with a lost character is the user's, whatever it looks like now.
  std::vector<bool> is_lost(lines.size(), false);
  for (int n : lost)
    if (n >= 1 && static_cast<size_t>(n) <= lines.size())
      is_lost[static_cast<size_t>(n - 1)] = true;
  LineNumbers numbers(lines.size());
  std::vector<uint32_t> b(lines.size(), kNoLine), a(originals.size());
  for (size_t i = 0; i < lines.size(); i++)
    if (!is_lost[i])
      b[i] = numbers.add(lines[i]);
  for (size_t i = 0; i < originals.size(); i++)
    a[i] = numbers.find(originals[i].returns);
  // A quote line moved elsewhere keeps its bytes as well.
  std::vector<uint32_t> kept = match_lines(a, b);
  match_moved(a, b, kept);
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& bytes = kept[i] != kNoLine ? originals[kept[i]].bytes : lines[i];
    if (bytes == "//")
      out.slash_lines.push_back(static_cast<int>(i + 1));
    out.text += bytes;
    out.text += '\n';
  }
  return out;
}

std::string entry_bytes(std::string_view header,
                        std::string_view reply_head,
                        std::string_view body) {
  std::string text(header);
  if (!reply_head.empty()) {
    text += reply_head;
    // A header line that is "//" (RESHED made of fields from the log, a handle "//") would end
    // the text on the host before it starts and send the body as commands: a blank keeps it
    // a line of text.
    if (reply_head == "//")
      text += ' ';
    text += "\n\n";
  }
  text += body;
  text += "//\nS\n";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c != '\n' && ends_line(c) ? kControlPlaceholder : c;
  }
  return out;
}

int upload_open(const std::string& path) {
  return append_open(path);
}

Appended append_entry(const std::string& path,
                      int fd,
                      std::string_view bytes,
                      int64_t* partial_at) {
  return append_whole(path, fd, bytes, partial_at, FileRole::Upload);
}

}  // namespace pamu
