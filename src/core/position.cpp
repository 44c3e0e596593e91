#include "core/position.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <vector>

#include "console/choice.h"
#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "log/reader.h"
#include "messages.h"
#include "platform/clib_m.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/workfiles.h"
#include "session/writer.h"

namespace pamu {

namespace {

// The prefix of pair i, or "" when i names no pair (no pair matched at start-up).
std::string_view prefix_of(int i) {
  return i >= 0 && i < cfgb ? std::string_view(i_name[i]) : std::string_view();
}

// Reads the record file's lines whole, however long, without their line ends. False when the
// file cannot be read.
bool read_lines(TextFile& f, std::vector<std::string>& lines) {
  char buf[4096];
  std::string line;
  bool open_line = false;
  int n;
  while ((n = f.gets_len(buf, sizeof buf)) > 0) {
    line.append(buf, n);
    open_line = true;
    if (line.back() == '\n') {
      line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
      open_line = false;
    }
  }
  if (open_line)
    lines.push_back(std::move(line));
  return !f.error();
}

bool is_regular(const std::string& path, bool& exists) {
  struct stat st;
  exists = ::stat(path.c_str(), &st) == 0;
  return exists && S_ISREG(st.st_mode);
}

}  // namespace

bool parse_record(std::string_view line, std::string_view prefix, std::string& path, int& number) {
  if (!line.empty() && line.back() == '\n')
    line.remove_suffix(1);
  if (!begins_nocase(line, prefix) || line.size() <= prefix.size() + 1)
    return false;
  size_t last = line.rfind(' ');
  if (last == std::string_view::npos)
    return false;
  // The number: the leading digits after the last blank.
  long n = 0;
  for (size_t k = last + 1; k < line.size() && line[k] >= '0' && line[k] <= '9'; k++)
    n = n < INT_MAX / 10 ? n * 10 + (line[k] - '0') : INT_MAX;
  // The path: after the prefix and its blank (and any further leading blanks), up to the last
  // blank; a rest without a blank is all path.
  size_t start = prefix.size() + 1;
  while (start < line.size() && line[start] == ' ')
    start++;
  size_t end = last >= start ? last : line.size();
  if (end <= start)
    return false;
  path.assign(line.substr(start, end - start));
  number = static_cast<int>(n);
  return true;
}

void point_lookup(int i) {
  std::string_view prefix = prefix_of(i);
  bool exists = false;
  bool regular = is_regular(memoryf, exists);
  if (!exists || memoryf.empty())
    return;
  std::unique_ptr<TextFile> f;
  if (regular)
    f = TextFile::open(memoryf, "r");
  std::vector<std::string> lines;
  if (!f || !read_lines(*f, lines))
    fatal(msg::POS_OPEN_FAIL, memoryf, Clear::Screen, 22);
  f.reset();
  for (const std::string& l : lines) {
    std::string path;
    int number = 0;
    if (parse_record(l, prefix, path, number) && begins_nocase(logfile, path))
      jump = number;
  }
}

namespace {

// Rewrites the record file with the record of `prefix` in place of its earlier ones. False when
// the file cannot be written.
bool write_record(std::string_view prefix) {
  if (memoryf.empty())
    return false;
  // Read, changed and written back under one lock, so that another reader's save in the
  // meantime is not lost. A missing file is made empty first, to have something to lock.
  LockedFile f;
  // Never the log, the upload file or a working file under another name (the rewrite would put
  // the records in their place): the writer refuses them when it locks the file.
  if (!f.open(memoryf, LockMode::Exclusive, true, FileRole::Record))
    return false;
  std::vector<std::string> lines;
  {
    auto text = TextFile::from_fd(::dup(f.fd()), false);
    if (!text || !read_lines(*text, lines)) {
      f.discard_if_created();
      return false;
    }
  }
  std::vector<std::string> kept;
  for (std::string& l : lines)
    if (prefix.empty() || !begins_nocase(l, prefix))
      kept.push_back(std::move(l));
  if (!prefix.empty())
    kept.push_back(std::string(prefix) + " " + logfile + " " + std::to_string(rcount));
  bool ok = replace_locked(f, [&kept](const PutBytes& put) {
    for (const std::string& l : kept)
      if (!put(l) || !put("\r\n"))
        return false;
    return true;
  });
  if (!ok)
    f.discard_if_created();
  return ok;
}

}  // namespace

void point_w(int i) {
  if (!write_record(prefix_of(i)))
    fatal(msg::POS_WRITE_FAIL, {}, Clear::None);
}

void save_position() {
  prompt_area(msg::POS_SAVE_BANNER);
  if (ask(msg::POS_SAVE_ASK, 1, kPairRun) == 1)
    point_w(sv.i);
  restore_screen();
}

void jump_position() {
  prompt_area(msg::POS_JUMP_BANNER);
  if (ask(msg::POS_JUMP_ASK, 1, kPairRun) == 1) {
    message_jump(jump);
    return;
  }
  restore_screen();
}

}  // namespace pamu
