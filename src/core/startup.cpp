#include "core/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/cfgread.h"
#include "console/choice.h"
#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/signals.h"
#include "log/logcut.h"
#include "messages.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

bool is_sep(char c) {
  return c == '\\' || c == '/';
}

bool prefix_matches(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size())
    return false;
  for (size_t k = 0; k < prefix.size(); k++) {
    unsigned char a = name[k], b = prefix[k];
    if (a >= 'a' && a <= 'z')
      a -= 32;
    if (b >= 'a' && b <= 'z')
      b -= 32;
    if (a != b)
      return false;
  }
  return true;
}

[[noreturn]] void fatal_open(const char* fmt, const std::string& path) {
  std_out("\x1b[2J");
  std_out_with_name(fmt, path);
  eexit();
}

// Opens a working file for reading and writing without following a symbolic link, refuses a
// file of another user, and empties it. The message file is also locked, so that a second
// reader on the same working files stops before it touches them.
int open_working(const std::string& path, const char* fail_fmt, bool lock) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    fatal_open(fail_fmt, path);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    ::close(fd);
    fatal_open(fail_fmt, path);
  }
  if (lock && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    fatal_open(msg::TEMP_IN_USE, path);
  }
  if (ftruncate(fd, 0) != 0) {
    ::close(fd);
    fatal_open(fail_fmt, path);
  }
  return fd;
}

}  // namespace

std::string base_name(const std::string& path) {
  size_t k = path.size();
  while (k > 0 && !is_sep(path[k - 1]))
    k--;
  return path.substr(k);
}

int choose_upload(const std::string& menu_f, std::string& upfil) {
  for (int k = 0; k < cfgb; k++) {
    if (prefix_matches(menu_f, i_name[k])) {
      upfil = o_name[k];
      return k;
    }
  }
  upfil = defname;
  return cfgb;
}

bool working_names(const char* tmp_dir) {
  std::string dir;
  // An empty TMP is taken as no TMP at all: the working files go to the current directory.
  if (tmp_dir && *tmp_dir) {
    dir = tmp_dir;
    if (!is_sep(dir.back()))
      return false;
    // "\" separates directories as "/" does; the file system only knows "/".
    for (auto& ch : dir)
      if (ch == '\\')
        ch = '/';
  }
  sv.w_tmp = dir + "pamu_w.tmp";
  sv.point = dir + "pamu_p.tmp";
  sv.editf = dir + "pamu_e.tmp";
  sv.prntf = dir + "pamu_o.tmp";
  return true;
}

void open_files() {
  auto lf = TextFile::open(logfile, "r");
  if (!lf) {
    std_out("\x1b[2J");
    locate(22, 0);
    std_out_with_name(msg::LOG_OPEN_FAIL, logfile);
    eexit();
  }
  log = lf.release();
  int wfd = open_working(sv.w_tmp, msg::TEMP_OPEN_FAIL, true);
  wri = TextFile::from_fd(wfd, true).release();
  signals_own_working_files(sv.w_tmp, sv.point, sv.editf);
  int pfd = open_working(sv.point, msg::POINTER_OPEN_FAIL, false);
  pnt = TextFile::from_fd(pfd, true).release();
}

void title_screen() {
  std_out("\x1b[2J");
  std_out("\x1b[>5h");
  std_out("\x1b[>1h");
  menu("             ");
  locate(8, 18);
  std_out(msg::TITLE);
  locate(9, 18);
  std_out("         Copyright (C) Sorakin");
}

void ask_upload_overwrite() {
  struct stat st;
  if (sv.upfil.empty() || ::stat(sv.upfil.c_str(), &st) != 0)
    return;
  // Centred on what is shown: the name in CP932, cut so that the line fits on its row.
  std::string_view text(msg::UPLOAD_EXISTS);
  size_t at = text.find("%s");
  std::string_view before = text.substr(0, at), after = text.substr(at + 2);
  std::string name =
      fit_columns(name_text(sv.upfil), kCols - static_cast<int>(before.size() + after.size()));
  int len = static_cast<int>(before.size() + name.size() + after.size());
  locate(12, (80 - len) / 2);
  std_out(before);
  text_out(name);
  std_out(after);
  put_window(31, 15, msg::ASK_OVERWRITE);
  int k = key(0, 33, 17, 2);
  if (k == 1)
    ::unlink(sv.upfil.c_str());
}

void delete_working_files() {
  ::unlink(sv.w_tmp.c_str());
  ::unlink(sv.point.c_str());
  ::unlink(sv.editf.c_str());
  signals_own_working_files("", "", "");
}

void startup(int argc, char** argv) {
  fill_patterns();
  sv.i = 0;
  mouse = mouseflg = keyc = 0;
  std_out("\x1b[>5h");
  exline = check30();
  if (mouseini() == 1)
    mouseflg = 1;
  cfgread();
  if (argc == 2) {
    logfile = argv[1];
  } else {
    std_out("\x1b[2J");
    std_out(msg::USAGE);
    eexit();
  }
  sv.menu_f = base_name(logfile);
  sv.i = choose_upload(sv.menu_f, sv.upfil);
  if (!working_names(std::getenv("TMP"))) {
    std_out("\x1b[2J");
    std_out(msg::TMP_NO_SEPARATOR);
    eexit();
  }
  open_files();
  title_screen();
  ask_upload_overwrite();
  locate(0, 0);
  menu(sv.menu_f.c_str());
  logcut();
  if (mouseflg == 1)
    mouse_set(320, 200);
}

}  // namespace pamu
