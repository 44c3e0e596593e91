// The indexer's reads and writes, in threads of their own, so that the scan never waits for
// either. A reader thread reads the log ahead into a few buffers taken in turn. The scan does
// not copy the bytes it keeps: it hands them on, as a list of spans into those buffers (and into
// small blocks for what is not in the log, such as a line end added), in batches. A few helper
// threads put each batch's spans together into one block, a UTF-8 log's in CP932, and a writer
// thread writes the blocks, in order, with the pointer records of their messages. A buffer is
// read into again once every batch with a span in it has been put together.
//
// Why not write the spans from the buffers at once: a gathered write of pieces of a few hundred
// bytes (a message of a few lines each) costs the kernel more than a copy into one block, and
// the copy, done beside the writer, costs the writer nothing.
//
// A read that fails ends the reading (as the end of the log would) and is reported; a write
// that fails ends the writing of that file, and from then on nothing more of the log is read.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/pointer_file.h"
#include "platform/cp932_utf8.h"
#include "session/textfile.h"

namespace pamu {

// The sizes the indexer's reads and writes work with. Tests make them small, so that short logs
// cross every boundary.
struct IndexIoSizes {
  size_t buffer = 256 * 1024;  // one read of the log; six buffers of it are taken in turn
  size_t room = 256 * 1024;    // one block for the bytes that are not spans of a buffer
};
// For tests: the sizes from now on (a buffer at least 1024 bytes, a block at least 64). Returns
// the sizes before.
IndexIoSizes set_index_io_sizes(IndexIoSizes sizes);

class IndexIo {
 public:
  // Reads `log_fd` from `log_at` up to `log_end` (INT64_MAX: its end); writes the message file
  // `msg_fd` from `msg_at` on and the pointer file `rec_fd`, with records of the width for a
  // log of `log_size` bytes.
  IndexIo(int log_fd,
          int64_t log_at,
          int64_t log_end,
          int64_t log_size,
          int msg_fd,
          int64_t msg_at,
          int rec_fd);
  ~IndexIo();
  IndexIo(const IndexIo&) = delete;
  IndexIo& operator=(const IndexIo&) = delete;

  // ---- Reading, as TextFile's window, consume and read_piece do.
  // The bytes read ahead from the current position: at least `want` of them (up to 65 kB, or a
  // whole buffer when it is smaller) when the log has them. The view holds until the next call that
  // reads.
  std::string_view window(size_t want);
  void consume(size_t n);
  // The next piece of the current line (at most `max` bytes, up to two less than window()
  // gives).
  bool read_piece(size_t max, LinePiece& out);
  int64_t tell() const { return base_ + static_cast<int64_t>(rpos_); }
  void seek(int64_t pos);
  bool read_failed() const { return read_error_; }

  // ---- Writing.
  // Bytes of the message file, next after the ones before. A view into the window or a piece
  // just read is written from where it is; anything else is copied.
  void put(std::string_view bytes);
  // A message of `kind` begins with the next byte put: its pointer record is written with the
  // place that byte gets in the message file.
  void mark(char kind);
  // From now on the bytes put are UTF-8, and what goes into the message file is their CP932
  // form (a character may be cut between two puts).
  void convert_from_now();
  // The end of the bytes: a character of a UTF-8 log left unfinished becomes the mark. Returns
  // once everything is in the files.
  void finish();
  // After finish(): the width of the records, and the marks the conversion wrote (in all, and
  // for ill-formed sequences).
  int record_digits() const { return records_.digits(); }
  int64_t replaced() const { return replaced_; }
  int64_t bad() const { return bad_; }
  // A write of the message file, or of the pointer file, failed.
  bool msg_failed() const;
  bool rec_failed() const;

