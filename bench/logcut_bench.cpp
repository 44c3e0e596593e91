// Indexing speed and memory on a large log, as whole processes against `cp` of the same log:
// builds a log of realistic sessions (board messages and mails with Japanese bodies, prompts,
// board lists) and its twin captured in UTF-8, then takes turns, nine rounds of
//
//   cp         cp LOG COPY, the copy removed before
//   indexer    this program run again as the reader's indexer alone: the working files made as
//              the reader makes them (removed before), the log indexed into them, the end
//   stale      the same over the working files the last run left (unlinked and made anew)
//   UTF-8      the indexer on the UTF-8 twin, its working files removed before
//
// all in the page cache, with the written pages flushed before each run so that none pays for
// another's write-back. Medians of each and their ratios are printed, with the indexer's peak
// memory. Then, in this process, the first screen (the log indexed and message 1 shown), the
// moves to message 1 and to a message far into the log, the decision on the character set, and
// the twin with line noise.
//
// Usage: logcut_bench [DIR [MEGABYTES]]   (default: a new directory under /tmp, 500 MB)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "console/console.h"
#include "log/log_charset.h"
#include "log/logcut.h"
#include "log/reader.h"
#include "platform/cp932_utf8.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/writer.h"

using namespace pamu;

namespace {

const char* const kSentences[] = {
    "\x82\xb1\x82\xf1\x82\xce\x82\xf1\x82\xcd\x81"
    "A\x8d\xa1\x93\xfa\x82\xe0\x8a\xa6\x82\xa2\x82"
    "\xc5\x82\xb7\x82\xcb\x81"
    "B",  // こんばんは、今日も寒いですね。
    "\x90\xe6\x93\xfa\x82\xcc\x8c\x8f\x81"
    "A\x82\xa0\x82\xe8\x82\xaa\x82\xc6\x82\xa4\x82\xb2\x82"
    "\xb4\x82\xa2\x82\xdc\x82\xb5\x82\xbd\x81"
    "B",  // 先日の件、ありがとうございました。
    "\x97\x88\x8fT\x82\xcc\x8fW\x82\xdc\x82\xe8\x82\xc9\x82\xcd\x8eQ\x89\xc1\x82\xc5\x82\xab\x82"
    "\xbb\x82\xa4\x82\xc5\x82\xb7\x81"
    "B",  // 来週の集まりには参加できそうです。
    "\x83\x82\x83"
    "f\x83\x80\x82\xf0\x90V\x82\xb5\x82\xad\x82\xb5\x82\xbd\x82\xe7\x91\xac\x82\xad"
    "\x82\xc8\x82\xe8\x82\xdc\x82\xb5\x82\xbd\x81"
    "B",  // モデムを新しくしたら速くなりました。
    "\x83I\x83t\x83\x89\x83"
    "C\x83\x93\x82\xc5\x93\xc7\x82\xdf\x82\xe9\x82\xcc\x82\xcd\x96{\x93"
    "\x96\x82\xc9\x95\xd6\x97\x98\x82\xc5\x82\xb7\x81"
    "B",  // オフラインで読めるのは本当に便利です。
    "\x82\xdc\x82\xbd\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xdc\x82\xb7\x81"
    "B\x82\xe6\x82\xeb\x82"
    "\xb5\x82\xad\x82\xa8\x8a\xe8\x82\xa2\x82\xb5\x82\xdc\x82\xb7\x81"
    "B",  // また書き込みます。よろしくお願いします。
    "Re: the meeting is on Wednesday, see you at the station at 7 pm.",
    "> quoted text of the earlier message, with a reply under it",
};
constexpr int kSentenceCount = sizeof kSentences / sizeof kSentences[0];
const char* const kIds[] = {"SORA0001", "NEKO0123", "TARO0456", "MIKA0789", "KTBB0002"};
const char* const kBoards[] = {"\x82\xa8\x92m\x82\xe7\x82\xb9",  // お知らせ
                               "\x8eG\x92k\x83{\x81[\x83h"};     // 雑談ボード
const char* const kMenu = "MAIN (A,B,C,D,E,F,G,H,I,L,M,N,O,P,R,S,T,U,W,X,Y,?)>";

// Writes the log and returns the number of messages in it.
long build_log(const std::string& path, int64_t target) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(2);
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  Rng rng;
  long messages = 0;
  int64_t size = 0;
  char line[512];
  auto put = [&](const char* s) {
    size_t n = std::strlen(s);
    std::fwrite(s, 1, n, f);
    std::fwrite("\r\n", 1, 2, f);
    size += n + 2;
  };
  int number = 1;
  while (size < target) {
    // One session: login, board list, unread board messages, mails, logout.
    put("CONNECT 2400");
    put("ID : KTBB0002");
    std::snprintf(line, sizeof line, "%sL", kMenu);
    put(line);
    for (int b = 1; b <= 12; b++) {
      std::snprintf(line, sizeof line, "00%02d  %4d\x8c\x8f   %s", b, rng.below(900),
                    kBoards[b % 2]);  // 件
      put(line);
    }
    std::snprintf(line, sizeof line, "%sR", kMenu);
    put(line);
    put(" \x8c\x9f\x8d\xf5\x92\x86...");  //  検索中...
    int boards = 20 + rng.below(20);
    for (int m = 0; m < boards && size < target; m++) {
      std::snprintf(line, sizeof line, "Message  #%4d 94/12/20 %s %s", number++ % 10000,
                    kIds[rng.below(5)], kBoards[rng.below(2)]);
      put(line);
      int board = 1 + rng.below(12);
      std::snprintf(line, sizeof line, "\x91\xe8\x96\xbc: %-26s%02d:%s", "news",  // 題名:
                    board, kBoards[board % 2]);
      put(line);
      int lines = 1 + rng.below(8);
      for (int k = 0; k < lines; k++)
        put(kSentences[rng.below(kSentenceCount)]);
      put("[RET]:next  [S]:stop  [R]:reply>");
      messages++;
    }
    put(" \x96\xa2\x93\xc7\x82\xc8\x82\xb5");  //  未読なし
    std::snprintf(line, sizeof line, "%sM", kMenu);
    put(line);
    int mails = 2 + rng.below(6);
    for (int m = 0; m < mails && size < target; m++) {
      bool internet = rng.below(4) == 0;
      std::snprintf(line, sizeof line, "Private Message   From : %-8s  94/12/20 01:02",
                    internet ? "Internet" : kIds[rng.below(5)]);
      put(line);
      put("          To : KTBB0002");
      put("Title:\x82\xa8\x95\xd4\x8e\x96");  // お返事
      if (internet)
        put("From someone@example.ac.jp (Someone)");
      int lines = 1 + rng.below(6);
      for (int k = 0; k < lines; k++)
        put(kSentences[rng.below(kSentenceCount)]);
      put("\x8d\xed\x8f\x9c\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81H (Y/N)>N");  // 削除しますか？
                                                                             // (Y/N)>N
      messages++;
    }
    std::snprintf(line, sizeof line, "%sG", kMenu);
    put(line);
    put("NO CARRIER");
  }
  std::fclose(f);
  return messages;
}

