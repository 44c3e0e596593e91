#include "core/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "compose/upedit.h"
#include "compose/upload_rewrite.h"
#include "config/cfgread.h"
#include "console/choice.h"
#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/position.h"
#include "log/filer.h"
#include "log/logcut.h"
#include "messages.h"
#include "platform/clib_m.h"
#include "platform/fdio.h"
#include "platform/path.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/workfiles.h"
#include "session/writer.h"

namespace pamu {

namespace {

bool is_sep(char c) {
  return c == '\\' || c == '/';
}

// Opens a working file (checked, locked when asked, emptied and recorded as this run's own); a
// refusal is fatal, before anything has been changed.
int open_working(const std::string& path, const char* fail_fmt, bool lock) {
  WorkRefusal why;
  int fd = working_file_open(path, lock, &why);
  if (fd < 0)
    fatal(why == WorkRefusal::InUse ? msg::TEMP_IN_USE : fail_fmt, path);
  return fd;
}

// The log as opened to be read (a regular file, opened without waiting): none of the working
// files, whatever its name.
bool log_usable(const struct stat& st) {
  for (const std::string* w : working_file_names()) {
    struct stat ws;
    if (::stat(w->c_str(), &ws) == 0 && ws.st_dev == st.st_dev && ws.st_ino == st.st_ino)
      return false;
  }
  return true;
}

// Opens the log for reading. Only a regular file will do: a FIFO would block in open() and a
// device would never end, so the open does not wait and the file is looked at before it is
// read. A log that is one of the working files is refused before any of them is emptied.
int open_log() {
  struct stat st;
  int fd = open_regular(logfile, O_RDONLY, st);
  if (fd >= 0 && !log_usable(st)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0)
    fatal(msg::LOG_OPEN_FAIL, logfile, Clear::Screen, 22);
  user_file_note_fd(fd);
  return fd;
}

UnlinkCall g_unlink = ::unlink;

}  // namespace

bool record_file_usable() {
  return !names_working_file(memoryf);
}

bool upload_file_usable(const std::string& upfil, int log_fd) {
  if (upfil.empty())
    return true;
  struct stat up, lg;
  if (::stat(upfil.c_str(), &up) == 0) {
    // A FIFO or a device would hang the first entry or swallow it.
    if (!S_ISREG(up.st_mode))
      return false;
    if (::fstat(log_fd, &lg) == 0 && lg.st_dev == up.st_dev && lg.st_ino == up.st_ino)
      return false;
  }
  // By identity, or by the name where it is still to be made: the working files are emptied
  // and deleted by the reader, and the record file is rewritten with records of its own.
  return !names_working_file(upfil) && !same_file_or_place(upfil, memoryf);
}

std::string base_name(const std::string& path) {
  size_t k = path.size();
  while (k > 0 && !is_sep(path[k - 1]))
    k--;
  return path.substr(k);
}

int choose_upload(const std::string& menu_f, std::string& upfil) {
  for (int k = 0; k < cfgb; k++) {
    if (begins_nocase(menu_f, i_name[k])) {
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
  int lfd = open_log();
  // Before the question about it can delete it and before any working file is emptied.
  if (!upload_file_usable(sv.upfil, lfd)) {
    ::close(lfd);
    fatal(msg::COMPOSE_UPLOAD_OPEN_FAIL);
  }
  // The record file at a working file's place (by its name or as the same file) would be
  // emptied by the message file at once, or taken over and deleted by a reply or a print:
  // refused like a record file that cannot be opened, before anything is touched.
  if (!record_file_usable()) {
    ::close(lfd);
    fatal(msg::POS_OPEN_FAIL, memoryf, Clear::Screen, 22);
  }
  log = TextFile::from_fd(lfd, false).release();
  // The upload file is the user's too: no working file may be it.
  if (!sv.upfil.empty())
    user_file_note_path(sv.upfil);
  int wfd = open_working(sv.w_tmp, msg::TEMP_OPEN_FAIL, true);
  wri = TextFile::from_fd(wfd, true).release();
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

void tidy_earlier_runs() {
  // New files of rewrites that an earlier run did not finish (it was killed midway).
  remove_stale_temporaries(sv.upfil);
  remove_stale_temporaries(memoryf);
  // E's copies that an earlier run left (ended by a signal, or kept for the user): one that
  // holds nothing but what the upload file holds now is litter; the others are named.
  const std::vector<std::string> dirs = leftover_private_dirs(dir_of(sv.editf), kUploadCopyPrefix);
  if (dirs.empty())
    return;
  std::string up;
  bool have_up = read_upload(sv.upfil, up) == 1;
  const std::string name = upload_copy_name(sv.upfil);
  std::vector<std::string> left;
  for (const std::string& dir : dirs) {
    std::string copy;
    const std::string path = dir + "/" + name;
    if (have_up && read_left_copy(dir, name, copy) && copy == upload_to_user(up) &&
        ::unlink(path.c_str()) == 0 && ::rmdir(dir.c_str()) == 0)
      continue;
    left.push_back(dir);
  }
  if (left.empty())
    return;
  locate(3, 2);
  std_out(msg::LEFT_COPIES);
  for (size_t k = 0; k < left.size() && k < 3; k++) {
    locate(4 + static_cast<int>(k), 4);
    show_name_field(left[k], kCols - 6);
  }
  if (left.size() > 3) {
    locate(7, 4);
    std_printf(msg::LEFT_COPIES_MORE, static_cast<int>(left.size() - 3));
  }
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
  int k = ask(msg::ASK_OVERWRITE, 0, kPairOverwrite, Where::StartUp);
  // Gone meanwhile is as good as deleted.
  if (k == 1 && g_unlink(sv.upfil.c_str()) != 0 && errno != ENOENT)
    fatal(msg::COMPOSE_UPLOAD_OPEN_FAIL);
}

void set_upload_unlink(UnlinkCall call) {
  g_unlink = call ? call : ::unlink;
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
    filer();
  }
  sv.menu_f = base_name(logfile);
  sv.i = choose_upload(sv.menu_f, sv.upfil);
  if (sv.i < cfgb)
    point_lookup(sv.i);
  if (!working_names(std::getenv("TMP")))
    fatal(msg::TMP_NO_SEPARATOR);
  open_files();
  title_screen();
  tidy_earlier_runs();
  ask_upload_overwrite();
  locate(0, 0);
  menu(sv.menu_f.c_str());
  logcut();
  if (mouseflg == 1)
    mouse_set(320, 200);
}

}  // namespace pamu
