// An upload entry built from what the editor left in the edit file, for every kind of entry,
// with the header fields, the quote and the reply header template taken from the input: the
// entry is made of CR LF lines only, its header lines are the kind's command lines, nothing
// from the log adds a line, "//" lines are reported, and a quote line the user left alone (or
// moved) keeps its own bytes.
//
// Input: a byte for the kind, one for the user's character set and the way the edit file is
// made, the fields (first, second, b_no, mess_no, handle, the reply header template, the quote
// prefix), a count of quote lines and the lines; then either the edit file's bytes as they
// are, or an edit script applied to the quote as the editor got it.
#include <fstream>
#include <string>
#include <vector>

#include "compose/upload.h"
#include "edit_script.h"
#include "fuzz.h"
#include "platform/charset.h"
#include "platform/renderer.h"
#include "session/userfile.h"
#include "support/temp_dir.h"

using namespace pamu;

namespace {

constexpr EntryKind kAllKinds[] = {
    EntryKind::BoardReply,      EntryKind::MailReply,      EntryKind::InetReply,
    EntryKind::BoardReplyTitle, EntryKind::MailReplyTitle, EntryKind::InetReplyTitle,
    EntryKind::NewPost,         EntryKind::MovedToBoard,   EntryKind::MovedAsMail,
    EntryKind::PostToBoard,     EntryKind::MailToMember,   EntryKind::InetMail,
};

// The header lines each kind must have, "%1" and "%2" for the fields; whether the second field
// is a title that keeps its own line end; whether a reply header line follows.
struct KindLines {
  std::vector<std::string> lines;
  bool titled;
  bool reply_head;
};
KindLines kind_lines(EntryKind kind) {
  switch (kind) {
    case EntryKind::BoardReply:
      return {{"ER%1;%2", "Y"}, false, true};
    case EntryKind::MailReply:
      return {{"EM%1", "0", "Re:%2", "Y"}, true, false};
    case EntryKind::InetReply:
      return {{"v", "%1", "Re:%2", ""}, true, false};
    case EntryKind::BoardReplyTitle:
      return {{"EW%1", "%2", "Y"}, false, true};
    case EntryKind::MailReplyTitle:
      return {{"EM%1", "0", "%2", "Y"}, false, false};
    case EntryKind::InetReplyTitle:
    case EntryKind::InetMail:
      return {{"v", "%1", "%2"}, false, false};
    case EntryKind::NewPost:
    case EntryKind::PostToBoard:
      return {{"EW%1", "%2", "Y"}, false, false};
    case EntryKind::MovedToBoard:
      return {{"EW%1", "%2", "Y"}, false, true};
    case EntryKind::MovedAsMail:
      return {{"EM%1", "0", "%2", "Y"}, false, true};
    case EntryKind::MailToMember:
      return {{"EM%1", "0", "%2", "Y"}, false, false};
  }
  return {};
}

// Log text as it may stand in a line of the entry: whatever would end the line there is the
// placeholder.
std::string in_line(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\0' || c == '\x1a')
      c = kControlPlaceholder;
  return s;
}

std::string fill(const std::string& pattern, const std::string& first, const std::string& second) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); i++) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      out += pattern[i + 1] == '1' ? first : second;
      i++;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The lines of `bytes`, which must all end with CR LF: false when a CR or LF stands alone, or a