extern "C" char** environ;

// A run of a program as a whole process: its time and its peak memory.
struct Run {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

Run run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run r;
  const auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return r;
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid)
    return r;
  r.seconds = seconds_since(t0);
  r.peak_mb = ru.ru_maxrss / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// The indexer alone, as the reader runs it at start-up (`--index LOG W P`): the working files
// opened by the guarded writer, the log indexed with the title screen's indexer (no terminal),
// the program ended. Exit status 0 when every message of `expected` was found.
int index_alone(const std::string& log_path,
                const std::string& w,
                const std::string& p,
                long expected) {
  console_init(25);
  reset_state();
  logratio = 1;
  logfile = log_path;
  log = TextFile::open(log_path, "r").release();
  wri = TextFile::from_fd(working_file_open(w, true), true).release();
  pnt = TextFile::from_fd(working_file_open(p, false), true).release();
  if (!log || !wri || !pnt)
    return 2;
  logcut();
  return mcount == expected ? 0 : 1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The viewer's jump: both files to their start, straight to record n, read and show it.
double time_jump(int n) {
  constexpr int kRepeat = 20;
  auto t0 = Clock::now();
  for (int k = 0; k < kRepeat; k++)
    message_jump(n);
  return seconds_since(t0) / kRepeat;
}

// A fresh session on the log, with new working files (those of an earlier run closed).
void open_session(const std::string& log_path, const std::string& w, const std::string& p) {
  close_file(wri);
  close_file(pnt);
  reset_state();
  logratio = 1;
  logfile = log_path;
  log = TextFile::open(log_path, "r").release();
  wri = TextFile::from_fd(::open(w.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), true)
            .release();
  pnt = TextFile::from_fd(::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), true)
            .release();
  if (!log || !wri || !pnt) {
    std::perror("open");
    std::exit(2);
  }
}

