// DOS text files: what the reader writes towards the host and reads from it. "\n" is written as
// CR LF; reading turns CR LF (or a bare LF) into "\n" and stops at a Ctrl-Z byte. Offsets and
// sizes are those of the bytes on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pamu {

class TextFile {
 public:
  // Opens `path` with a C-like mode: "r" read, "w+" create empty for reading and writing,
  // "a" append (created when missing), "r+" read and write. Null on failure (errno set).
  static std::unique_ptr<TextFile> open(const std::string& path, const char* mode);
  // Takes over an open descriptor (already checked and locked by the caller).
  static std::unique_ptr<TextFile> from_fd(int fd, bool writable);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // fgets: reads at most n - 1 bytes, or up to and including the line end, which is stored as
  // one "\n". NUL-terminates. False when nothing could be read (end of file or Ctrl-Z).
  bool gets(char* buf, int n);
  // Writes text, each "\n" as CR LF. False when the write failed.
  bool puts(std::string_view s);
  // Writes bytes as they are.
  bool write_raw(std::string_view bytes);

  int64_t tell() const;  // position on disk
  bool seek(int64_t pos);
  int64_t size();
  bool flush();
  bool error() const { return error_; }
  int fd() const { return fd_; }

 private:
  TextFile(int fd, bool writable);
  bool fill();
  bool flush_write();

  int fd_;
  bool writable_;
  bool error_ = false;
  bool eof_ = false;  // Ctrl-Z or end of data seen
  // One buffer, used either for reading or for writing at a time.
  std::string buf_;
  size_t rpos_ = 0, rlen_ = 0;  // read window in buf_
  int64_t base_ = 0;            // disk offset of buf_[0] when reading, of the write buffer start
  bool writing_ = false;
};

}  // namespace pamu
