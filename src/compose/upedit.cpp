#include "compose/upedit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "compose/flow.h"
#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "console/handover.h"
#include "console/input.h"
#include "messages.h"
#include "platform/charset.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/userfile.h"

namespace pamu {

std::vector<UploadLine> upload_lines(std::string_view data) {
  std::vector<UploadLine> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t lf = data.find('\n', pos);
    UploadLine l;
    if (lf == std::string_view::npos) {
      l.bytes = std::string(data.substr(pos));
      pos = data.size();
    } else {
      size_t end = lf;
      if (end > pos && data[end - 1] == '\r')
        end--;
      l.bytes = std::string(data.substr(pos, end - pos));
      l.end = std::string(data.substr(end, lf + 1 - end));
      pos = lf + 1;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

std::string upload_to_user(std::string_view cp932) {
  std::string out;
  for (const UploadLine& l : upload_lines(cp932)) {
    out += to_user(l.bytes);
    if (!l.end.empty())
      out += '\n';
  }
  return out;
}

UploadMerge upload_from_user(std::string_view original, std::string_view edited) {
  std::vector<UploadLine> orig = upload_lines(original);
  // Each original line under the text the user saw for it; a text may stand for several lines
  // (the constant lines of every entry, or one character in its two forms).
  std::unordered_map<std::string, std::vector<size_t>> seen;
  for (size_t i = 0; i < orig.size(); i++)
    seen[to_user(orig[i].bytes)].push_back(i);
  std::vector<bool> used(orig.size(), false);

  // Takes the original line shown as `text`: the first unused one after the line taken last,
  // so that untouched lines keep their own bytes in order; else the first unused one at all.
  size_t last = 0;
  bool any = false;
  auto take = [&](const std::string& text, size_t& found) {
    auto it = seen.find(text);
    if (it == seen.end())
      return false;
    const std::vector<size_t>& c = it->second;
    auto from = any ? std::upper_bound(c.begin(), c.end(), last) : c.begin();
    for (int pass = 0; pass < 2; pass++) {
      for (auto k = from; k != c.end(); ++k) {
        if (!used[*k]) {
          found = *k;
          used[found] = true;
          last = found;
          any = true;
          return true;
        }
      }
      from = c.begin();
    }
    return false;
  };

  UploadMerge m;
  size_t pos = 0;
  int number = 0;
  while (pos < edited.size()) {
    size_t lf = edited.find('\n', pos);
    bool is_last = lf == std::string_view::npos || lf + 1 == edited.size();
    std::string text(
        edited.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos));
    pos = lf == std::string_view::npos ? edited.size() : lf + 1;
    number++;
    size_t i = 0;
    // An editor that wrote DOS line ends leaves a CR before each LF.
    bool cr = !text.empty() && text.back() == '\r';
    if (take(text, i) || (cr && take(text.substr(0, text.size() - 1), i))) {
      m.bytes += orig[i].bytes;
      // A line without its line end stays so only where it stays last.
      if (!orig[i].end.empty())
        m.bytes += orig[i].end;
      else if (!is_last)
        m.bytes += "\r\n";
      continue;
    }
    if (cr)
      text.pop_back();
    bool lost = false;
    std::string sj = from_user(text, &lost);
    if (lost) {
      m.ok = false;
      m.bad_line = number;
      m.bytes.clear();
      return m;
    }
    // A changed line always ends, so that an entry appended later starts on a line of its own.
    m.bytes += sj;
    m.bytes += "\r\n";
  }
  return m;
}

namespace {

std::string dir_of(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string("./") : path.substr(0, sep + 1);
}

std::string base_of(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  std::string b = sep == std::string::npos ? path : path.substr(sep + 1);
  return b.empty() ? std::string("upload.txt") : b;
}

bool write_all(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return true;
}

// The whole file: 1 read, 0 no such file, -1 there but not readable as a regular file.
int read_file(const std::string& path, std::string& out) {
  if (read_regular_file(path, out))
    return 1;
  return errno == ENOENT ? 0 : -1;
}

// The copy the user edits: a file named as the upload file in a private directory beside the
// working files, so that the editor shows the familiar name and no one else can get at it.
class EditCopy {
 public:
  bool make(const std::string& dir, const std::string& name) {
    std::string tmpl = dir + "pamu_u.XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      path_ = tmpl;
      return false;
    }
    dir_ = tmpl;
    path_ = dir_ + "/" + name;
    return true;
  }
  bool write(std::string_view text) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      return false;
    bool ok = write_all(fd, text, 0);
    return ::close(fd) == 0 && ok;
  }
  // What the editor left: 1 read, 0 no file, -1 unreadable.
  int read(std::string& out) const { return read_file(path_, out); }
  const std::string& path() const { return path_; }
  void keep() { keep_ = true; }
  ~EditCopy() {
    if (dir_.empty() || keep_)
      return;
    ::unlink(path_.c_str());
    // An editor's backup or swap files are the editor's; the directory goes only when empty.
    ::rmdir(dir_.c_str());
  }

 private:
  std::string dir_, path_;
  bool keep_ = false;
};

// Writes the merged bytes over the upload file. On any failure the original content is put
// back (or a file this call created is removed), so the upload file is never left half written.
bool write_back(const std::string& path,
                bool existed,
                const std::string& original,
                const std::string& bytes) {
  int fd = existed ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC)
                   : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  bool ok = write_all(fd, bytes, 0) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
            ::fsync(fd) == 0;
  if (!ok) {
    if (existed) {
      write_all(fd, original, 0);
      if (::ftruncate(fd, static_cast<off_t>(original.size())) == 0)
        ::fsync(fd);
    } else {
      struct stat mine, there;
      if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &there) == 0 &&
          mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
        ::unlink(path.c_str());
    }
  }
  return ::close(fd) == 0 && ok;
}

