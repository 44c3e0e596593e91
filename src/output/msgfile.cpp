#include "output/msgfile.h"

#include <unistd.h>

#include <cerrno>

#include "platform/charset.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

std::string message_text() {
  std::string out;
  for (int i = 0; i < btm && i < kBuffRows; i++) {
    out += to_user(buff[i]);
    out += '\n';
  }
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool is_session_file(const struct stat& st) {
  for (TextFile* f : {log, wri, pnt, upf, edt, dat}) {
    struct stat o;
    if (f && fstat(f->fd(), &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino)
      return true;
  }
  return false;
}

void remove_if_same(const std::string& path, const struct stat& st) {
  struct stat now;
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
    ::unlink(path.c_str());
}

}  // namespace pamu
