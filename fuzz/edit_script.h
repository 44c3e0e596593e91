// What a user does to a text in an editor, read from the fuzzer's bytes: lines kept, deleted,
// added and changed, with each line of the result knowing whether it is an original line left
// alone. The targets that merge an edit back check what comes back for each kind of line; they
// split the saved texts they read back with lines_of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz.h"

namespace pamu::fuzz {

// A line of a saved text: its bytes and its line end (empty for a last line without one).
struct Line {
  std::string bytes, end;
};

// The lines of `data`, each ended by CR LF, LF or a lone CR; a last one perhaps by nothing.
inline std::vector<Line> lines_of(const std::string& data) {
  std::vector<Line> out;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); i++) {
    if (data[i] != '\r' && data[i] != '\n')
      continue;
    const size_t end = data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n' ? 2 : 1;
    out.push_back({data.substr(start, i - start), data.substr(i, end)});
    i += end - 1;
    start = i + 1;
  }
  if (start < data.size())
    out.push_back({data.substr(start), ""});
  return out;
}

// A line of the edited text: its text (without line end) and the original line it is, left
// untouched, or -1 for a line the user typed or changed (even into one that looks like an
// original).
struct EditedLine {
  std::string text;
  int from;
};

// `text` made one line: CR and LF, which would end it, become ".". A Ctrl-Z too when `stop_z`
// (where a Ctrl-Z ends the text when it is read back).
inline std::string one_line(std::string text, bool stop_z) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || (stop_z && c == '\x1a'))
      c = '.';
  return text;
}

// Applies the edit script in the rest of `b` to `shown` (the user's text of each original
// line). Each step is one byte, its low three bits the operation and the rest its count or
// line: keep or delete lines, add a line of the user's, change the next line, add or change to
// a copy of an original line's text (a line that looks like an original but is the user's),
// or append a few bytes to the next line. The lines the script does not reach are kept.
inline std::vector<EditedLine> apply_script(Bytes& b,
                                            const std::vector<std::string>& shown,
                                            bool stop_z) {
  std::vector<EditedLine> out;
  const size_t n = shown.size();
  size_t at = 0;  // the next original line
  while (!b.empty()) {
    const uint8_t step = b.byte();
    const size_t count = (step >> 3) + 1u;
    switch (step & 7) {
      case 0:
      case 1:  // keep
        for (size_t k = 0; k < count && at < n; k++, at++)
          out.push_back({shown[at], static_cast<int>(at)});
        break;
      case 2:  // delete
        at = std::min(n, at + count);
        break;
      case 3:  // add a line of the user's
        out.push_back({one_line(b.piece(60), stop_z), -1});
        break;
      case 4:  // change the next line
        out.push_back({one_line(b.piece(60), stop_z), -1});
        at += at < n;
        break;
      case 5:  // add a copy of an original line
        if (n > 0)
          out.push_back({shown[(step >> 3) % n], -1});
        break;
      case 6:  // change the next line into a copy of an original line
        if (n > 0) {
          out.push_back({shown[(step >> 3) % n], -1});
          at += at < n;
        }
        break;
      default:  // append to the next line
        if (at < n)
          out.push_back({shown[at++] + one_line(b.piece(4), stop_z), -1});
        break;
    }
  }
  for (; at < n; at++)
    out.push_back({shown[at], static_cast<int>(at)});
  return out;
}

// The edited lines as an editor saves them. `style`: bits 0-1 the line ends (LF, CR LF, a lone
// CR, or LF and CR LF by line from the bits 2-7); bit 7 of `last` leaves the last line without
// its line end, where that keeps the line (it is not empty).
inline std::string join_lines(const std::vector<EditedLine>& lines, uint8_t style, uint8_t last) {
  std::string out;
  for (size_t k = 0; k < lines.size(); k++) {
    out += lines[k].text;
    if (k + 1 == lines.size() && (last & 0x80) && !lines[k].text.empty())
      break;
    switch (style & 3) {
      case 0:
        out += '\n';
        break;
      case 1:
        out += "\r\n";
        break;
      case 2:
        out += '\r';
        break;
      default:
        out += (style >> (2 + k % 6)) & 1 ? "\r\n" : "\n";
        break;
    }
  }
  return out;
}

// True when no line the user typed has the text of an original line, and no original line
// the user deleted has the text of one kept. Then the kept lines are the only lines the two
// texts have in common, in the same order on both sides, and each must be matched with itself.
inline bool kept_lines_are_unmistakable(const std::vector<std::string>& shown,
                                        const std::vector<EditedLine>& lines) {
  std::vector<bool> kept(shown.size(), false);
  for (const EditedLine& l : lines)
    if (l.from >= 0)
      kept[static_cast<size_t>(l.from)] = true;
  for (const EditedLine& l : lines)
    if (l.from < 0)
      for (const std::string& s : shown)
        if (l.text == s)
          return false;
  for (size_t i = 0; i < shown.size(); i++)
    if (!kept[i])
      for (size_t j = 0; j < shown.size(); j++)
        if (kept[j] && shown[i] == shown[j])
          return false;
  return true;
}

}  // namespace pamu::fuzz
