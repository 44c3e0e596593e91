// Test support: the file-size limit of "ulimit -f" for as long as the object lives, with
// SIGXFSZ ignored as the reader ignores it, so that a write past the limit fails with EFBIG.
// A limit, unlike a file mode, binds root as well.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace pamu::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    handler_ = signal(SIGXFSZ, SIG_IGN);
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_;
  sighandler_t handler_;
  bool ok_ = false;
};

}  // namespace pamu::test