 private:
  struct Mark {
    char kind;
    int64_t at;  // in the batch's bytes, then in its block, then in the message file
  };
  struct Batch {
    std::vector<iovec> spans;
    int64_t given_at = 0;  // the bytes put before it
    bool utf8 = false;
    size_t msg_bytes = 0;
    std::unique_ptr<char[]> room;
    size_t room_used = 0;
    std::vector<Mark> marks;
    bool last = false;
    bool clean_start = true;  // the bytes before it end with a line end: no character is cut
    bool conv_done = false;
    std::unique_ptr<char[]> block;  // its bytes put together (in CP932)
    size_t block_cap = 0;
    size_t block_len = 0;
  };
  // A read buffer: `head` bytes of room, where the end of the buffer before it (a line begun)
  // is put, then the log's bytes from `pos` on, `len` of them.
  struct Slot {
    std::unique_ptr<char[]> mem;
    int64_t pos = 0;
    size_t len = 0;
    bool ready = false;  // read, and not taken by the scan yet
    bool last = false;   // the log ends with it (its end, or a read that failed)
    bool error = false;  // a read failed
  };
  // Six buffers; at most five batches on their way to the file. What the scan has read beyond
  // what is written stays within about a megabyte and a half, so that a write that fails stops
  // the scan soon, whatever the threads' turns.
  static constexpr int kBuffers = 6;
  static constexpr uint64_t kBatches = 5;

  bool fill(size_t want);
  void next_buffer();
  void restart(int64_t pos);
  int buffer_of(const char* p) const;
  void mark_used(const char* p, size_t n);
  Batch& open_batch();
  void submit(bool even_empty = false);
  void wait_done(uint64_t seq);
  char* room(size_t n);
  void commit(size_t used);
  void add_span(const char* p, size_t n);
  bool slot_free(int k) const;
  void reader_loop();
  void convert_batch(uint64_t seq);
  void converter_loop();
  void write_batch(Batch& b);
  void writer_loop();

  const IndexIoSizes sizes_;
  const size_t head_;  // room before a buffer's bytes
  const int log_fd_, msg_fd_;
  const int64_t log_end_;

  // The scan: buffer cur_ holds the log's bytes from base_ + lo_ on, up to base_ + end_; it is
  // read at rpos_.
  Slot slots_[kBuffers];
  uint64_t used_by_[kBuffers] = {};  // the last batch with a span in each buffer
  int cur_ = kBuffers - 1;           // (none yet: the first buffer read is the one after it)
  int64_t base_ = 0;
  size_t lo_ = 0, end_ = 0, rpos_ = 0;
  bool eof_ = false;
  bool read_error_ = false;
  bool mid_line_ = false;

  // Writing: batch number s (from 1) is in batches_[s % kBatches]; open_ is the one being
  // filled (0: none), last_ the latest opened.
  Batch batches_[kBatches];
  uint64_t open_ = 0, last_ = 0;
  int64_t msg_given_ = 0;

  // Shared, under mu_: the batches handed on (submitted_), put together (converted_) and
  // written (done_), and the reader's place.
  std::mutex mu_;
  std::condition_variable work_, finished_, readable_, refill_, convert_, chain_;
  uint64_t submitted_ = 0, converted_ = 0, done_ = 0;
  int current_ = kBuffers - 1;  // the buffer the scan has (cur_, as the reader sees it)
  int fill_next_ = 0;           // the buffer the reader fills next, from read_pos_
  int64_t read_pos_ = 0;
  bool read_stopped_ = false;  // it read the last one: it waits for a seek
  uint64_t generation_ = 0;    // counts the seeks: a read begun before one is dropped
  bool stop_ = false;
  std::atomic<bool> msg_failed_{false}, rec_failed_{false};
  // The helper threads take the batches in turn (conv_next_ is the next to take); a UTF-8 one
  // that begins inside a character waits for the one before, and goes on from where it stopped
  // (ends_, by batch number).
  static constexpr int kConverters = 3;
  uint64_t conv_next_ = 1;
  bool utf8_ = false;  // the scan's: the bytes put now are UTF-8
  Utf8ToCp932 ends_[2 * kBatches];
  int64_t replaced_ = 0, bad_ = 0;
  bool put_clean_ = true;  // the bytes put so far end with a line end
  // The writer thread's own: where the next block goes, the records.
  int64_t write_at_ = 0;
  PointerWriter records_;
  std::thread writer_, reader_, converters_[kConverters];
};

}  // namespace pamu
