/*
 * Turns a directory scan into a menu and the user's pick into the path left in `logfile`. The
 * directory text is normalised first, then scanned into a sorted vector. The list asks for each
 * row by index and returns an index into that same vector, so its order must not change while the
 * list is in use.
 */
#include "log/filer.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "console/input.h"
#include "console/list.h"
#include "messages.h"
#include "platform/screen.h"
#include "session/state.h"

namespace pamu {

namespace {

// The selection bar stands on row 13; the list scrolls under it.
constexpr int kSelRow = 13;
constexpr int kNameCols = 12;

}  // namespace

std::vector<LogEntry> list_logs(const std::string& dir, const std::string& ext) {
  std::vector<LogEntry> out;
  std::string d = dir.empty() ? "." : dir;
  DIR* dp = ::opendir(d.c_str());
  if (!dp)
    return out;
  // `ext` becomes part of the pattern, so wildcards in it work as such: "log" matches "a.LOG" and
  // "a.b.log", but not "log".
  std::string pattern = "*." + ext;
  int dfd = ::dirfd(dp);
  while (struct dirent* de = ::readdir(dp)) {
    const char* name = de->d_name;
    if (name[0] == '.')
      continue;
    if (::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) != 0)
      continue;
    struct stat st;
    // Flag 0 follows symbolic links, so a link to a regular file is listed with its target's size.
    if (::fstatat(dfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
      continue;
    out.push_back({name, static_cast<int64_t>(st.st_size)});
  }
  ::closedir(dp);
  std::sort(out.begin(), out.end(),
            [](const LogEntry& a, const LogEntry& b) { return a.name < b.name; });
  return out;
}

std::string log_directory(const std::string& configured) {
  std::string d = configured;
  for (char& c : d)
    if (c == '\\')
      c = '/';
  // An empty string stays empty: a "/" added here would turn the current directory into the root.
  if (!d.empty() && d.back() != '/')
    d += '/';
  return d;
}

std::string filer_line(const LogEntry& e, bool with_size) {
  std::string s = name_text(e.name);
  // "A.LOG" gets 7 spaces; a longer name is kept whole and pushes the size to the right.
  if (s.size() < kNameCols)
    s.append(kNameCols - s.size(), ' ');
  if (with_size && e.size >= 0) {
    char num[32];
    std::snprintf(num, sizeof num, "%9" PRId64, e.size);
    s += num;
  }
  return fit_columns(s, kCols);
}

void filer() {
  std_out("\x1b[2J");
  std_out("\x1b[>1h");
  std::string dir = log_directory(logdir);
  locate(0, 0);
  menu("             ");
  locate(exline + 25, 0);
  std_printf(mouseflg == 1 ? msg::FILER_BAR_MOUSE : msg::FILER_BAR_KEYS, bar_colour());

  std::vector<LogEntry> files = list_logs(dir, logexp);
  if (files.empty()) {
    fatal([] {
      show_name(logdir);
      std_out(msg::FILER_NONE_DIR);
      show_name(logexp);
      std_out(msg::FILER_NONE_EXT);
    });
  }
  BarView view(2, kSelRow, exline + 24);
  List list(
      files.size(), [&files](size_t i) { return filer_line(files[i], sizeflg == 1); }, view);
  list.show();
  kcls();
  std::optional<size_t> chosen = list.choose({.clock = false, .cancel_first = true});
  if (!chosen) {
    std_out("\x1b[2J");
    eexit();
  }
  // `dir` already ends in a separator or is empty, so plain joining gives a path.
  logfile = dir + files[*chosen].name;
}

}  // namespace pamu
