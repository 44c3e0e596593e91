// DOS text files: what the reader writes towards the host and reads from it. "\n" is written as
// CR LF; reading turns CR LF (or a bare LF) into "\n" and stops at a Ctrl-Z byte. Offsets and
// sizes are those of the bytes on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pamu {

// What a Ctrl-Z byte means when reading.
enum class CtrlZ {
  Ends,      // the first Ctrl-Z ends the file's text (DOS text mode)
  Trailing,  // only the run of Ctrl-Z bytes at the very end of the file ends it; others are data
  Data,      // never special
};

// One piece of a physical line, as handed out by TextFile::read_piece. `text` points into the
// stream's buffer and holds until the next call on the stream.
struct LinePiece {
  std::string_view text;  // bytes of the line, without its line end
  bool first = true;      // the piece starts a physical line
  bool end = true;        // the physical line ends with this piece
  bool newline = true;    // ... and it ended with a line end (false at the end of the file)
  bool crlf = false;      // that line end was CR LF: text is followed by "\r\n" in the buffer
};

// The next piece of a line from the `avail` bytes read ahead at p (at most `max` bytes of text,
// the line end looked for up to two bytes further), `mid_line` telling whether a piece of the
// same line came before; sets `out` and `mid_line` and returns the bytes it takes. A reader of
// its own buffers (the text stream, the indexer's reads) cuts its pieces by this one rule.
size_t cut_piece(const char* p, size_t avail, size_t max, bool& mid_line, LinePiece& out);

class TextFile {
 public:
  // Opens `path` for reading (mode "r"; any other mode is EINVAL: a file is written only through
  // the guarded writer, session/writer.h). Null on failure (errno set).
  static std::unique_ptr<TextFile> open(const std::string& path, const char* mode);
  // Takes over an open descriptor (already checked and locked by the caller).
  static std::unique_ptr<TextFile> from_fd(int fd, bool writable);
  // Writes what waits and closes the file. False when a read or a write of the stream failed,
  // now or before, or the close did: the caller reports it. Nothing can be done on the stream
  // afterwards. The destructor closes a stream not closed yet, without a word.
  bool close();
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // fgets: reads at most n - 1 bytes, or up to and including the line end, which is stored as
  // one "\n". NUL-terminates. False when nothing could be read (end of file or Ctrl-Z).
  bool gets(char* buf, int n);
  // The same, giving the number of bytes stored (NUL bytes of the file may be among them).
  // -1 when nothing could be read.
  int gets_len(char* buf, int n);
  // Fast line reading: the next piece of at most `max` bytes of the current physical line
  // (max >= 2; at most a quarter of the buffer is honoured). False at the end of the text.
  bool read_piece(size_t max, LinePiece& out);
  // The bytes read ahead, from the current position (at least `want` of them when the file
  // has them), for a caller that splits lines itself; consume() then moves past whole lines.
  // The view holds until the next call on the stream.
  std::string_view window(size_t want);
  void consume(size_t n);
  // Raw bytes, no translation (Ctrl-Z is still honoured). Returns the count read.
  size_t read_raw(char* dst, size_t n);

  // Writes text, each "\n" as CR LF. False when the write failed.
  bool puts(std::string_view s);
  // Writes bytes as they are.
  bool write_raw(std::string_view bytes);

  int64_t tell() const;  // position on disk
  bool seek(int64_t pos);
  int64_t size();
  bool flush();
  bool error() const { return error_; }
  // A read or write made on the descriptor itself failed (the indexer's): the stream reports it
  // as its own from now on.
  void set_error() { error_ = true; }
  // Where the text ends on disk as far as it is known (a Ctrl-Z mark; INT64_MAX otherwise).
  int64_t text_end() const { return limit_; }
  int fd() const { return fd_; }
  void set_ctrl_z(CtrlZ mode);

 private:
  TextFile(int fd, bool writable);
  bool fill(size_t want);  // makes at least `want` bytes available after rpos_, if the file has
  bool flush_write();
  bool write_through(const char* p, size_t n);
  bool start_reading();
  bool start_writing();
  void find_trailing_ctrl_z();

  int fd_;
  bool writable_;
  bool append_ = false;
  bool error_ = false;
  bool eof_ = false;  // no more data after rlen_
  CtrlZ ctrl_z_ = CtrlZ::Ends;
  int64_t limit_ = INT64_MAX;  // disk offset where the text ends (Ctrl-Z), when known
  // One buffer, used either for reading or for writing at a time.
  std::string buf_;
  size_t rpos_ = 0, rlen_ = 0;  // read window in buf_
  size_t wlen_ = 0;             // bytes waiting to be written
  int64_t base_ = 0;            // disk offset of buf_[0]
  bool writing_ = false;
  bool mid_line_ = false;  // read_piece stopped inside a physical line
  bool random_ = false;    // moved away by a seek: the next read need not fill the whole buffer
};

// Closes and deletes the stream and sets the pointer to null (streams held in the session's raw
// pointers). The result of close(); true for no stream.
bool close_file(TextFile*& f);

}  // namespace pamu
