#include "output/msgfile.h"

#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

std::vector<std::string> message_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < btm && i < kBuffRows; i++)
    lines.emplace_back(buff[i]);
  return lines;
}

bool is_session_file(const struct stat& st) {
  for (TextFile* f : {log, wri, pnt, upf, edt, dat}) {
    struct stat o;
    if (f && fstat(f->fd(), &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino)
      return true;
  }
  return false;
}

}  // namespace pamu
