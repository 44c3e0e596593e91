// The upload queue (U) on a large upload file, against its references in the same run. Builds a
// generated upload file of realistic entries (tens of thousands of them in 100 MB), then, each
// in a process of its own so that its peak memory is its own:
//
//   read    the file read once, whole (the reference of opening)
//   queue   U on the in-memory screen: from the key to the first page drawn (the file read
//           under its lock and taken apart into its entries), then D and Y on the first
//           entry: from the answer to the list drawn again (the file compared under its lock,
//           rewritten whole beside it with fsync and renamed over it, read again), then ESC
//   copy    the file read, written to a new file and flushed with fsync (the reference of the
//           drop)
//
// Targets: the opening at most 1.5 times the read, the drop at most 1.3 times the copy, the
// queue's memory at most twice the file. Each process runs three times; the fastest counts.
//
// Usage: queue_bench [DIR [MEGABYTES]]   (default: a new directory under /tmp, 100 MB)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "compose/queue.h"
#include "compose/upload_entries.h"
#include "console/console.h"
#include "console/input.h"
#include "platform/input_event.h"
#include "session/state.h"

using namespace pamu;

namespace {

// Hands out the keys of one queue session and notes when each was asked for: the poll for key
// k comes once the queue has done everything the keys before it asked. The question's emptying
// of the key buffer finds nothing waiting.
class Keys : public InputSource {
 public:
  explicit Keys(std::vector<int> codes) : codes_(std::move(codes)) {}
  bool next(InputEvent& ev, int timeout_ms) override {
    if (timeout_ms == 0)
      return false;
    polls.push_back(Clock::now());
    ev = InputEvent{};
    ev.type = InputEvent::Key;
    ev.code = at_ < codes_.size() ? codes_[at_++] : kKeyEsc;
    return true;
  }
  bool has_mouse() override { return false; }
  std::vector<Clock::time_point> polls;

 private:
  std::vector<int> codes_;
  size_t at_ = 0;
};

struct Figures {
  double first = 0, second = 0;  // seconds
  long peak_kb = 0;              // above what the process held before the work
  bool ok = false;
};

// A field of /proc/self/status in kB.
long status_kb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0)
      return std::atol(line.c_str() + n + 1);
  return -1;
}

// Runs `work` in a child process; its figures, and its peak resident size above the size it
// had before the work.
Figures in_child(const std::function<bool(Figures&)>& work) {
  int fds[2];
  if (pipe(fds) != 0)
    std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    Figures f;
    const long before = status_kb("VmRSS:");
    f.ok = work(f);
    f.peak_kb = status_kb("VmHWM:") - before;
    if (::write(fds[1], &f, sizeof f) != sizeof f)
      _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  Figures f;
  if (::read(fds[0], &f, sizeof f) != sizeof f)
    f.ok = false;
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

bool run_read(const std::string& up, Figures& f) {
  const auto t0 = Clock::now();
  const std::string bytes = read_file(up);
  f.first = seconds_since(t0);
  return !bytes.empty();
}

bool run_copy(const std::string& up, const std::string& to, Figures& f) {
  const auto t0 = Clock::now();
  write_file(to, read_file(up));
  f.first = seconds_since(t0);
  return true;
}

bool run_queue(const std::string& up, const std::string& edit, Figures& f) {
  reset_state();
  console_init(25);
  clockflg = 0;
  Keys keys({'D', 'y', kKeyEsc});
  input_set_source(&keys);
  const auto t0 = Clock::now();
  upload_queue(up, edit, "bench.log");
  input_set_source(nullptr);
  // Polls: for D (the list is up), for the answer (the question is up), for ESC (the list is
  // up again after the drop).
  if (keys.polls.size() < 3)
    return false;
  f.first = std::chrono::duration<double>(keys.polls[0] - t0).count();
  f.second = std::chrono::duration<double>(keys.polls[2] - keys.polls[1]).count();
  return true;
}

size_t size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool made = false;
  const std::string dir = bench_dir(argc, argv, "pamu_queue_bench", made);
  const size_t megabytes = argc > 2 ? static_cast<size_t>(std::atol(argv[2])) : 100;
  const std::string up = dir + "/UPLOAD.TXT", copy = dir + "/copy.txt", edit = dir + "/pamu_e.tmp";

  make_upload_file(up, megabytes);
  const std::string original = read_file(up);
  const size_t entries = read_entries(original).size();
  const size_t bytes = original.size();
  const double mb = static_cast<double>(bytes) / (1 << 20);
  std::printf("upload file: %.1f MB, %zu entries\n", mb, entries);

  constexpr int kRuns = 3;
  Figures read{1e18}, queue{1e18, 1e18}, cp{1e18};
  long peak_kb = 0;
  for (int r = 0; r < kRuns; r++) {
    // The same file before each run: the drop took its first entry.
    write_file(up, original);
    Figures f = in_child([&](Figures& x) { return run_read(up, x); });
    read.first = std::min(read.first, f.first);
    f = in_child([&](Figures& x) { return run_queue(up, edit, x); });
    if (!f.ok || size_of(up) >= bytes) {
      std::fprintf(stderr, "the queue did not drop the entry\n");
      return 1;
    }
    queue.first = std::min(queue.first, f.first);
    queue.second = std::min(queue.second, f.second);
    peak_kb = std::max(peak_kb, f.peak_kb);
    f = in_child([&](Figures& x) { return run_copy(up, copy, x); });
    cp.first = std::min(cp.first, f.first);
  }

  std::printf("fastest of %d runs, each in a process of its own\n", kRuns);
  std::printf(
      "  open: U to the first page  %8.3f s   read once      %8.3f s   ratio %.2f (target 1.5)\n",
      queue.first, read.first, queue.first / read.first);
  std::printf(
      "  drop: Y to the list again  %8.3f s   copy and fsync %8.3f s   ratio %.2f (target 1.3)\n",
      queue.second, cp.first, queue.second / cp.first);
  std::printf(
      "  memory of the queue: %.1f MB above the process before it = %.2f x the file (target 2)\n",
      peak_kb / 1024.0, peak_kb / 1024.0 / mb);

  for (const std::string& f : {up, copy, edit})
    std::remove(f.c_str());
  if (made)
    ::rmdir(dir.c_str());
  return 0;
}
