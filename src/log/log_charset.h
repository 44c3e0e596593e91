// Logs captured in UTF-8. A terminal program of today often writes the session already
// converted to UTF-8; the indexer then reads the log into CP932 on the way. This is how such a
// log is told from a CP932 one. Up to its first byte outside ASCII a log reads the same either
// way; from there on (its first kLogVoteBytes) two things are counted: its well-formed UTF-8
// characters of three or four bytes (the kana and kanji of a Japanese text) and its ill-formed
// sequences, each of which the conversion turns into the geta mark and counts.
//
// A log is taken for UTF-8 when
//  - its ill-formed sequences are at most one for every 16 of those characters: at the end, and
//    at every point from the 256th ill-formed sequence on; and
//  - it is not CP932 text throughout: a text that reads as both is the reader's own set.
//
// Line noise in a modem capture is a stray byte here and there, a few in a long log. CP932 text
// read as UTF-8 is ill-formed at nearly every character outside ASCII (the lead bytes of its
// kana and of most kanji cannot start a UTF-8 character), and the well-formed sequences it forms
// by chance are mostly of two bytes (a trail byte from C2 and the next lead), which are not
// counted: the sample logs have 14 to 23 ill-formed sequences for every three-byte one, other
// Japanese texts up to 70. So one stray byte is forgiven only after 16 Japanese characters, a
// short text of chance UTF-8 stays CP932, and a CP932 log is refused by its 256th ill-formed
// sequence, within its first few hundred characters, without reading on.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cp932_utf8.h"

namespace pamu {

// The decision, fed with the log from its first byte outside ASCII on.
class LogCharsetVote {
 public:
  // Ill-formed sequences forgiven: one for every kWidePerBad characters of three or four bytes,
  // and from the kEarlyBad-th on at every point, not only at the end.
  static constexpr int64_t kWidePerBad = 16;
  static constexpr int64_t kEarlyBad = 256;

  // False as soon as the log is known to be CP932: the rest need not be given.
  bool add(std::string_view piece);
  // At the end of what is looked at: true when it is a UTF-8 log.
  bool utf8();

 private:
  Utf8Tally utf8_{kWidePerBad, kEarlyBad};
  Cp932Validator cp932_;
};

// The decision on the log open at `fd`, read from `from` (its first byte outside ASCII) with
// pread, so the descriptor's position does not move. It is taken on the first kLogVoteBytes from
// there (16 MB, up to the last line end in them), or on all of the log when it is shorter; what
// lies beyond is read as the decision says, and in a UTF-8 log its ill-formed sequences are
// marked and counted like the others. A huge log, or one with a hole, costs no more than that.
// False when the log cannot be read.
constexpr int64_t kLogVoteBytes = 16 << 20;
bool log_is_utf8(int fd, int64_t from);

}  // namespace pamu
