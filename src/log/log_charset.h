// Logs captured in UTF-8. A terminal program of today often writes the session already
// converted to UTF-8; the indexer then reads the log into CP932 on the way. This is how such a
// log is told from a CP932 one. Up to its first byte outside ASCII a log reads the same either
// way; from there on it must be UTF-8 to its end, and not CP932 text as well: a log that reads
// as both is taken for CP932, the reader's own set. A CP932 log is refused within its first
// characters, as a rule, since its kana and most of its kanji are no UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cp932_utf8.h"

namespace pamu {

// The decision, fed with the log from its first byte outside ASCII to its end.
class LogCharsetVote {
 public:
  // False as soon as the log is known to be CP932: the rest need not be given.
  bool add(std::string_view piece);
  // At the end of the log: true when it is a UTF-8 log.
  bool utf8() const;

 private:
  Utf8Validator utf8_;
  Cp932Validator cp932_;
};

// The decision on the log open at `fd`, read from `from` (its first byte outside ASCII) to its
// end with pread, so the descriptor's position does not move. False when it cannot be read.
bool log_is_utf8(int fd, int64_t from);

}  // namespace pamu
