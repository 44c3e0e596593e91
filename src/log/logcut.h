// The log indexer: one pass over the captured log that copies every board message and mail into
// the message file, writes one pointer record per message into the pointer file, and collects
// the board list the host printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pamu {

// The recognition rules of the log's lines, over the header and end patterns of the session
// state. Lines are compared as bytes (NUL bytes included), and always from a real line start.
class LogPatterns {
 public:
  // Takes the patterns from their buffers (filled at start-up).
  void load();
  // 'W' for a board message header, 'M' for a private mail header, else 0.
  char header_kind(std::string_view line) const;
  // A line that ends a message body: a header, a prompt at its start, or a status text anywhere.
  // For a line given only in part, only its start and the part given are looked at.
  bool end_line(std::string_view line) const;
  // One of the status texts that may stand anywhere in a line.
  bool contains_anywhere(std::string_view text) const;
  // A line that begins with one of the header or prompt texts.
  bool begins_any(std::string_view line) const;
  // For the indexer's bulk scan: the first place q >= p where a status text may start (its
  // first two bytes, both before lim), or lim. Bytes up to e (>= lim) may be read. Only when
  // fast_scan() is true.
  const char* next_candidate(const char* p, const char* lim, const char* e) const;
  bool anywhere_at(const char* s, size_t left) const;
  // Two status texts of at least two bytes, neither holding a CR or a line end.
  bool fast_scan() const { return fast_scan_; }
  // Byte j of status text k, and whether a status text may start at p (two bytes readable).
  char pair(int k, int j) const { return anywhere_[k][j]; }
  bool pair_at(const char* p) const {
    return (p[0] == anywhere_[0][0] && p[1] == anywhere_[0][1]) ||
           (p[0] == anywhere_[1][0] && p[1] == anywhere_[1][1]);
  }
  size_t longest_anywhere() const { return longest_anywhere_; }
  // Whether a header or prompt text may begin a line that begins with byte c.
  bool may_begin(unsigned char c) const { return always_ != 0 || by_first_[c] != 0; }

 private:
  bool begins(int k, std::string_view line) const;
  bool contains_long(std::string_view text) const;

  std::string_view begins_[8];    // mes1, mes2, cut0, cut1, cut4 .. cut7
  uint8_t by_first_[256] = {};    // for each first byte, the patterns of begins_ starting with it
  uint8_t always_ = 0;            // empty patterns of begins_: every line begins with them
  std::string_view anywhere_[2];  // cut2, cut3
  size_t longest_anywhere_ = 1;
  bool fast_scan_ = false;
};

// The share of the log read, in marks of 5 %: shown only for a log larger than 1000 bytes, at
// most one mark passed per line read, so after a long line it catches up over the next lines.
class LogProgress {
 public:
  // False when no percentage is shown during the scan (a log of 1000 bytes or less).
  bool start(int64_t log_size);
  // The percentage to show after a line that left the log at `pos`, or -1 for no change.
  int at(int64_t pos);
  int64_t next_at() const { return next_at_; }

 private:
  int64_t step_ = 0;
  int mark_ = 0;  // next mark, 0 when none is shown
  int64_t next_at_ = INT64_MAX;
};

// Indexes the log open in `log` into `wri` and `pnt` (both open and empty), sets mcount, blist
// and pnt_digits, shows the counts on the title screen, rewinds `wri` and `pnt`, closes `log`
// (close_file: the stream is deleted and the pointer set to null) and empties the keyboard
// buffer.
void logcut();

// The widths of the indexer's bulk scan, narrowest first; it takes the widest the processor has.
enum class ScanWidth { Bytes, Sse2, Avx2, Avx512 };
// For tests: the widest scan the indexer may take from now on. Returns the one it will take.
ScanWidth limit_scan_width(ScanWidth w);

}  // namespace pamu
