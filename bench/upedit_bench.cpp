// E's merge on a large upload file, against the iconv program's round trip of the same file,
// each as whole processes, in turns. Builds an upload file of realistic entries (replies with
// quotes, posts, mails, Japanese text with NEC and IBM characters), then takes turns, five rounds
// of
//
//   E         a process of its own: the file read, the copy in the user's character set written,
//             read back with a few edits, merged by the line diff and put in the upload file's
//             place (rewrite_upload: whole, with fsync), as the command does it; the stand-in
//             editor is a process of its own, and neither its time nor its memory is counted
//   iconv     `iconv -f CP932 -t UTF-8 -o COPY FILE`, `iconv -f UTF-8 -t CP932 -o BACK COPY` and
//             `sync BACK` (its fsync), one process after another: their times added, the largest
//             of their peaks
//
// and prints the medians, their ratio and the peaks against the file's size. The same follows
// for a 10 MB file with 121 000 "Y" lines added (in one block, and one after every few lines),
// the shape that used to grow with the square of the repeated lines.
//
// Usage: upedit_bench [DIR [MEGABYTES]]   (default: a new directory under /tmp, 100 MB)
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "compose/upedit.h"
#include "compose/upload_rewrite.h"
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
  std::string original;
  if (read_upload(up, original) != 1)
    return false;
  std::remove(copy.c_str());
  ShownLines shown;
  if (!write_private_file(
          copy, [&](const PutBytes& put) { return upload_to_user(original, put, &shown); }))
    return false;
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
  auto t0 = Clock::now();
  const int cfd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  if (cfd < 0)
    return false;
  UploadMerge m = upload_from_copy(original, cfd, &shown);
  ::close(cfd);
  times.step = seconds_since(t0);
  if (!m.ok || m.same_as(original))
    return false;
  return rewrite_upload(up, original, [&](const PutBytes& put) {
           return m.write(original, put);
         }) == Rewritten::Written;
}

size_t size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

extern "C" char** environ;

// The iconv program's round trip of `up` as processes: their times added, the largest peak.
Result run_iconv(const std::string& up, const std::string& copy) {
  const std::string back = up + ".iconv";
  const std::vector<std::vector<std::string>> steps = {
      {"/usr/bin/iconv", "-f", "CP932", "-t", "UTF-8", "-o", copy, up},
      {"/usr/bin/iconv", "-f", "UTF-8", "-t", "CP932", "-o", back, copy},
      {"/bin/sync", back}};
  Result r;
  r.ok = true;
  for (const auto& args : steps) {
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid;
    int status = 0;
    struct rusage ru;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      r.ok = false;
    r.seconds += seconds_since(t0);
    r.peak_kb = std::max(r.peak_kb, static_cast<long>(ru.ru_maxrss));
  }
  std::remove(back.c_str());
  std::remove(copy.c_str());
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rounds of E and of the iconv round trip in turns, the file made anew before each E (which
// rewrites it): the medians, the largest peaks.
void compare(const char* what,
             const std::string& up,
             const std::string& copy,
             size_t megabytes,
             const std::function<std::string(std::string)>& edit) {
  constexpr int kRounds = 5;
  std::vector<double> te, ti;
  long pe = 0, pi = 0;
  bool ok = true;
  size_t bytes = 0;
  for (int k = 0; k < kRounds; k++) {
    make_upload_file(up, megabytes);
    bytes = size_of(up);
    ::sync();
    Result i = run_iconv(up, copy);
    ::sync();
    Result e = in_child([&](Times& t) { return run_e(up, copy, edit, t); });
    std::remove(copy.c_str());
    ok = ok && e.ok && i.ok;
    te.push_back(e.seconds);
    ti.push_back(i.seconds);
    pe = std::max(pe, e.peak_kb);
    pi = std::max(pi, i.peak_kb);
  }
  const double mb = static_cast<double>(bytes) / (1 << 20);
  std::printf("%s (%.1f MB upload file), medians of %d rounds%s\n", what, mb, kRounds,
              ok ? "" : "  FAILED");
  std::printf("  E      %7.3f s  peak %7.1f MB = %.2f x the file\n", median(te), pe / 1024.0,
              pe / 1024.0 / mb);
  std::printf("  iconv  %7.3f s  peak %7.1f MB = %.2f x the file\n", median(ti), pi / 1024.0,
              pi / 1024.0 / mb);
  std::printf("  E / iconv: time %.2f, peak memory %.2f\n", median(te) / median(ti),
              static_cast<double>(pe) / static_cast<double>(pi));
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

  compare("A few edits", up, copy, megabytes, few_edits);
  for (bool block : {true, false})
    compare(block ? "121 000 Y lines added in one block" : "121 000 Y lines added all over", up,
            copy, 10, [block](std::string s) { return added_y(std::move(s), block); });
  for (const char* name : {"/UPLOAD.TXT", "/UPLOAD.TXT.iconv", "/copy.txt"})
    std::remove((dir + name).c_str());
  if (made)
    ::rmdir(dir.c_str());
  return 0;
}