// The log in UTF-8, a stretch of whole lines at a time (no CP932 character spans a line end).
void write_utf8_twin(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!in || !out) {
    std::perror("utf-8 twin");
    std::exit(2);
  }
  std::string buf(1 << 20, '\0'), rest;
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n == 0)
      break;
    rest.append(buf.data(), n);
    const size_t cut = rest.rfind('\n') + 1;  // 0 when there is none
    const std::string u = cp932_to_utf8(std::string_view(rest).substr(0, cut));
    std::fwrite(u.data(), 1, u.size(), out);
    rest.erase(0, cut);
  }
  const std::string u = cp932_to_utf8(rest);
  std::fwrite(u.data(), 1, u.size(), out);
  std::fclose(in);
  std::fclose(out);
}

// The twin with line noise: a byte FF before the line end of the first line that ends after
// every `every` bytes.
void write_noisy(const std::string& from, const std::string& to, int64_t every) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!in || !out) {
    std::perror("noisy twin");
    std::exit(2);
  }
  int64_t since = 0;
  bool cr = false;  // a CR held back until the next byte shows whether it ends a line
  for (int c; (c = getc_unlocked(in)) != EOF; since++) {
    if (cr) {
      if (c == '\n' && since > every) {
        putc_unlocked(0xFF, out);
        since = 0;
      }
      putc_unlocked('\r', out);
    }
    cr = c == '\r';
    if (!cr)
      putc_unlocked(c, out);
  }
  if (cr)
    putc_unlocked('\r', out);
  std::fclose(in);
  std::fclose(out);
}

// The decision on the log's character set alone, fastest of three: its time, and whether the
// log was taken for UTF-8.
std::pair<double, bool> time_vote(const std::string& path) {
  double best = 1e9;
  bool utf8 = false;
  for (int k = 0; k < 3; k++) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> head(1 << 16);
    const ssize_t got = ::read(fd, head.data(), head.size());
    const int64_t from = static_cast<int64_t>(first_non_ascii(head.data(), got > 0 ? got : 0));
    auto t0 = Clock::now();
    utf8 = log_is_utf8(fd, from);
    best = std::min(best, seconds_since(t0));
    ::close(fd);
  }
  return {best, utf8};
}

