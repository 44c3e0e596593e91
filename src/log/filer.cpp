#include "log/filer.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "console/input.h"
#include "messages.h"
#include "platform/screen.h"
#include "session/state.h"

namespace pamu {

namespace {

// Blank entries before the first file, so that it can reach the selection row 13.
constexpr int kLeading = 12;
constexpr int kSelRow = 13;
constexpr int kNameCols = 12;

struct Filer {
  std::vector<std::string> lines;  // what each list entry shows; "" for the blank ones
  std::vector<LogEntry> files;
  int top = 1;

  int last_row() const { return exline + 24; }
  const std::string& entry(size_t k) const {
    static const std::string blank;
    return k < lines.size() ? lines[k] : blank;
  }

  // Screen row r shows list entry top + r - 2; the selection row is highlighted.
  void draw_row(int r) {
    locate(r, 0);
    if (r == kSelRow)
      std_out("\x1b[47m");
    text_out(entry(top + r - 2));
    std_out(r == kSelRow ? "\x1b[m\x1b[0K" : "\x1b[0K");
  }

  void down() {
    if (top >= static_cast<int>(files.size()))
      return;
    screen().move_rows(2, 1, exline + 22);
    top++;
    draw_row(kSelRow - 1);
    draw_row(kSelRow);
    draw_row(last_row());
  }

  void up() {
    if (top <= 1)
      return;
    screen().move_rows(1, 2, exline + 22);
    top--;
    draw_row(kSelRow);
    draw_row(kSelRow + 1);
    draw_row(2);
  }
};

}  // namespace

std::vector<LogEntry> list_logs(const std::string& dir, const std::string& ext) {
  std::vector<LogEntry> out;
  std::string d = dir.empty() ? "." : dir;
  DIR* dp = ::opendir(d.c_str());
  if (!dp)
    return out;
  std::string pattern = "*." + ext;
  int dfd = ::dirfd(dp);
  while (struct dirent* de = ::readdir(dp)) {
    const char* name = de->d_name;
    if (name[0] == '.')
      continue;
    if (::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) != 0)
      continue;
    struct stat st;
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
  if (!d.empty() && d.back() != '/')
    d += '/';
  return d;
}

std::string filer_line(const LogEntry& e, bool with_size) {
  std::string s = name_text(e.name);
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

  Filer f;
  f.files = list_logs(dir, logexp);
  if (f.files.empty()) {
    fatal([] {
      show_name(logdir);
      std_out(msg::FILER_NONE_DIR);
      show_name(logexp);
      std_out(msg::FILER_NONE_EXT);
    });
  }
  f.lines.assign(kLeading, std::string());
  for (const LogEntry& e : f.files)
    f.lines.push_back(filer_line(e, sizeflg == 1));
  for (int r = 2; r <= f.last_row(); r++)
    f.draw_row(r);
  if (mouseflg == 1)
    mouse_set(320, 200);
  kcls();

  for (;;) {
    keyc = key_input(0, 0);
    mouse_step(1);
    bool m = mouseflg == 1;
    if (keyc == kKeyDown || (m && m_updown == 2)) {
      f.down();
    } else if (keyc == kKeyUp || (m && m_updown == 1)) {
      f.up();
    } else if (keyc == kKeyEsc || (m && mouse == 2)) {
      std_out("\x1b[2J");
      eexit();
    } else if (keyc == kKeyRet || (m && mouse == 1)) {
      break;
    }
    mouse_recentre();
  }
  logfile = dir + f.files[f.top - 1].name;
}

}  // namespace pamu
