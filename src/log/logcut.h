// The log indexer: one pass over the captured log that copies every board message and mail into
// the message file, writes one pointer record per message into the pointer file, and collects
// the board list the host printed.
#pragma once

#include <cstdint>
#include <string_view>

namespace pamu {

class TextFile;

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
// buffer. A log captured in UTF-8 is read into CP932 (log/log_charset.h); the characters CP932
// cannot hold, and the ill-formed sequences (line noise), are marked and counted on the title
// screen.
void logcut();

// What one run of the indexer found.
struct IndexResult {
  int64_t messages = 0;       // pointer records written
  bool utf8 = false;          // the log was read as UTF-8
  int64_t replaced = 0;       // its characters that CP932 cannot hold, now the geta mark
  int64_t bad = 0;            // its ill-formed sequences, now the geta mark too
  bool write_failed = false;  // a write of the message file or the pointer file failed
  bool read_failed = false;   // a read of the log failed: what was read is not all of it
};

// The same indexer without a screen: cuts the log open in `log` into `msgs` and `pointers`
// (both open, empty, readable) by the same rules, draws nothing, reads no key, and leaves the
// board table and the session's counters alone; only pnt_digits, the width of the records,
// is set. The header and end patterns must be filled. All three streams are left at their
// start, open.
IndexResult index_log(TextFile& log, TextFile& msgs, TextFile& pointers);

// Where the messages go when no message file is written: each message as it is cut, its lines
// as the message file would hold them (each ended by CR LF), but in the log's own bytes, also
// when the log is UTF-8 (nothing goes through CP932). A call that returns false stops the scan
// (IndexResult::write_failed).
class IndexSink {
 public:
  virtual ~IndexSink() = default;
  // The log has been found to be UTF-8: every message from here on is (the bytes before were
  // ASCII).
  virtual void utf8_log() {}
  // A message begins ('W' board message, 'M' mail); its bytes follow.
  virtual bool start(char kind) = 0;
  // Bytes of the message begun last, in as many pieces as come.
  virtual bool bytes(std::string_view piece) = 0;
};

// The same indexer, handing the messages to `sink` in place of the message file and the
// pointer file. The last message is not told to have ended: the caller knows the log's end from
// the result (and that one cut short by a failed read is not whole).
IndexResult index_log(TextFile& log, IndexSink& sink);

}  // namespace pamu
