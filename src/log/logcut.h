// The log indexer: one pass over the captured log that copies every board message and mail into
// the message file, writes one pointer record per message into the pointer file, and collects
// the board list the host printed.
#pragma once

#include <cstdint>

namespace pamu {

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

}  // namespace pamu