bool same_bytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> x(1 << 20), y(1 << 20);
  while (same) {
    const size_t n = std::fread(x.data(), 1, x.size(), fa);
    same = std::fread(y.data(), 1, y.size(), fb) == n && std::memcmp(x.data(), y.data(), n) == 0;
    if (n == 0)
      break;
  }
  if (fa)
    std::fclose(fa);
  if (fb)
    std::fclose(fb);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--index")
    return index_alone(argv[2], argv[3], argv[4], std::atol(argv[5]));
  bool made = false;
  const std::string dir = bench_dir(argc, argv, "pamu_bench", made);
  int64_t megabytes = argc > 2 ? std::atoll(argv[2]) : 500;
  std::string log_path = dir + "/bench.log", w_path = dir + "/pamu_w.tmp",
              p_path = dir + "/pamu_p.tmp", copy_path = dir + "/copy.log";
  const std::string u_path = dir + "/bench_utf8.log", uw_path = dir + "/pamu_w_utf8.tmp",
                    up_path = dir + "/pamu_p_utf8.tmp";

  auto t0 = Clock::now();
  long expected = build_log(log_path, megabytes * 1000 * 1000);
  write_utf8_twin(log_path, u_path);
  struct stat st, ust;
  ::stat(log_path.c_str(), &st);
  ::stat(u_path.c_str(), &ust);
  std::printf("log: %s, %.1f MB, %ld messages; UTF-8 twin %.1f MB (built in %.2f s)\n",
              log_path.c_str(), st.st_size / 1e6, expected, ust.st_size / 1e6, seconds_since(t0));

  char self[4096];
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) {
    std::perror("/proc/self/exe");
    return 2;
  }
  const std::string me(self, static_cast<size_t>(len)), count = std::to_string(expected);
  const std::vector<std::string> cp = {"/bin/cp", log_path, copy_path},
                                 index = {me, "--index", log_path, w_path, p_path, count},
                                 index_u = {me, "--index", u_path, uw_path, up_path, count};
  constexpr int kRounds = 9;
  std::vector<double> t_cp, t_index, t_stale, t_utf8;
  double peak = 0, peak_u = 0;
  bool all_ok = true;
  auto fresh = [](std::initializer_list<const std::string*> files) {
    for (const std::string* f : files)
      std::remove(f->c_str());
    ::sync();
  };
  for (int k = 0; k < kRounds; k++) {
    fresh({&copy_path});
    Run r = run_process(cp);
    all_ok = all_ok && r.ok;
    t_cp.push_back(r.seconds);
    fresh({&w_path, &p_path});
    r = run_process(index);
    all_ok = all_ok && r.ok;
    t_index.push_back(r.seconds);
    peak = std::max(peak, r.peak_mb);
    ::sync();  // the files of this run stay for the next
    r = run_process(index);
    all_ok = all_ok && r.ok;
    t_stale.push_back(r.seconds);
    peak = std::max(peak, r.peak_mb);
    fresh({&uw_path, &up_path});
    r = run_process(index_u);
    all_ok = all_ok && r.ok;
    t_utf8.push_back(r.seconds);
    peak_u = std::max(peak_u, r.peak_mb);
  }
  const bool same = same_bytes(w_path, uw_path) && same_bytes(p_path, up_path);
  ::stat(w_path.c_str(), &st);
  std::printf("whole processes, medians of %d interleaved rounds%s:\n", kRounds,
              all_ok ? "" : " (A RUN FAILED)");
  std::printf("  cp                     %.3f s\n", median(t_cp));
  std::printf("  indexer                %.3f s  (message file %.1f MB, peak memory %.1f MB)\n",
              median(t_index), st.st_size / 1e6, peak);
  std::printf("  indexer, files left    %.3f s\n", median(t_stale));
  std::printf("  indexer, UTF-8 twin    %.3f s  (peak memory %.1f MB; %s)\n", median(t_utf8),
              peak_u, same ? "the same message and pointer files" : "DIFFERENT FILES");
  std::printf("ratio indexer/cp: %.2f\n", median(t_index) / median(t_cp));
  std::printf("ratio indexer over the files of the last run/cp: %.2f\n",
              median(t_stale) / median(t_cp));
  std::printf("ratio UTF-8 twin/CP932 log: %.2f\n", median(t_utf8) / median(t_index));
  std::remove(copy_path.c_str());

  // In this process: the first screen, as the reader shows it after start-up.
  console_init(25);  // no display: nothing is drawn on a terminal
  fresh({&w_path, &p_path});
  open_session(log_path, w_path, p_path);
  t0 = Clock::now();
  logcut();
  message_jump(1);
  std::printf("first screen (log indexed, message 1 shown): %.3f s\n", seconds_since(t0));

  int far = mcount >= 1000000 ? 1000000 : mcount;
  if (mcount > 0) {
    double first = time_jump(1);
    double last = time_jump(far);
    std::printf("move to message 1: %.1f us, to message %d: %.1f us\n", first * 1e6, far,
                last * 1e6);
  }

  close_file(wri);
  close_file(pnt);

  const int cp932_count = mcount;
  // Of that, the decision on the log's character set alone (a look at its first 16 MB from its
  // first byte outside ASCII).
  const auto [vote_s, vote_utf8] = time_vote(u_path);
  std::printf("decision on the character set of the UTF-8 twin (fastest of 3): %.3f s, %s\n",
              vote_s, vote_utf8 ? "UTF-8" : "WRONGLY CP932");

  // The twin with line noise, a stray byte every 64 kB: read as UTF-8 all the same, every
  // message found, the bytes marked and counted.
  const std::string n_path = dir + "/bench_noisy.log";
  write_noisy(u_path, n_path, 64 * 1024);
  double noisy_s = 1e9;
  IndexResult noisy;
  for (int k = 0; k < 2; k++) {
    ::sync();
    open_session(n_path, uw_path, up_path);
    t0 = Clock::now();
    noisy = index_log(*log, *wri, *pnt);
    noisy_s = std::min(noisy_s, seconds_since(t0));
    close_file(log);
  }
  close_file(wri);
  close_file(pnt);
  const auto [noisy_vote_s, noisy_vote_utf8] = time_vote(n_path);
  const bool noisy_ok = noisy.utf8 && noisy.messages == cp932_count && noisy_vote_utf8;
  std::printf(
      "indexer on the twin with a stray byte every 64 kB (fastest of 2): %.3f s, %s, "
      "%lld marked\n",
      noisy_s, noisy_ok ? "read as UTF-8, all found" : "WRONG", static_cast<long long>(noisy.bad));
  std::printf("  of which the character-set decision (fastest of 3): %.3f s\n", noisy_vote_s);
  std::remove(n_path.c_str());
  for (const std::string* f : {&u_path, &uw_path, &up_path})
    std::remove(f->c_str());
  std::remove(copy_path.c_str());
  std::remove(w_path.c_str());
  std::remove(p_path.c_str());
  std::remove(log_path.c_str());
  if (made)
    ::rmdir(dir.c_str());
  return all_ok && mcount == expected && same && vote_utf8 && noisy_ok ? 0 : 1;
}
