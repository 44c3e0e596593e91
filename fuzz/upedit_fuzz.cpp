// The upload file's editing merge, fed with an original upload file and an edit script that
// the user's copy of it goes through: every line the user left alone (or moved) comes back
// with its own bytes and line end, every line of the user's comes back converted and ended by
// CR LF, and nothing else is in the result; the merge is the same every time.
//
// Input: a byte for the user's character set, two for the way the editor ends lines, two for
// the length of the original, the original (CP932 with CR LF, LF or lone CR line ends), then
// the edit script.
#include <string>
#include <vector>

#include "compose/upedit.h"
#include "edit_script.h"
#include "fuzz.h"
#include "platform/charset.h"

using namespace pamu;
using fuzz::Line;
using fuzz::lines_of;

namespace {

// The line end an original line keeps at line `k` of the `n` lines of the result, after a line
// ended by `before`: its own, but CR LF where it would not end the line otherwise (a last line
// that had none and is no longer last, an empty line ended by LF that would make one CR LF with
// a lone CR before it).
std::string kept_end(const Line& l, size_t k, size_t n, const std::string& before) {
  if (l.end.empty() && k + 1 < n)
    return "\r\n";
  if (l.bytes.empty() && l.end == "\n" && before == "\r")
    return "\r\n";
  return l.end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes b(data, size);
  set_user_charset(static_cast<UserCharset>(b.byte() % 3));
  const uint8_t style = b.byte(), last = b.byte();
  const size_t len = static_cast<size_t>(b.byte()) << 8 | b.byte();
  const std::string original = b.take(len);

  const std::vector<Line> orig = lines_of(original);
  std::vector<std::string> shown;
  std::string as_given;
  for (const Line& l : orig) {
    shown.push_back(to_user(l.bytes));
    as_given += shown.back() + (l.end.empty() ? "" : "\n");
  }
  // The user's copy: the original in the user's set, each line ended by LF.
  FUZZ_CHECK(upload_to_user(original) == as_given);

  const std::vector<fuzz::EditedLine> edited = fuzz::apply_script(b, shown, false);
  const std::string copy = fuzz::join_lines(edited, style, last);
  FUZZ_CHECK(lines_of(copy).size() == edited.size());

  const UploadMerge m = upload_from_user(original, copy);
  const UploadMerge again = upload_from_user(original, copy);
  FUZZ_CHECK(m.ok == again.ok && m.bad_line == again.bad_line);

  // Lines of the user's that have no CP932 form.
  std::vector<bool> lost(edited.size(), false);
  bool any_lost = false;
  for (size_t k = 0; k < edited.size(); k++) {
    bool l = false;
    from_user(edited[k].text, &l);
    lost[k] = l;
    any_lost = any_lost || l;
  }
  if (!m.ok) {
    // Refused only for a line that has no CP932 form, which is named.
    FUZZ_CHECK(any_lost);
    FUZZ_CHECK(m.bad_line >= 1 && static_cast<size_t>(m.bad_line) <= edited.size());
    FUZZ_CHECK(lost[static_cast<size_t>(m.bad_line - 1)]);
    FUZZ_CHECK(edited[static_cast<size_t>(m.bad_line - 1)].from < 0);
    return 0;
  }

  const std::string result = m.bytes(original);
  FUZZ_CHECK(again.bytes(original) == result);
  FUZZ_CHECK(m.same_as(original) == (result == original));
  // Written piece by piece, the same; a piece that cannot be written stops it as a failure.
  std::string pieces;
  FUZZ_CHECK(m.write(original, [&](std::string_view p) {
    pieces += p;
    return true;
  }));
  FUZZ_CHECK(pieces == result);
  if (!result.empty())
    FUZZ_CHECK(!m.write(original, [](std::string_view) { return false; }));

  // Line for line: an original line with its own bytes and line end, or the user's text
  // converted and ended by CR LF; no original twice.
  const std::vector<Line> got = lines_of(result);
  FUZZ_CHECK(got.size() == edited.size());
  const bool unmistakable = fuzz::kept_lines_are_unmistakable(shown, edited);
  std::vector<bool> used(orig.size(), false);
  for (size_t k = 0; k < edited.size(); k++) {
    const fuzz::EditedLine& e = edited[k];
    const std::string before = k > 0 ? got[k - 1].end : std::string();
    if (unmistakable && e.from >= 0) {
      const Line& o = orig[static_cast<size_t>(e.from)];
      FUZZ_CHECK(got[k].bytes == o.bytes);
      FUZZ_CHECK(got[k].end == kept_end(o, k, edited.size(), before));
    }
    if (e.from < 0 && unmistakable)
      FUZZ_CHECK(!lost[k]);
    // A line found once in the original and once in the edit is that line, moved or not.
    size_t in_orig = 0, in_edit = 0, which = 0;
    for (size_t i = 0; i < orig.size(); i++)
      if (shown[i] == e.text) {
        in_orig++;
        which = i;
      }
    for (const fuzz::EditedLine& other : edited)
      in_edit += other.text == e.text;
    if (in_orig == 1 && in_edit == 1) {
      FUZZ_CHECK(got[k].bytes == orig[which].bytes);
      FUZZ_CHECK(got[k].end == kept_end(orig[which], k, edited.size(), before));
    }
    if (!lost[k] && got[k].bytes == from_user(e.text) && got[k].end == "\r\n")
      continue;  // converted (or an original that reads the same)
    size_t i = 0;
    while (i < orig.size() &&
           (used[i] || !(shown[i] == e.text && orig[i].bytes == got[k].bytes &&
                         kept_end(orig[i], k, edited.size(), before) == got[k].end)))
      i++;
    FUZZ_CHECK(i < orig.size());
    used[i] = true;
  }
  return 0;
}
