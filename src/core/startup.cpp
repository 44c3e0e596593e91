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
#include "console/elements.h"
#include "console/input.h"
#include "core/eexit.h"
#include "core/signals.h"
#include "core/state.h"
#include "core/textfile.h"
#include "log/logcut.h"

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
  std_printf(fmt, path.c_str());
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
    // テンポラリファイル %s は別のぱむちゃんが使用中です;_;
    fatal_open(
        "\x83"
        "e\x83\x93\x83|\x83\x89\x83\x8a\x83t\x83@\x83"
        "C\x83\x8b %s "
        "\x82\xcd\x95\xca\x82\xcc\x82\xcf\x82\xde\x82\xbf\x82\xe1\x82\xf1\x82\xaa\x8eg\x97p"
        "\x92\x86\x82\xc5\x82\xb7;_;\n",
        path);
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
    // ログファイル %s が開けにゃい;_;
    std_printf(
        "\x83\x8d\x83O\x83t\x83@\x83"
        "C\x83\x8b %s \x82\xaa\x8aJ\x82\xaf\x82\xc9\x82\xe1"
        "\x82\xa2;_;\n",
        logfile.c_str());
    eexit();
  }
  log = lf.release();
  // テンポラリファイル %s が開けにゃい;_;
  int wfd = open_working(sv.w_tmp,
                         "\x83"
                         "e\x83\x93\x83|\x83\x89\x83\x8a\x83t\x83@\x83"
                         "C\x83\x8b %s "
                         "\x82\xaa\x8aJ\x82\xaf\x82\xc9\x82\xe1\x82\xa2;_;\n",
                         true);
  wri = TextFile::from_fd(wfd, true).release();
  signals_own_working_files(sv.w_tmp, sv.point, sv.editf);
  // ポインタファイル %s が開けにゃい;_;
  int pfd = open_working(sv.point,
                         "\x83|\x83"
                         "C\x83\x93\x83^\x83t\x83@\x83"
                         "C\x83\x8b %s "
                         "\x82\xaa\x8aJ\x82\xaf\x82\xc9\x82\xe1\x82\xa2;_;\n",
                         false);
  pnt = TextFile::from_fd(pfd, true).release();
}

void title_screen() {
  std_out("\x1b[2J");
  std_out("\x1b[>5h");
  std_out("\x1b[>1h");
  menu("             ");
  locate(8, 18);
  //  KTBBSオフライン書き込みつーる 'ぱむちゃん'
  std_out(
      " KTBBS\x83I\x83t\x83\x89\x83"
      "C\x83\x93\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc2\x81[\x82"
      "\xe9 '\x82\xcf\x82\xde\x82\xbf\x82\xe1\x82\xf1' ");
  locate(9, 18);
  std_out("         Copyright (C) Sorakin");
}

void ask_upload_overwrite() {
  struct stat st;
  if (sv.upfil.empty() || ::stat(sv.upfil.c_str(), &st) != 0)
    return;
  char line[512];
  // [アップロードファイル %s が存在します]
  std::snprintf(line, sizeof line,
                "[\x83"
                "A\x83"
                "b\x83v\x83\x8d\x81[\x83h\x83t\x83@\x83"
                "C\x83\x8b %s "
                "\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb7]",
                sv.upfil.c_str());
  int len = static_cast<int>(std::strlen(line));
  locate(12, len < 80 ? (80 - len) / 2 : 0);
  std_out(line);
  put_window(31, 15,
             "\x8f\xe3\x8f\x91\x82\xab\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81H");  // 上書きしますか？
  int k = key(0, 33, 17, 2);
  if (k == 1)
    ::unlink(sv.upfil.c_str());
}

void close_all_streams() {
  for (TextFile** f : {&log, &wri, &pnt, &upf, &edt, &dat}) {
    delete *f;
    *f = nullptr;
  }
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
    // 使い方: pamu ログファイル
    std_out("\x1b[2J");
    std_out(
        "\x8eg\x82\xa2\x95\xfb: pamu \x83\x8d\x83O\x83t\x83@\x83"
        "C\x83\x8b\n");
    eexit();
  }
  sv.menu_f = base_name(logfile);
  sv.i = choose_upload(sv.menu_f, sv.upfil);
  if (!working_names(std::getenv("TMP"))) {
    std_out("\x1b[2J");
    // 環境変数TMPのディレクトリ名終端が\で終わっていません
    std_out(
        "\x8a\xc2\x8b\xab\x95\xcf\x90\x94TMP\x82\xcc\x83"
        "f\x83"
        "B\x83\x8c\x83N\x83g\x83\x8a"
        "\x96\xbc\x8fI\x92[\x82\xaa\\\x82\xc5\x8fI\x82\xed\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82"
        "\xb9\x82\xf1\n");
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
