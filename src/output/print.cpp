#include "output/print.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/choice.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/handover.h"
#include "console/input.h"
#include "messages.h"
#include "output/msgfile.h"
#include "platform/charset.h"
#include "session/state.h"

namespace pamu {

namespace {

// The print file is a working file: not followed through a symbolic link, refused when it is
// another user's, a hard link or a file the session holds open; then emptied and written. `st`
// tells which file was written, so that only that one is deleted afterwards.
bool write_print_file(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            st.st_nlink == 1 && !is_session_file(st);
  bool ours = ok;
  ok = ok && ftruncate(fd, 0) == 0 && write_all(fd, message_text());
  if (::close(fd) != 0)
    ok = false;
  if (!ok && ours)
    remove_if_same(path, st);  // half a message is printed by no one
  return ok;
}

void back_to_view() {
  pr();
  t_vram(0);
}

}  // namespace

void printout(const std::string& prtf) {
  t_vram(1);
  locate(2, 0);
  std_out("\x1b[0J");
  locate(2, 0);
  std_out(msg::PRINT_BANNER);
  put_window(31, 12, msg::PRINT_ASK);
  if (key(0, 33, 14, 1) != 1) {
    std_out("\x1b[>5h");
    back_to_view();
    return;
  }

  std_out("\x1b[2J");
  struct stat st;
  if (!write_print_file(prtf, st)) {
    locate(2, 0);
    std_out("\x1b[0J");
    std_out_with_name(msg::PRINT_OPEN_FAIL, prtf);
    std_out("\x1b[>5h");
    rgetch();
    back_to_view();
    return;
  }

  // PRINT_PROG is a command line of the user's; the path is one word of it, whatever it holds.
  const std::string command = print.prt_prg + " " + shell_quote(prtf);
  std_out("\x1b[>5l");
  std_out("\x1b[>1l");
  run_shell_command(command);  // what becomes of it is not looked at
  std_out("\x1b[>5h");
  std_out("\x1b[>1h");
  remove_if_same(prtf, st);

  std_out("\x1b[>5h");
  locate(2, 0);
  std_out("\x1b[0J");
  back_to_view();
  kcls();
}

}  // namespace pamu