void hand_over_screen() {
  std_out("\x1b[>1l");
  std_out("\x1b[>5l");
  std_out("\x1b[2J");
}

void take_back_screen() {
  std_out("\x1b[2J");
  std_out("\x1b[>5h");
  std_out("\x1b[>1h");
  restore_screen();
}

// The editor on the copy: the words of EDITOR, EDIT_PARAM unless it begins with "*", the copy.
// False when it could not be started.
bool run_editor(const std::string& path) {
  std::vector<std::string> argv = editor_argv(editor, path);
  if (argv.empty())
    return false;
  if (edit.edit_flg == 1)
    argv.insert(argv.end() - 1, edit.e_param);
  return run_program(argv) != -1;
}

}  // namespace

void upf_edit(const char* f) {
  const std::string up = f;
  t_vram(1);
  hand_over_screen();

  std::string original;
  int have = read_file(up, original);
  if (have < 0) {
    take_back_screen();
    notice_start();
    std_out_with_name(msg::UPEDIT_READ_FAIL, up);
    notice_end();
  } else {
    bool existed = have == 1;
    std::string shown = existed ? upload_to_user(original) : std::string();
    EditCopy copy;
    if (!copy.make(dir_of(sv.editf.empty() ? up : sv.editf), base_of(up)) ||
        (existed && !copy.write(shown))) {
      take_back_screen();
      notice_start();
      std_out_with_name(msg::UPEDIT_COPY_FAIL, copy.path());
      notice_end();
    } else {
      for (;;) {
        bool started = run_editor(copy.path());
        take_back_screen();
        if (!started) {
          notice_start();
          std_out(msg::COMPOSE_EDITOR_FAIL);
          show_name(editor);
          notice_end();
          break;
        }
        std::string edited;
        int got = copy.read(edited);
        // No copy saved (the upload file did not exist and still need not), or one unchanged.
        if (got == 0 || (got == 1 && existed && edited == shown))
          break;
        if (got < 0) {
          notice_start();
          std_out_with_name(msg::UPEDIT_COPY_FAIL, copy.path());
          notice_end();
          break;
        }
        UploadMerge m = upload_from_user(original, edited);
        if (!m.ok) {
          notice_start();
          std_printf(msg::UPEDIT_BAD_CHAR, m.bad_line);
          int c = rgetch();
          restore_screen();
          if (c == 'y' || c == 'Y') {
            hand_over_screen();
            continue;
          }
          break;
        }
        // Edits that come back to the same bytes (a line end the editor added) leave the file be.
        if (existed && m.bytes == original)
          break;
        if (!write_back(up, existed, original, m.bytes)) {
          copy.keep();
          notice_start();
          std_out_with_name(msg::UPEDIT_WRITE_FAIL, up);
          std_out_with_name(msg::UPEDIT_KEPT, copy.path());
          notice_end();
        }
        break;
      }
    }
  }

  // Entries of this run are appended after what the editor left: the file must still take them.
  if (open_flg == 1) {
    // Opened as an entry opens it: without waiting on a FIFO, a regular file only.
    int probe = upload_open(up);
    if (probe < 0) {
      locate(2, 0);
      std_out("\x1b[0J");
      std_out_with_name(msg::UPEDIT_APPEND_FAIL, up);
      eexit();
    }
    ::close(probe);
  }
}

}  // namespace pamu
