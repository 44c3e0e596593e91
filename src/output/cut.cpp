#include "output/cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "console/str_input.h"
#include "messages.h"
#include "output/msgfile.h"
#include "platform/charset.h"
#include "session/state.h"
#include "session/userfile.h"

namespace pamu {

namespace {

constexpr int kNameBytes = 30;

// Deletes `path` only while it still names the file `st` describes.
void remove_if_same(const std::string& path, const struct stat& st) {
  struct stat now;
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
    ::unlink(path.c_str());
}

}  // namespace

bool write_cut_file(const std::string& path) {
  // Never one of the session's own files, not even where the upload file or the record file
  // is still to be made: the next entry or record would follow the message.
  if (names_session_file(path))
    return false;
  // An existing file of that name is replaced without a question; one made here and left
  // half-written is taken away again.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  bool created = fd >= 0;
  // An existing one is opened without waiting: a FIFO that nobody reads is refused at once
  // instead of hanging the reader.
  if (fd < 0 && errno == EEXIST) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0)
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (fd < 0)
    return false;
  struct stat st {};
  // Nor, under any other name, a file the session has open, its log, upload file or working
  // files: checked on what was opened, before anything in it is emptied.
  bool ok = fstat(fd, &st) == 0 && !is_session_file(st);
  ok = ok && (created || !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0);
  ok = ok && write_all(fd, user_file_bytes(message_lines()));
  if (::close(fd) != 0)
    ok = false;
  if (!ok && created)
    remove_if_same(path, st);
  return ok;
}

void text_cut() {
  prompt_area(msg::CUT_BANNER);
  std_out("           ______________________________\n");
  std_out(msg::CUT_PROMPT);
  std_out("\x1b[>5l");

  // The default is a path as the file system spells it; the line editor works in CP932.
  const std::string def = from_user(d_cutf);
  std::vector<unsigned char> cutfile(std::max<size_t>(kNameBytes, def.size()) + 1);
  if (str_input(cutfile.data(), kNameBytes, 1, def.c_str(), 1) == 0) {
    std_out("\x1b[>5h");
    restore_screen();
    return;
  }
  const std::string typed(reinterpret_cast<const char*>(cutfile.data()));
  // The default taken as it is keeps its own spelling, also where CP932 lacks a character.
  const std::string path = typed == def ? d_cutf : to_user(typed);
  if (!write_cut_file(path)) {
    notice_start();
    std_out_with_name(msg::CUT_OPEN_FAIL, path);
    std_out("\x1b[>5h");
    notice_end();
    return;
  }
  restore_screen();
  std_out("\x1b[>5h");
}

}  // namespace pamu
