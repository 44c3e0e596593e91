// The indexer's bulk scan kernels: they list, in a block of the log's buffer, the places that
// need a look (a line start whose byte may begin a header, a prompt or a board line; a line end
// not preceded by CR; a place where a status text may start), so that every other line can be
// passed over in whole runs. One kernel per register width; the widest the processor has is
// taken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pamu {

class LogPatterns;

// What the listing looks for: the first two bytes of the two status texts, and the bytes that
// a header, a prompt or a board line may begin with (as a set, and as two nibble tables: byte
// v is in the set when lo[v & 15] & hi[v >> 4] is not 0; with more than 8 bytes in the set the
// tables may take in a few more, which only costs a look).
struct ScanTables {
  char a0 = 0, a1 = 0, b0 = 0, b1 = 0;
  // Their third bytes, looked at too when both texts have one (so that a space before a common
  // lead byte of a UTF-8 log is seldom a place to look at).
  char a2 = 0, b2 = 0;
  bool third = false;
  bool first[256] = {};
  uint8_t bytes[16] = {};
  int byte_count = 0;
  uint8_t lo[64] = {};  // the 16 entries four times over, one for each lane of a wide register
  uint8_t hi[64] = {};

  // For patterns that allow the bulk scan (LogPatterns::fast_scan): the status texts' first
  // bytes, and the first bytes of the line-start patterns and of a board line ("00").
  static ScanTables from(const LogPatterns& pats);

  // A status text may start at p, with `left` bytes readable from p (at least two).
  bool pair_at(const char* p, size_t left) const {
    if (third)
      return left >= 3 &&
             ((p[0] == a0 && p[1] == a1 && p[2] == a2) || (p[0] == b0 && p[1] == b1 && p[2] == b2));
    return (p[0] == a0 && p[1] == a1) || (p[0] == b0 && p[1] == b1);
  }
  void add_first(unsigned char c);
};

// The places of one block, as offsets from the start of the buffer, in order, ended by
// kNoEvent. The list needs room for the block's length + 64 of them and the end mark.
constexpr uint32_t kNoEvent = UINT32_MAX;

// Lists the places in b[from, to) that need a look: a line start (0, or after a line end)
// whose byte is in the set; a line end not preceded by CR (the line gets CR LF in the message
// file); a place i where a status text may start (its first two bytes at i and i + 1, with
// i + 1 < readable, and with `third` its third at i + 2 < readable: a text whose third byte is
// not read yet stands in a line whose end is not read either). to <= readable. Returns the end
// of the list.
using FindEvents = uint32_t* (*)(const char* b,
                                 size_t from,
                                 size_t to,
                                 size_t readable,
                                 const ScanTables& t,
                                 uint32_t* out);

// The widths of the bulk scan, narrowest first.
enum class ScanWidth { Bytes, Sse2, Avx2, Avx512 };

// The kernel of the widest scan this processor runs, within the limit below.
FindEvents best_finder();
// For tests: the widest scan the indexer may take from now on. Returns the one it will take.
ScanWidth limit_scan_width(ScanWidth w);

}  // namespace pamu