// NUL or Ctrl-Z is in a line.
bool crlf_lines(const std::string& bytes, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    const char c = bytes[i];
    if (c == '\0' || c == '\x1a' || c == '\n')
      return false;
    if (c == '\r') {
      if (i + 1 == bytes.size() || bytes[i + 1] != '\n')
        return false;
      lines.push_back(bytes.substr(start, i - start));
      start = i + 2;
      i++;
    }
  }
  return start == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::TempDir dir;
  static const std::string edit_path = dir.path("pamu_e.tmp");
  fuzz::Bytes b(data, size);

  const EntryKind kind = kAllKinds[b.byte() % std::size(kAllKinds)];
  const uint8_t how = b.byte();
  set_user_charset(static_cast<UserCharset>(how % 3));
  const bool raw_file = (how >> 2) & 1;   // the edit file's bytes as they come
  const bool raw_quote = (how >> 3) & 1;  // quote lines not made safe first
  const uint8_t style = b.byte(), last = b.byte();

  const std::string first = b.piece(24), second = b.piece(64);
  const std::string b_no = b.piece(4), mess_no = b.piece(8), handle = b.piece(24);
  // RESHED comes from the configuration, which holds no CR, LF or NUL in a value.
  std::string restitle;
  for (char c : b.piece(40))
    if (c != '\r' && c != '\n' && c != '\0')
      restitle += c;
  const std::string prefix = fuzz::one_line(b.piece(8), true);
  std::vector<std::string> quote;
  for (int k = b.byte() % 24; k > 0; k--) {
    std::string line = prefix + b.piece(80);
    quote.push_back(raw_quote ? line : without_line_ends(line));
  }
  const OriginalLines originals = original_lines(quote);
  FUZZ_CHECK(originals.size() == quote.size());

  // The edit file, as the editor left it.
  std::vector<fuzz::EditedLine> script;
  std::string file;
  if (raw_file) {
    file = b.rest();
  } else {
    std::vector<std::string> shown;
    for (const std::string& q : quote)
      shown.push_back(to_user(q));
    script = fuzz::apply_script(b, shown, true);
    file = fuzz::join_lines(script, style, last);
    // The editor got the quote in the user's set, each line ended by LF.
    std::string given;
    for (const std::string& l : shown)
      given += l + '\n';
    FUZZ_CHECK(given == user_file_bytes(quote));
  }
  std::ofstream(edit_path, std::ios::binary | std::ios::trunc)
      .write(file.data(), static_cast<std::streamsize>(file.size()));

  // Read back as the composers do.
  const UserText text = read_user_lines(edit_path, UserFileKind::Working);
  FUZZ_CHECK(text.ok);
  // The lines of the edit file as the reader must take them: those up to a Ctrl-Z.
  const std::vector<fuzz::Line> saved = fuzz::lines_of(file.substr(0, file.find('\x1a')));
  FUZZ_CHECK(text.lines.size() == saved.size());
  FUZZ_CHECK(text.last_line_ended == (saved.empty() || !saved.back().end.empty()));
  for (const std::string& l : text.lines)
    FUZZ_CHECK(l.find_first_of("\r\n") == std::string::npos);
  for (size_t k = 0; k < text.unmappable_lines.size(); k++) {
    const int n = text.unmappable_lines[k];
    FUZZ_CHECK(n >= 1 && static_cast<size_t>(n) <= text.lines.size());
    FUZZ_CHECK(k == 0 || n > text.unmappable_lines[k - 1]);
  }
  if (!raw_file && !raw_quote)
    FUZZ_CHECK(text.lines.size() == script.size());

  const EditedBody body = edited_body(text.lines, text.unmappable_lines, originals);
  FUZZ_CHECK(body.lost_lines == text.unmappable_lines);
  std::vector<std::string> body_lines;
  {
    FUZZ_CHECK(body.text.empty() || body.text.back() == '\n');
    size_t start = 0;
    for (size_t i = 0; i < body.text.size(); i++)
      if (body.text[i] == '\n') {
        body_lines.push_back(body.text.substr(start, i - start));
        start = i + 1;
      }
  }
  // One line for each line read back, nothing from the quote splitting one.
  FUZZ_CHECK(body_lines.size() == text.lines.size());
  std::vector<int> slashes;
  for (size_t k = 0; k < body_lines.size(); k++)
    if (body_lines[k] == "//")
      slashes.push_back(static_cast<int>(k + 1));
  FUZZ_CHECK(body.slash_lines == slashes);

  // Each body line is the user's line as read back, or an original line whose form read back
  // is that line, no original twice; a line with a lost character is the user's. A line found
  // once among the originals and once in the edit is that original, moved or not.
  std::vector<bool> lost(text.lines.size(), false);
  for (int n : text.unmappable_lines)
    lost[static_cast<size_t>(n - 1)] = true;
  {
    std::vector<bool> used(originals.size(), false);
    for (size_t k = 0; k < body_lines.size(); k++) {
      size_t in_orig = 0, in_edit = 0, which = 0;
      for (size_t i = 0; i < originals.size(); i++)
        if (originals[i].returns == text.lines[k]) {
          in_orig++;
          which = i;
        }
      for (size_t j = 0; j < text.lines.size(); j++)
        in_edit += !lost[j] && text.lines[j] == text.lines[k];
      if (!lost[k] && in_orig == 1 && in_edit == 1)
        FUZZ_CHECK(body_lines[k] == originals[which].bytes);
      if (body_lines[k] == text.lines[k])
        continue;
      FUZZ_CHECK(!lost[k]);
      size_t i = 0;
      while (i < originals.size() && (used[i] || !(originals[i].returns == text.lines[k] &&
                                                   originals[i].bytes == body_lines[k])))
        i++;
      FUZZ_CHECK(i < originals.size());
      used[i] = true;
    }
  }
  // Where the lines the user left alone cannot be taken for others, each is its own original.
  if (!raw_file && !raw_quote) {
    std::vector<std::string> returns;
    for (const OriginalLine& o : originals)
      returns.push_back(o.returns);
    std::vector<fuzz::EditedLine> read_back;
    for (size_t k = 0; k < script.size(); k++)
      read_back.push_back({text.lines[k], script[k].from});
    if (fuzz::kept_lines_are_unmistakable(returns, read_back))
      for (size_t k = 0; k < script.size(); k++)
        if (script[k].from >= 0)
          FUZZ_CHECK(body_lines[k] == originals[static_cast<size_t>(script[k].from)].bytes);
  }

  // The entry.
  std::string head;
  if (has_reply_header(kind) && !restitle.empty())
    head = title_conv(restitle, b_no, mess_no, handle, kReplyHeadMax);
  FUZZ_CHECK(head.size() <= kReplyHeadMax);
  const std::string entry = entry_bytes(entry_header(kind, first, second), head, body.text);
  std::vector<std::string> lines;
  FUZZ_CHECK(crlf_lines(entry, lines));
  const KindLines want = kind_lines(kind);
  FUZZ_CHECK(has_reply_header(kind) == want.reply_head);
  const size_t head_lines = head.empty() ? 0 : 2;
  FUZZ_CHECK(lines.size() == want.lines.size() + head_lines + body_lines.size() + 2);
  std::string title = second;
  if (want.titled && !title.empty() && title.back() == '\n')
    title.pop_back();
  for (size_t k = 0; k < want.lines.size(); k++)
    FUZZ_CHECK(lines[k] == fill(want.lines[k], in_line(first), in_line(title)));
  size_t at = want.lines.size();
  if (!head.empty()) {
    // A header line that is the host's terminator gets a blank: it must not end the text.
    FUZZ_CHECK(lines[at] == (head == "//" ? std::string("// ") : in_line(head)));
    FUZZ_CHECK(lines[at + 1].empty());
    at += 2;
  }
  for (size_t k = 0; k < body_lines.size(); k++)
    FUZZ_CHECK(lines[at + k] == in_line(body_lines[k]));
  FUZZ_CHECK(entry.size() >= 7 && entry.compare(entry.size() - 7, 7, "//\r\nS\r\n") == 0);
  // The user's lines come in CP932; so does all of the entry when the log's fields were CP932.
  for (size_t k = 0; k < body_lines.size(); k++)
    if (body_lines[k] == text.lines[k])
      FUZZ_CHECK(is_cp932_text(body_lines[k]));
  bool log_cp932 = is_cp932_text(first) && is_cp932_text(second) && is_cp932_text(b_no) &&
                   is_cp932_text(mess_no) && is_cp932_text(handle) && is_cp932_text(restitle);
  for (const std::string& q : quote)
    log_cp932 = log_cp932 && is_cp932_text(q);
  if (log_cp932)
    FUZZ_CHECK(is_cp932_text(entry));
  return 0;
}
