#include "compose/flow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/choice.h"
#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "console/handover.h"
#include "console/input.h"
#include "console/str_input.h"
#include "messages.h"
#include "platform/charset.h"
#include "session/state.h"

namespace pamu {

namespace {

// The quote lines put into the edit file, so that the lines the user leaves alone come back
// with their own bytes.
OriginalLines g_originals;

// Up to eight line numbers, "3, 7, 12", and "..." after them when there are more.
std::string line_list(const std::vector<int>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size() && i < 8; i++) {
    if (i)
      out += ", ";
    out += std::to_string(lines[i]);
  }
  if (lines.size() > 8)
    out += ", ...";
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

// The edit file is a working file: never through a symbolic link, never another user's file,
// a hard link or the upload file itself, checked before anything is truncated.
bool create_edit_file(const std::string& f, std::string_view bytes) {
  int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  struct stat st, up;
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
  if (ok && ::stat(sv.upfil.c_str(), &up) == 0 && up.st_dev == st.st_dev && up.st_ino == st.st_ino)
    ok = false;
  ok = ok && ::ftruncate(fd, 0) == 0 && write_all(fd, bytes);
  if (::close(fd) != 0)
    ok = false;
  return ok;
}

// Hands the screen to the editor and takes it back. An editor that cannot be started is
// reported on row 2; the flow goes on with the edit file as it was.
void run_editor(const std::string& f, const std::string& fn) {
  std_out("\x1b[>5l");
  std_out("\x1b[>1l");
  std_out("\x1b[2J");
  std::vector<std::string> argv = editor_argv(editor, f);
  int rc = argv.empty() ? -1 : run_program(argv);
  std_out("\x1b[>5h");
  std_out("\x1b[>1h");
  locate(0, 0);
  menu(fn.c_str());
  if (rc == -1) {
    locate(2, 0);
    std_out("\x1b[0K");
    std_out(msg::COMPOSE_EDITOR_FAIL);
    direct_out(from_user(argv.empty() ? std::string() : argv[0]));
  }
}

enum class Check { Go, Edit, Cancel };

// What the editor left that the host would take otherwise than the user meant: a line "//"
// would end the text early, a character CP932 cannot hold would be lost. The user is told
// which lines, and chooses: back to the editor, cancel, or (only for the characters) go on.
Check check_body(const EditedBody& body) {
  if (body.slash_lines.empty() && body.lost_lines.empty())
    return Check::Go;
  locate(2, 0);
  std_out("\x1b[0J");
  locate(2, 0);
  if (!body.slash_lines.empty())
    std_printf(msg::COMPOSE_SLASH_LINES, line_list(body.slash_lines).c_str());
  if (!body.lost_lines.empty())
    std_printf(msg::COMPOSE_LOST_LINES, line_list(body.lost_lines).c_str());
  bool may_go = body.slash_lines.empty();
  std_out(may_go ? msg::COMPOSE_ASK_LOST : msg::COMPOSE_ASK_SLASH);
  std_out("\x1b[>5l");
  Check answer;
  for (;;) {
    int c = rgetch();
    if (c == 'e' || c == 'E') {
      answer = Check::Edit;
      break;
    }
    if (may_go && (c == 'y' || c == 'Y')) {
      answer = Check::Go;
      break;
    }
    if (c == 'n' || c == 'N' || c == 27 || c == -1) {
      answer = Check::Cancel;
      break;
    }
  }
  std_out("\x1b[>5h");
  locate(2, 0);
  std_out("\x1b[0J");
  return answer;
}

}  // namespace

int file_open(const std::string& u) {
  int fd = upload_open(u);
  if (fd < 0) {
    std_out("\x1b[2J");
    std_out(msg::COMPOSE_UPLOAD_OPEN_FAIL);
    eexit();
  }
  return fd;
}

bool editfile_open(const std::string& f, std::string& bytes) {
  bytes.clear();
  int fd = ::open(f.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  bool ok = fd >= 0;
  struct stat st;
  if (ok && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
    ok = false;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  if (fd >= 0)
    ::close(fd);
  if (ok)
    return true;
  locate(2, 0);
  std_out("\x1b[0J");
  std_out(msg::COMPOSE_EDIT_OPEN_FAIL);
  rgetch();
  restore_screen();
  return false;
}

void prompt_area(const char* banner) {
  t_vram(1);
  locate(2, 0);
  std_out("\x1b[0J");
  locate(2, 0);
  std_out(banner);
}

void guide_line(int width, char ch) {
  std_out(std::string(17, ' ') + std::string(static_cast<size_t>(width), ch) + "\n");
}

bool field_input(char* buf, int length, int mode, const char* name, int st) {
  std_out("\x1b[>5l");
  if (str_input(buf, length, mode, name, st) == 0) {
    std_out("\x1b[>5h");
    restore_screen();
    return false;
  }
  return true;
}

void restore_screen() {
  pr();
  t_vram(0);
}

void make_edit_file(const std::string& f, bool quote) {
  g_originals.clear();
  std::string text;
  if (quote) {
    for (int i = 0; i < btm && i < kBuffRows; i++) {
      std::string line = quot + buff[i];
      std::string user = to_user(line);
      g_originals.emplace(user, line);
      text += user;
      text += '\n';
    }
  }
  if (!create_edit_file(f, text)) {
    std_out("\x1b[2J");
    std_printf(msg::COMPOSE_EDIT_CREATE_FAIL, f.c_str());
    eexit();
  }
}

std::vector<std::string> editor_argv(const std::string& editor_setting, const std::string& f) {
  std::vector<std::string> argv;
  size_t i = 0;
  while (i < editor_setting.size()) {
    size_t j = editor_setting.find_first_of(" \t", i);
    if (j == std::string::npos)
      j = editor_setting.size();
    if (j > i)
      argv.push_back(editor_setting.substr(i, j - i));
    i = j + 1;
  }
  if (argv.empty())
    return argv;
  // A path that begins with "-" would be taken for an option.
  argv.push_back(!f.empty() && f[0] == '-' ? "./" + f : f);
  return argv;
}

bool edit_and_write(const std::string& f,
                    const std::string& u,
                    const std::string& fn,
                    const EntrySpec& entry) {
  EditedBody body;
  for (;;) {
    run_editor(f, fn);
    std::string bytes;
    if (!editfile_open(f, bytes))
      return false;  // nothing to write: the entry is dropped
    body = edited_body(bytes, g_originals);
    Check c = check_body(body);
    if (c == Check::Go)
      break;
    if (c == Check::Cancel) {
      restore_screen();
      return false;
    }
  }
  put_window(31, 12, msg::COMPOSE_WRITE_ASK);
  if (key(1, 33, 14, 1) != 1) {
    restore_screen();
    return false;
  }
  int fd = file_open(u);
  std::string head;
  if (has_reply_header(entry.kind) && !restitle.empty())
    head = title_conv(restitle, b_no, mess_no, handle, kReplyHeadMax);
  std::string bytes =
      entry_bytes(entry_header(entry.kind, entry.first, entry.second), head, body.text);
  if (!append_entry(fd, bytes)) {
    locate(2, 0);
    std_out("\x1b[0J");
    std_out(msg::COMPOSE_UPLOAD_WRITE_FAIL);
    rgetch();
    restore_screen();
    return false;
  }
  open_flg = 1;
  restore_screen();
  return true;
}

}  // namespace pamu
