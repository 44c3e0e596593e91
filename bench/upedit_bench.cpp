// E's merge on a large upload file, against an iconv round trip of the same file in the same
// run. Builds an upload file of realistic entries (replies with quotes, posts, mails, Japanese
// text with NEC and IBM characters), then measures, each in a process of its own so that its
// peak memory is its own:
//
//   E         the file read, the copy in the user's character set written, read back with a
//             few edits, merged by the line diff and put in the upload file's place (whole
//             rewrite, fsync); the stand-in editor is a process of its own, and neither its
//             time nor its memory is counted
//   iconv     the file read, converted to UTF-8 with iconv, written, read back, converted back
//             to CP932 with iconv, written and fsynced
//
// and the same for a 10 MB file with 121 000 "Y" lines added (in one block, and one after
// every few lines), the shape that used to grow with the square of the repeated lines.
//
// Usage: upedit_bench [DIR [MEGABYTES]]   (default: a new directory under /tmp, 100 MB)
#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "compose/upedit.h"
#include "platform/charset.h"
#include "platform/fdio.h"
#include "session/userfile.h"
#include "session/writer.h"

using namespace pamu;

namespace {

// What the user does in the editor: a line changed, an entry deleted, lines added, a third of
// the way down, half way, two thirds.
std::string few_edits(std::string shown) {
  size_t at = shown.find("\n", shown.size() / 3) + 1;
  shown.insert(at, "changed ");
  at = shown.find("\nER", shown.size() / 2) + 1;
  size_t end = shown.find("\nS\n", at) + 3;
  shown.erase(at, end - at);
  at = shown.find("\n", shown.size() * 2 / 3) + 1;
  shown.insert(at, "one\ntwo\nthree\n");
  return shown;
}

// 121 000 "Y" lines: in one block half way down, or one after every `every` lines.
std::string added_y(std::string shown, bool block) {
  const size_t count = 121000;
  if (block) {
    size_t at = shown.find("\n", shown.size() / 2) + 1;
    std::string ys;
    for (size_t k = 0; k < count; k++)
      ys += "Y\n";
    shown.insert(at, ys);
    return shown;
  }
  size_t lines = 0;
  for (char c : shown)
    lines += c == '\n';
  size_t every = std::max<size_t>(1, lines / count);
  std::string out;
  out.reserve(shown.size() + 2 * count);
  size_t n = 0, added = 0;
  for (char c : shown) {
    out += c;
    if (c == '\n' && ++n % every == 0 && added < count) {
      out += "Y\n";
      added++;
    }
  }
  return out;
}

struct Times {
  double step = 0;    // the merge of E, the conversion back of the round trip
  double editor = 0;  // the user's part, not counted
};

struct Result {
  double seconds = 0;
  Times times;
  long peak_kb = 0;
  bool ok = false;
};

// Runs `work` in a child process: its time and its peak memory, as it reports them.
Result in_child(const std::function<bool(Times& times)>& work) {
  int fds[2];
  if (pipe(fds) != 0)
    std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    Result r;
    auto t0 = Clock::now();
    r.ok = work(r.times);
    r.seconds = seconds_since(t0) - r.times.editor;
    // Its own peak, not that of the editor it waited for.
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    r.peak_kb = ru.ru_maxrss;
    if (::write(fds[1], &r, sizeof r) != sizeof r)
      _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  Result r;
  if (::read(fds[0], &r, sizeof r) != sizeof r)
    r.ok = false;
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

// E as the command does it, with `edit` standing for the user in the editor.
bool run_e(const std::string& up,
           const std::string& copy,
           const std::function<std::string(std::string)>& edit,
           Times& times) {
  std::string original = read_file(up);
  write_file(copy, upload_to_user(original));
  // The editor is a process of its own: its memory and its time are not E's.
  auto editing = Clock::now();
  pid_t editor = fork();
  if (editor == 0) {
    write_file(copy, edit(read_file(copy)));
    _exit(0);
  }
  int status = 0;
  if (editor < 0 || waitpid(editor, &status, 0) != editor || status != 0)
    return false;
  times.editor = seconds_since(editing);
  std::string edited = read_file(copy);
  auto t0 = Clock::now();
  UploadMerge m = upload_from_user(original, edited);
  times.step = seconds_since(t0);
  std::string().swap(edited);
  if (!m.ok)
    return false;
  LockedFile f;
  if (!f.open(up, LockMode::Exclusive, false, FileRole::Upload))
    return false;
  return replace_locked(f, [&](const PutBytes& put) { return m.write(original, put); });
}

std::string iconv_all(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open");
    std::exit(1);
  }
  std::string out(in.size() * 3 / 2 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1))
      break;
    if (errno == E2BIG) {
      size_t used = static_cast<size_t>(op - out.data());
      out.resize(out.size() * 2);
      op = out.data() + used;
      ol = out.size() - used;
    } else {  // a byte it cannot take: skipped, as a converter that goes on would
      ip++;
      il--;
    }
  }
  out.resize(static_cast<size_t>(op - out.data()));
  iconv_close(cd);
  return out;
}

