// Test support: the file-size limit (RLIMIT_FSIZE) lowered while the object lives, with SIGXFSZ
// ignored as the reader ignores it, so that a write past the limit fails with EFBIG like one to
// a full disk. Unlike a file's permissions, the limit binds root too.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace pamu::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lower = saved_;
    lower.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool ok() const { return ok_; }

 private:
  struct rlimit saved_;
  sighandler_t old_handler_;
  bool ok_ = false;
};

}  // namespace pamu::test
