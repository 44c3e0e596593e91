// The message list on a log of ten messages and on one of 1.5 million, in the same run: builds
// a message file and its pointer file for each, shows a message in the middle, and times the
// list as the L command runs it on the in-memory screen: from the key to the first page drawn
// (opening), a PageDown, End and Home (the whole list in one step), and a step of the
// selection. The list reads only the rows it draws, so the figures of the two logs should be
// the same; so should the memory the list takes while it runs (the peak resident size, reset
// before each run, less what was resident before it).
//
// Usage: list_bench [DIR [MESSAGES]]   (default: a new directory under /tmp, 1 500 000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "console/console.h"
#include "console/input.h"
#include "core/msglist.h"
#include "log/reader.h"
#include "platform/input_event.h"
#include "session/state.h"
#include "session/textfile.h"

using namespace pamu;

namespace {

double us(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// The message file of `count` messages, one mail in five, bodies of one to twelve lines; the
// pointer file with records as wide as the file needs. Returns the record digits.
int build(const std::string& wpath, const std::string& ppath, long count) {
  FILE* f = std::fopen(wpath.c_str(), "wb");
  if (!f) {
    std::perror(wpath.c_str());
    std::exit(2);
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  const std::string head2 = cp932("題名: 雑談                      ");
  const std::string body = cp932("今日は寒いですね。モデムを新しくしたら速くなりました。");
  const std::string title = cp932("Title:お返事ありがとう");
  std::vector<int64_t> offsets;
  std::vector<char> kinds;
  offsets.reserve(static_cast<size_t>(count));
  kinds.reserve(static_cast<size_t>(count));
  int64_t size = 0;
  char buf[160];
  auto put = [&](const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    size += static_cast<int64_t>(s.size()) + 2;
  };
  for (long k = 1; k <= count; k++) {
    offsets.push_back(size);
    const bool mail = k % 5 == 0;
    kinds.push_back(mail ? 'M' : 'W');
    if (mail) {
      std::snprintf(buf, sizeof buf, "Private Message   From : NEKO%04ld  94/12/20 01:02",
                    k % 10000);
      put(buf);
      put("          To : KTBB0002");
      put(title);
    } else {
      std::snprintf(buf, sizeof buf, "Message  #%4ld 94/12/20 SORA%04ld sora", k % 10000,
                    k % 10000);
      put(buf);
      std::snprintf(buf, sizeof buf, "%02ld:board", 1 + k % 12);
      put(head2 + buf);
    }
    for (long j = 0; j <= k % 12; j++)
      put(body);
  }
  std::fclose(f);
  int digits = 7;
  for (int64_t v = size / 10'000'000; v > 0; v /= 10)
    digits++;
  std::string records;
  records.reserve(offsets.size() * static_cast<size_t>(digits + 1));
  for (size_t i = 0; i < offsets.size(); i++) {
    std::snprintf(buf, sizeof buf, "%c%0*lld", kinds[i], digits,
                  static_cast<long long>(offsets[i]));
    records += buf;
  }
  f = std::fopen(ppath.c_str(), "wb");
  if (!f || std::fwrite(records.data(), 1, records.size(), f) != records.size()) {
    std::perror(ppath.c_str());
    std::exit(2);
  }
  std::fclose(f);
  return digits;
}

// Hands out the keys of one list session and notes when each poll came: the poll before key
// k comes once the list has done everything the keys before it asked.
class Keys : public InputSource {
 public:
  explicit Keys(std::vector<int> codes) : codes_(std::move(codes)) {}
  bool next(InputEvent& ev, int) override {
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

// Resets the peak resident size to what is resident now (Linux 4.0 and later).
bool reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.close();
  return f.good();
}

struct Figures {
  double open = 1e18;      // L to the first page drawn
  double page = 1e18;      // a PageDown from the middle of the list
  double page_end = 1e18;  // a PageUp from its end
  double end_home = 1e18;  // End or Home
  double step = 1e18;      // one row down or up
  long memory_kb = 0;      // the most over the runs
};

constexpr int kPages = 50;
constexpr int kSteps = 200;

// Runs the list on the session's files `runs` times: each run opens it, pages down kPages
// times, goes to the end, pages up kPages times, goes home, steps down and up kSteps times
// and leaves.
Figures measure(long count, int runs) {
  std::vector<int> codes(kPages, kKeyPageDown);
  codes.push_back(kKeyEnd);
  codes.insert(codes.end(), kPages, kKeyPageUp);
  codes.push_back(kKeyHome);
  for (int k = 0; k < kSteps; k++)
    codes.push_back(k % 2 ? kKeyUp : kKeyDown);
  const size_t end_at = kPages, up_from = kPages + 1, home_at = 2 * kPages + 1;
  const size_t steps_from = home_at + 1;
  Figures fig;
  for (int r = 0; r < runs; r++) {
    Keys keys(codes);
    input_set_source(&keys);
    const long before_kb = status_kb("VmRSS:");
    const bool peak = reset_peak();
    const Clock::time_point t0 = Clock::now();
    message_list();
    const long grew = status_kb("VmHWM:") - before_kb;
    if (peak)
      fig.memory_kb = std::max(fig.memory_kb, grew);
    const auto& p = keys.polls;
    fig.open = std::min(fig.open, us(t0, p[0]));
    fig.page = std::min(fig.page, us(p[0], p[end_at]) / kPages);
    fig.page_end = std::min(fig.page_end, us(p[up_from], p[home_at]) / kPages);
    fig.end_home =
        std::min(fig.end_home, (us(p[end_at], p[up_from]) + us(p[home_at], p[steps_from])) / 2);
    fig.step = std::min(fig.step, us(p[steps_from], p[steps_from + kSteps]) / kSteps);
    if (rcount != count / 2) {
      std::fprintf(stderr, "the list changed the message shown\n");
      std::exit(1);
    }
  }
  input_set_source(nullptr);
  return fig;
}

// Opens the two files as the session's, shows the message in the middle, measures.
Figures run_on(const std::string& w, const std::string& p, long count, int digits, int runs) {
  close_file(wri);
  close_file(pnt);
  wri = TextFile::open(w, "r").release();
  pnt = TextFile::open(p, "r").release();
  if (!wri || !pnt) {
    std::perror("open");
    std::exit(2);
  }
  wri->set_ctrl_z(CtrlZ::Data);
  pnt->set_ctrl_z(CtrlZ::Data);
  pnt_digits = digits;
  mcount = static_cast<int>(count);
  message_jump(static_cast<int>(count / 2));
  return measure(count, runs);
}

}  // namespace

int main(int argc, char** argv) {
  bool made = false;
  const std::string dir = bench_dir(argc, argv, "pamu_list_bench", made);
  const long big = argc > 2 ? std::atol(argv[2]) : 1'500'000;
  const long small = 10;

  reset_state();
  console_init(25);
  clockflg = 0;

  const std::string ws = dir + "/small_w.tmp", ps = dir + "/small_p.tmp";
  const std::string wb = dir + "/big_w.tmp", pb = dir + "/big_p.tmp";
  auto t0 = Clock::now();
  const int ds = build(ws, ps, small);
  const int db = build(wb, pb, big);
  std::printf("built %ld and %ld messages in %.2f s\n", small, big, us(t0, Clock::now()) / 1e6);

  constexpr int kRuns = 5;
  // Each log once before it is measured, so that both have their pages in the page cache.
  run_on(ws, ps, small, ds, 1);
  const Figures s = run_on(ws, ps, small, ds, kRuns);
  run_on(wb, pb, big, db, 1);
  const Figures b = run_on(wb, pb, big, db, kRuns);

  const int page_rows = exline + 22;
  std::printf("list on the in-memory screen, %d rows a page; fastest of %d runs, microseconds\n",
              page_rows, kRuns);
  std::printf("%-34s %11s %13s %7s\n", "", "10 messages", "1.5M messages", "ratio");
  std::printf("%-34s %11.1f %13.1f %7.2f\n", "open: L to the page drawn", s.open, b.open,
              b.open / s.open);
  std::printf("%-34s %11.1f %13.1f %7.2f\n", "  the same per row drawn", s.open / small,
              b.open / page_rows, (b.open / page_rows) / (s.open / small));
  std::printf("%-34s %11.1f %13.1f %7.2f\n", "one row down or up", s.step, b.step, b.step / s.step);
  std::printf("%-34s %11s %13.1f\n", "PageDown from the middle", "-", b.page);
  std::printf("%-34s %11s %13.1f %7.2f\n", "PageUp from the end (vs middle)", "-", b.page_end,
              b.page_end / b.page);
  std::printf("%-34s %11s %13.1f\n", "End or Home (1.5M rows away)", "-", b.end_home);
  std::printf("memory the list takes while it runs: %ld kB (10 messages), %ld kB (%ld messages)\n",
              s.memory_kb, b.memory_kb, big);
  std::printf("resident size of the benchmark with the large log open: %ld kB\n",
              status_kb("VmRSS:"));

  close_file(wri);
  close_file(pnt);
  for (const std::string& f : {ws, ps, wb, pb})
    std::remove(f.c_str());
  if (made)
    ::rmdir(dir.c_str());
  return 0;
}
