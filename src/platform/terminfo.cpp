#include "platform/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/fdio.h"

namespace pamu {

namespace {

// The compiled format: a header of six little-endian 16-bit numbers (magic, the sizes of the
// names, the booleans, the numbers, the string offsets and the string table), then those
// sections; the numbers are 16 bits wide in the legacy format and 32 in the extended one.
constexpr unsigned kMagicLegacy = 0432;
constexpr unsigned kMagicExtended = 01036;
// kmous (key_mouse) is string capability 355 of the standard order.
constexpr int kKeyMouse = 355;
// No entry is larger (the extended format's limit; the legacy one is 4096).
constexpr size_t kMaxEntry = 32768;

int le16(std::string_view d, size_t at) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8));
}

// The whole file when it is a regular file of at most kMaxEntry bytes. Opened without waiting:
// a FIFO put in the database must not block the start.
std::optional<std::string> read_entry_file(const std::string& path) {
  struct stat st;
  int fd = open_regular(path, O_RDONLY, st);
  if (fd < 0)
    return std::nullopt;
  std::optional<std::string> out;
  if (st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= kMaxEntry) {
    std::string data(kMaxEntry + 1, '\0');
    const size_t got = read_full(fd, data.data(), data.size());
    if (got <= kMaxEntry) {
      data.resize(got);
      out = std::move(data);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

std::vector<std::string> terminfo_dirs(const char* terminfo,
                                       const char* home,
                                       const char* terminfo_dirs) {
  std::vector<std::string> dirs;
  if (terminfo && *terminfo)
    dirs.emplace_back(terminfo);
  if (home && *home)
    dirs.push_back(std::string(home) + "/.terminfo");
  if (terminfo_dirs) {
    // An empty element stands for the system's directory, which comes below anyway.
    std::string_view rest(terminfo_dirs);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view one = rest.substr(0, colon);
      if (!one.empty())
        dirs.emplace_back(one);
      if (colon == std::string_view::npos)
        break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    dirs.emplace_back(d);
  return dirs;
}

std::optional<std::string> terminfo_find(std::string_view term,
                                         const std::vector<std::string>& dirs) {
  if (term.empty() || term == "." || term == ".." || term.find('/') != std::string_view::npos ||
      term.find('\0') != std::string_view::npos)
    return std::nullopt;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(static_cast<uint8_t>(term[0])));
  for (const std::string& dir : dirs) {
    for (std::string sub : {std::string(1, term[0]), std::string(hex)}) {
      std::optional<std::string> e = read_entry_file(dir + "/" + sub + "/" + std::string(term));
      if (e && terminfo_has_mouse(*e).has_value())
        return e;
    }
  }
  return std::nullopt;
}

std::optional<bool> terminfo_has_mouse(std::string_view d) {
  if (d.size() < 12)
    return std::nullopt;
  unsigned magic = static_cast<uint16_t>(le16(d, 0));
  size_t num_width = magic == kMagicLegacy ? 2 : magic == kMagicExtended ? 4 : 0;
  int names = le16(d, 2), bools = le16(d, 4), nums = le16(d, 6), strs = le16(d, 8),
      table = le16(d, 10);
  if (num_width == 0 || names < 0 || bools < 0 || nums < 0 || strs < 0 || table < 0)
    return std::nullopt;
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(bools);
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<size_t>(nums) * num_width;
  const size_t offsets = at;
  const size_t strings = offsets + static_cast<size_t>(strs) * 2;
  if (strings + static_cast<size_t>(table) > d.size())
    return std::nullopt;
  if (strs <= kKeyMouse)
    return false;
  int off = le16(d, offsets + 2 * kKeyMouse);
  // -1 absent, -2 cancelled; an offset past the table is no string either.
  if (off < 0 || off >= table)
    return false;
  std::string_view s =
      d.substr(strings + static_cast<size_t>(off), static_cast<size_t>(table - off));
  size_t end = s.find('\0');
  return end != std::string_view::npos && end > 0;
}

bool known_sgr_mouse_terminal(std::string_view term) {
  // Terminals that have answered any-motion tracking with SGR reports for years. GNU screen
  // is not among them: its releases before 5 know no SGR reports.
  for (std::string_view t :
       {"xterm", "tmux", "vte", "konsole", "alacritty", "foot", "kitty", "wezterm", "st"}) {
    if (term.size() >= t.size() && term.substr(0, t.size()) == t &&
        (term.size() == t.size() || term[t.size()] == '-'))
      return true;
  }
  return false;
}

bool terminal_reports_mouse(const char* term) {
  if (!term || !*term)
    return false;
  std::vector<std::string> dirs =
      terminfo_dirs(std::getenv("TERMINFO"), std::getenv("HOME"), std::getenv("TERMINFO_DIRS"));
  if (std::optional<std::string> e = terminfo_find(term, dirs))
    return *terminfo_has_mouse(*e);
  return known_sgr_mouse_terminal(term);
}

}  // namespace pamu
