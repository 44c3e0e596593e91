// Test support: no file descriptor left while the object lives (RLIMIT_NOFILE lowered to the
// lowest free one), so that every open, dup or new file fails with EMFILE. Like the file-size
// limit, and unlike a file's permissions, it binds root too.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pamu::test {

class NoFreeDescriptor {
 public:
  NoFreeDescriptor() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (next < 0)
      return;
    ::close(next);
    struct rlimit none = saved_;
    none.rlim_cur = static_cast<rlim_t>(next);
    ok_ = setrlimit(RLIMIT_NOFILE, &none) == 0;
  }
  ~NoFreeDescriptor() {
    if (ok_)
      setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoFreeDescriptor(const NoFreeDescriptor&) = delete;
  NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;

  bool ok() const { return ok_; }

 private:
  struct rlimit saved_;
  bool ok_ = false;
};

}  // namespace pamu::test
