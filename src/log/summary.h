// What a list of the log's messages shows of each: its kind, header fields and line count,
// read for one message at a time through the pointer file. It reads with streams of its own,
// so the viewer's message file and pointer file stay where they are, and it keeps nothing of
// the messages it has read: the cost of a message does not grow with the log.
#pragma once

#include <cstdint>
#include <memory>

#include "log/log_patterns.h"
#include "log/msgdate.h"
#include "log/reader.h"
#include "session/state.h"

namespace pamu {

class TextFile;

struct MessageSummary {
  long number = 0;  // 1-based; 0 when there is no such message
  char kind = 0;    // from its pointer record: 'W' board message, 'M' mail
  MessageFields fields;
  int lines = 0;  // as the status bar counts them when the message is shown
  HeaderDate date;     // read from its header lines as the export reads it
  bool dated = false;  // false: no date stands there
};

class SummaryReader {
 public:
  // The message file and the pointer file as the indexer left them (records of the session's
  // width).
  SummaryReader(TextFile& messages, TextFile& pointers);
  ~SummaryReader();
  SummaryReader(const SummaryReader&) = delete;
  SummaryReader& operator=(const SummaryReader&) = delete;

  // Number of messages (pointer records).
  long count();
  // Message n (1 to count()), read as the reader reads it. False when it cannot be read.
  bool read(long n, MessageSummary& out);

 private:
  std::unique_ptr<TextFile> msgs_, pnts_;
  LogPatterns pats_;
  char row_[kBuffCols] = {};
};

}  // namespace pamu
