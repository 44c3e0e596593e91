// Searching the message file for a text: the next or the previous match from an offset, the
// message that holds an offset (through the pointer file, without loading it), and where a
// match stands in the rows of buff once its message is shown. Nothing here draws or moves the
// streams of the viewer: the files are read at their descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/sjis_match.h"
#include "session/state.h"

namespace pamu {

class TextFile;

// One message of the message file, by its pointer record.
struct MessageSpan {
  long number = 0;    // 1-based; 0 when there is no such message
  char kind = 0;      // 'W' board message, 'M' mail
  int64_t start = 0;  // offset of its first header line
  int64_t end = 0;    // offset of the next message's first header line, or the file's end
};

// The part of a match that stands on one row of buff: the row, its first byte in the row, and
// the number of its bytes there.
struct RowPiece {
  int row = 0;
  int col = 0;
  int len = 0;
  bool operator==(const RowPiece&) const = default;
};

// Where a match of the message file stands in buff when its message is shown.
struct MatchPlace {
  bool shown = false;  // the reader keeps the match's first byte in a row
  int row = 0;         // that row, and the byte in it
  int col = 0;
  std::vector<RowPiece> pieces;  // row by row: a long line goes on in the next row
  // A match that is not shown lies in a stretch the reader leaves out (the rest of a first
  // header line past its row, or what follows the last row of a long message):
  // [hidden_from, hidden_to) of the message file.
  int64_t hidden_from = 0;
  int64_t hidden_to = 0;
};

struct SearchHit {
  int64_t offset = -1;  // first byte of the match in the message file
  size_t length = 0;    // its bytes there: more than the text's with a sequence inside it
  MessageSpan message;
  MatchPlace place;
};

enum class SearchEnd { Found, NotFound, Stopped, Failed };
enum class SearchDirection { Forward, Backward };

// Called while a search runs, every progress step of the file, with the share of it searched
// so far (0 to 1). Returning false stops the search.
using SearchProgress = std::function<bool(double done)>;

struct SearchOptions {
  int64_t progress_step = 4 << 20;  // bytes between calls of the progress hook
  size_t block = 1 << 20;           // bytes looked at between two looks at the hook
  // The text as the screen shows it with LOG_COLOUR: a line's escape sequences read
  // (platform/sgr.h), so that a sequence inside a word does not hide it and a match never starts
  // or ends inside one. Off, the bytes as they are.
  bool sequences = false;
};

class MessageSearch {
 public:
  // The message file and the pointer file as the indexer left them; records of
  // `record_size` bytes (the session's pointer records when 0).
  MessageSearch(TextFile& messages,
                TextFile& pointers,
                SearchOptions opt = {},
                int64_t record_size = 0);
  MessageSearch(const MessageSearch&) = delete;
  MessageSearch& operator=(const MessageSearch&) = delete;

  // Number of messages (pointer records).
  long count();
  // Message `number` (1 to count()); number 0 when there is none.
  MessageSpan message(long number);
  // The message that holds byte `offset` of the message file: a binary search over the
  // pointer records. Number 0 when the offset lies in no message.
  MessageSpan message_at(int64_t offset);

  // The next match that the reader shows: Forward, the first one starting at or after `at`
  // (where the view starts, or the shown match's offset + 1); Backward, the last one starting
  // before `at`. No wrap at either end of the file. With `bound` (not -1) only within it:
  // Forward, a match that ends by that offset; Backward, one that starts at or after it (the
  // end or the start of one message). On Found, `hit` holds the match, its message and its
  // place in buff.
  SearchEnd find(const SjisPattern& pat,
                 int64_t at,
                 SearchDirection dir,
                 SearchHit& hit,
                 const SearchProgress& progress = {},
                 int64_t bound = -1);
  // The counting pass: the numbers of the messages that hold a match the reader shows, in
  // order, in one pass over the file (a message's first such match ends the look at it). Found
  // when the whole file was counted, else Stopped or Failed (`messages` then holds those found
  // so far).
  SearchEnd messages_holding(const SjisPattern& pat,
                             std::vector<int>& messages,
                             const SearchProgress& progress = {});
  // The same over every byte of the file, shown or not: only the match's offset.
  SearchEnd scan(const SjisPattern& pat,
                 int64_t at,
                 SearchDirection dir,
                 int64_t& offset,
                 const SearchProgress& progress = {});

  // Where `length` bytes at `offset`, in message `m`, stand in buff when `m` is shown.
  MatchPlace place(const MessageSpan& m, int64_t offset, size_t length);
  // The offset of the first byte that row `row` of buff shows when `m` is shown (row 1 its
  // first header line); the message's end for a row past its last.
  int64_t row_offset(const MessageSpan& m, int row);

 private:
  struct Meter;
  class Records;
  class Block;
  bool begin(int64_t at, bool fwd, const SearchProgress& progress, Meter& meter);
  MatchPlace place_in(const MessageSpan& m,
                      int64_t offset,
                      size_t length,
                      int64_t window_at,
                      const char* window,
                      size_t window_len);
  SearchEnd scan_forward(const SjisPattern& pat,
                         int64_t from,
                         int64_t& offset,
                         size_t& length,
                         Meter& meter);
  SearchEnd scan_backward(const SjisPattern& pat,
                          int64_t before,
                          int64_t& offset,
                          size_t& length,
                          Meter& meter);
  bool line_dirty_before(int64_t off, int64_t& line_start);
  int64_t line_end(int64_t from, int64_t limit);
  bool read_record(long number, MessageSpan& m);
  int boundary_at(int64_t off);
  const char* bytes(int64_t from, size_t n, size_t& got);

  TextFile& msgs_;
  TextFile& pnts_;
  SearchOptions opt_;
  int64_t rec_;
  int64_t size_ = 0;       // of the message file, taken at each search (or its bound)
  int64_t low_ = 0;        // where a backward search stops
  int64_t buf_at_ = 0;     // the offset of the block in buf_
  std::vector<char> buf_;  // the block last read
  // A run of lead-range bytes [run_from_, run_to_] of the message file, run_from_ its start.
  int64_t run_from_ = -1, run_to_ = -1;
};

// Every match in the rows of buff that the reader filled (rows 1 to btm - 1), row by row, in
// order: the highlighting of a shown message. A row of 79 bytes goes on in the next one (its
// line was longer), except row 1, which holds only the start of the first header line. With
// `sequences` the text is looked for as shown, as SearchOptions::sequences has it; the pieces
// then cover the bytes of the rows from a match's first shown byte to its last.
std::vector<RowPiece> matches_in_rows(const SjisPattern& pat,
                                      const char (*rows)[kBuffCols],
                                      int btm,
                                      bool sequences = false);

}  // namespace pamu
