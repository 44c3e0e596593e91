// The recognition rules of the log's lines: which lines are headers of a board message or a
// mail, and which end a message body (a header, a prompt at the line's start, or a status text
// anywhere in it), over the header and end patterns of the session state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pamu {

// Lines are compared as bytes (NUL bytes included), and always from a real line start.
class LogPatterns {
 public:
  LogPatterns() = default;
  // The texts of load_utf8 are its own: a copy would look into the first one's.
  LogPatterns(const LogPatterns&) = delete;
  LogPatterns& operator=(const LogPatterns&) = delete;

  // Takes the patterns from their buffers (filled at start-up).
  void load();
  // The same patterns in UTF-8, for the lines of a log captured in UTF-8.
  void load_utf8();
  // 'W' for a board message header, 'M' for a private mail header, else 0.
  char header_kind(std::string_view line) const {
    const unsigned m = always_ | (line.empty() ? 0 : by_first_[static_cast<uint8_t>(line[0])]);
    if ((m & 1) && begins(0, line))
      return 'W';
    if ((m & 2) && begins(1, line))
      return 'M';
    return 0;
  }
  // A line that ends a message body: a header, a prompt at its start, or a status text anywhere.
  // For a line given only in part, only its start and the part given are looked at.
  bool end_line(std::string_view line) const { return begins_any(line) || contains_anywhere(line); }
  // One of the status texts that may stand anywhere in a line.
  bool contains_anywhere(std::string_view text) const;
  // A line that begins with one of the header or prompt texts.
  bool begins_any(std::string_view line) const {
    unsigned m = always_ | (line.empty() ? 0 : by_first_[static_cast<uint8_t>(line[0])]);
    for (int k = 0; m != 0; k++, m >>= 1) {
      if ((m & 1) && begins(k, line))
        return true;
    }
    return false;
  }
  // The first place q >= p where a status text may start (its first two bytes, both before
  // lim), or lim. Bytes up to e (>= lim) may be read. Only when fast_scan() is true.
  const char* next_candidate(const char* p, const char* lim, const char* e) const;
  // A status text stands at s, with `left` bytes readable from s.
  bool anywhere_at(const char* s, size_t left) const {
    for (std::string_view a : anywhere_) {
      if (left >= a.size() && std::memcmp(s, a.data(), a.size()) == 0)
        return true;
    }
    return false;
  }
  // Two status texts of at least two bytes, neither holding a CR or a line end: the bulk scan
  // can then look for them by their first two bytes.
  bool fast_scan() const { return fast_scan_; }
  // Byte j of status text k, and its length.
  char pair(int k, int j) const { return anywhere_[k][j]; }
  size_t anywhere_size(int k) const { return anywhere_[k].size(); }
  size_t longest_anywhere() const { return longest_anywhere_; }
  // Whether a header or prompt text may begin a line that begins with byte c.
  bool may_begin(unsigned char c) const { return always_ != 0 || by_first_[c] != 0; }

 private:
  bool begins(int k, std::string_view line) const {
    return line.size() >= begins_[k].size() &&
           std::memcmp(line.data(), begins_[k].data(), begins_[k].size()) == 0;
  }
  bool contains_long(std::string_view text) const;
  void take(const std::string_view (&begins)[8], const std::string_view (&anywhere)[2]);

  std::string_view begins_[8];    // mes1, mes2, cut0, cut1, cut4 .. cut7
  uint8_t by_first_[256] = {};    // for each first byte, the patterns of begins_ starting with it
  uint8_t always_ = 0;            // empty patterns of begins_: every line begins with them
  std::string_view anywhere_[2];  // cut2, cut3
  size_t longest_anywhere_ = 1;
  bool fast_scan_ = false;
  std::string utf8_[10];  // the texts of load_utf8
};

}  // namespace pamu
