#include "session/userfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/charset.h"
#include "platform/fdio.h"
#include "platform/lines.h"
#include "session/workfiles.h"
#include "session/writer.h"

namespace pamu {

namespace {

// Reads the whole of a regular file; the open does not wait. A working file is opened without
// following a symbolic link and must be this user's, with one name only, and none of the
// files the user named.
bool read_named(const std::string& path, std::string& out, bool working) {
  out.clear();
  struct stat st;
  int fd = working ? open_working_file(path, O_RDONLY, st) : open_regular(path, O_RDONLY, st);
  if (fd < 0)
    return false;
  // An editor that saves a new file and renames it over the old one leaves another file at
  // the working file's name; it is still this run's (the editor made it for us), so a quit
  // deletes it as it would the first one.
  if (working)
    working_file_record(path, st.st_dev, st.st_ino);
  if (!read_whole(fd, out)) {
    close_keeping_errno(fd);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

bool read_regular_file(const std::string& path, std::string& out) {
  return read_named(path, out, false);
}

std::string user_file_bytes(const std::vector<std::string>& cp932_lines) {
  std::string data;
  for (const std::string& line : cp932_lines) {
    data += to_user(line);
    data += '\n';
  }
  return data;
}

bool write_user_lines(const std::string& path, const std::vector<std::string>& cp932_lines) {
  return write_working_file(path, user_file_bytes(cp932_lines));
}

UserText read_user_lines(const std::string& path, UserFileKind kind) {
  UserText t;
  std::string data;
  if (!read_named(path, data, kind == UserFileKind::Working))
    return t;
  size_t eof = data.find('\x1a');
  if (eof != std::string::npos)
    data.resize(eof);

  // LF, CR LF and a lone CR each end a line.
  size_t pos = 0;
  std::string_view bytes, end;
  while (next_line(data, pos, bytes, end)) {
    bool lost = false;
    t.lines.push_back(to_cp932(bytes, user_charset(), &lost, '?'));
    if (lost)
      t.unmappable_lines.push_back(static_cast<int>(t.lines.size()));
    t.last_line_ended = !end.empty();
  }
  t.ok = true;
  return t;
}

std::string find_on_path(const std::string& name) {
  auto regular_file = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (regular_file(name))
    return name;
  const char* path = std::getenv("PATH");
  if (!path)
    return {};
  std::string_view rest = path;
  for (;;) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (!dir.empty()) {  // an empty entry is the current directory, looked at first
      std::string p = dir + (dir.back() == '/' ? "" : "/") + name;
      if (regular_file(p))
        return p;
    }
    if (colon == std::string_view::npos)
      return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace pamu
