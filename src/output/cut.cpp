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
#include "platform/fdio.h"
#include "session/safefile.h"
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
  const std::string bytes = user_file_bytes(message_lines());
  // A new file is made here; one left half-written is taken away again.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && write_all(fd, bytes);
    if (::close(fd) != 0)
      ok = false;
    if (!ok)
      remove_if_same(path, st);
    return ok;
  }
  if (errno != EEXIST)
    return false;
  // An existing file is replaced without a question, but whole: until the new text is on the
  // disk the old one stays, so a full disk never leaves the user's file cut short. Only a
  // regular file will do, opened without waiting: a FIFO or a device is refused at once.
  LockedFile f;
  std::string old;
  if (!f.open(path, LockMode::Exclusive, false) || !f.read_all(old))
    return false;
  // Nor, under any other name, a file the session has open, its log, upload file or working
  // files: checked on what was opened, before anything in it is changed.
  if (is_session_file(f.st()))
    return false;
  auto put_all = [](const std::string& text) {
    return [&text](const PutBytes& put) { return put(text); };
  };
  return replace_locked(f, put_all(old), put_all(bytes));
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