bool run_iconv(const std::string& up, const std::string& copy, Times& times) {
  std::string original = read_file(up);
  write_file(copy, iconv_all("UTF-8", "CP932", original));
  std::string().swap(original);
  std::string edited = read_file(copy);
  auto t0 = Clock::now();
  std::string back = iconv_all("CP932", "UTF-8", edited);
  times.step = seconds_since(t0);
  std::string().swap(edited);
  write_file(up + ".iconv", back);
  return true;
}

void report(const char* what, size_t file_bytes, const Result& e, const Result& ref) {
  double mb = static_cast<double>(file_bytes) / (1 << 20);
  std::printf("%s (%.1f MB upload file)\n", what, mb);
  std::printf("  E      %7.3f s (merge %6.3f s)  peak %7.1f MB = %.2f x the file%s\n", e.seconds,
              e.times.step, e.peak_kb / 1024.0, e.peak_kb / 1024.0 / mb, e.ok ? "" : "  FAILED");
  std::printf("  iconv  %7.3f s (back  %6.3f s)  peak %7.1f MB = %.2f x the file\n", ref.seconds,
              ref.times.step, ref.peak_kb / 1024.0, ref.peak_kb / 1024.0 / mb);
  std::printf("  E / iconv: time %.2f, peak memory %.2f\n", e.seconds / ref.seconds,
              static_cast<double>(e.peak_kb) / static_cast<double>(ref.peak_kb));
}

size_t size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool made = false;
  const std::string dir = bench_dir(argc, argv, "pamu_upedit_bench", made);
  size_t megabytes = argc > 2 ? static_cast<size_t>(std::atol(argv[2])) : 100;
  set_user_charset(UserCharset::Utf8);
  const std::string up = dir + "/UPLOAD.TXT", copy = dir + "/copy.txt";
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  std::printf("baseline of each process: %.1f MB\n", self.ru_maxrss / 1024.0);

  make_upload_file(up, megabytes);
  size_t big = size_of(up);
  Result ref = in_child([&](Times& t) { return run_iconv(up, copy, t); });
  Result e = in_child([&](Times& t) { return run_e(up, copy, few_edits, t); });
  report("A few edits", big, e, ref);

  make_upload_file(up, 10);
  size_t small = size_of(up);
  ref = in_child([&](Times& t) { return run_iconv(up, copy, t); });
  for (bool block : {true, false}) {
    make_upload_file(up, 10);
    e = in_child([&](Times& t) {
      return run_e(
          up, copy, [block](std::string s) { return added_y(std::move(s), block); }, t);
    });
    report(block ? "121 000 Y lines added in one block" : "121 000 Y lines added all over", small,
           e, ref);
  }
  for (const char* name : {"/UPLOAD.TXT", "/UPLOAD.TXT.iconv", "/copy.txt"})
    std::remove((dir + name).c_str());
  if (made)
    ::rmdir(dir.c_str());
  return 0;
}
