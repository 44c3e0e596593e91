// The export's speed and memory on a large log, as whole processes: builds a log of realistic
// sessions (board messages of the sample's layout and with their time on the second line, replies
// by "Re:" titles, member and Internet mails, prompts, board lists), then runs, taking turns,
// `iconv -f CP932 -t UTF-8 LOG > OUT` and `pamu --export-mbox -o OUT LOG` (and the export to
// standard output), each a process of its own, with written pages flushed before every run so that
// no run pays for another's write-back. The fastest of three of each is the measure; peak memory is
// that of the process. The export of a tenth of the log shows that memory does not grow with the
// log; last, a maildir of a small log.
//
// Usage: export_bench [DIR [MEGABYTES [PAMU]]]   (default: a new directory under /tmp, 500 MB,
//                                                 the pamu beside the bench/ directory)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"

using namespace pamu;

namespace {

const char* const kSentences[] = {
    "こんばんは、今日も寒いですね。",
    "先日の件、ありがとうございました。",
    "来週の集まりには参加できそうです。",
    "モデムを新しくしたら速くなりました。",
    "オフラインで読めるのは本当に便利です。",
    "また書き込みます。よろしくお願いします。",
    "Re: the meeting is on Wednesday, see you at the station at 7 pm.",
    "> quoted text of the earlier message, with a reply under it",
};
const char* const kTitles[] = {"はじめまして", "通信事情あれこれ", "最近読んだ本",
                               "年末の予定",   "モデムの話",       "オフ会のお知らせ"};
const char* const kIds[] = {"SORA0001", "NEKO0123", "TARO0456", "MIKA0789", "KTBB0002"};
const char* const kHandles[] = {"そらきん", "ねこまた", "たろう", "みか", "ぱむ"};
const char* const kBoards[] = {"お知らせ", "雑談ボード"};
const char* const kMenu = "MAIN (A,B,C,D,E,F,G,H,I,L,M,N,O,P,R,S,T,U,W,X,Y,?)>";

// The second header line of a board message: the title, the board number in columns 33 and 34.
std::string board_line(const std::string& title_utf8, int board) {
  std::string l = cp932("題名: ") + cp932(title_utf8.c_str());
  if (l.size() < 32)
    l += std::string(32 - l.size(), ' ');
  char num[8];
  std::snprintf(num, sizeof num, "%02d:", board);
  return l + num + cp932(kBoards[board % 2]);
}

// Writes the log and returns the number of messages in it.
long build_log(const std::string& path, int64_t target) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(2);
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  std::vector<std::string> sentences;
  for (const char* s : kSentences)
    sentences.push_back(cp932(s));
  Rng rng;
  long messages = 0;
  int64_t size = 0;
  auto put = [&](const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    size += static_cast<int64_t>(s.size()) + 2;
  };
  char line[512];
  int number = 1, day = 0;
  while (size < target) {
    // One session a day: login, board list, unread board messages, mails, logout.
    const int dd = 1 + day % 28, mm = 1 + day / 28 % 12, yy = 94 + day / 336;
    day++;
    put("CONNECT 2400");
    put(std::string(kMenu) + "L");
    for (int b = 1; b <= 12; b++) {
      std::snprintf(line, sizeof line, "00%02d  %4d", b, rng.below(900));
      put(line + cp932("件   ") + cp932(kBoards[b % 2]));
    }
    put(std::string(kMenu) + "R");
    put(cp932(" 検索中..."));
    const int boards = 20 + rng.below(20);
    for (int m = 0; m < boards && size < target; m++) {
      const int who = rng.below(5);
      std::snprintf(line, sizeof line, "Message  #%4d %02d/%02d/%02d %s ", number++ % 10000,
                    yy % 100, mm, dd, kIds[who]);
      put(line + cp932(kHandles[who]));
      const std::string title =
          std::string(rng.below(3) == 0 ? "Re: " : "") + kTitles[rng.below(6)];
      const int board = 1 + rng.below(12);
      if (rng.below(4) == 0) {  // a host that gives the time on the second line
        std::snprintf(line, sizeof line, "   %02d:%02d", rng.below(24), rng.below(60));
        put(line + std::string(24, ' ') + std::to_string(10 + board % 10) + ":" +
            cp932(kBoards[board % 2]));
      } else {
        put(board_line(title, board));
      }
      const int lines = 1 + rng.below(8);
      for (int k = 0; k < lines; k++)
        put(sentences[rng.below(static_cast<uint32_t>(sentences.size()))]);
      put("[RET]:next  [S]:stop  [R]:reply>");
      messages++;
    }
    put(cp932(" 未読なし"));
    put(std::string(kMenu) + "M");
    const int mails = 2 + rng.below(6);
    for (int m = 0; m < mails && size < target; m++) {
      const bool internet = rng.below(4) == 0;
      std::snprintf(line, sizeof line, "Private Message   From : %-8s  %02d/%02d/%02d %02d:%02d",
                    internet ? "Internet" : kIds[rng.below(5)], yy % 100, mm, dd, rng.below(24),
                    rng.below(60));
      put(line);
      put("          To : KTBB0002");
      put("Title:" + cp932(rng.below(2) ? "Re: お返事" : "お返事"));
      if (internet)
        put("From someone@example.ac.jp (Some One)");
      const int lines = 1 + rng.below(6);
      for (int k = 0; k < lines; k++)
        put(sentences[rng.below(static_cast<uint32_t>(sentences.size()))]);
      put(cp932("削除しますか？ (Y/N)>N"));
      messages++;
    }
    put(std::string(kMenu) + "G");
    put("NO CARRIER");
  }
  std::fclose(f);
  return messages;
}

struct Run {
  double seconds = 0;
  double peak_mb = 0;
  int status = 0;
};

// Runs argv as a process of its own, standard output into `out` ("" for /dev/null).
Run run(const std::vector<std::string>& argv, const std::string& out) {
  ::sync();
  auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = out.empty() ? ::open("/dev/null", O_WRONLY)
                               : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
      _exit(127);
    ::dup2(fd, 1);
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0)
      ::dup2(quiet, 2);  // the export's counts
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = seconds_since(t0);
  r.peak_mb = ru.ru_maxrss / 1024.0;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

Run best(Run a, const Run& b) {
  if (b.status != 0)
    a.status = b.status;
  if (b.seconds < a.seconds || a.seconds == 0) {
    a.seconds = b.seconds;
  }
  a.peak_mb = std::max(a.peak_mb, b.peak_mb);
  return a;
}

int64_t size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool made = false;
  const std::string dir = bench_dir(argc, argv, "pamu_export_bench", made);
  const int64_t megabytes = argc > 2 ? std::atoll(argv[2]) : 500;
  const std::string pamu =
      argc > 3 ? argv[3]
               : (std::filesystem::path(argv[0]).parent_path().parent_path() / "pamu").string();
  const std::string log = dir + "/bench.log", tenth = dir + "/tenth.log";
  const std::string iconv_out = dir + "/iconv.txt", mbox = dir + "/export.mbox",
                    piped = dir + "/stdout.mbox";

  auto t0 = Clock::now();
  const long messages = build_log(log, megabytes * 1000 * 1000);
  build_log(tenth, megabytes * 100 * 1000);
  std::printf("log: %s, %.1f MB, %ld messages (built in %.2f s)\n", log.c_str(), size_of(log) / 1e6,
              messages, seconds_since(t0));

  constexpr int kRuns = 3;
  Run iconv, named, to_stdout;
  for (int k = 0; k < kRuns; k++) {
    std::remove(iconv_out.c_str());
    iconv = best(iconv, run({"iconv", "-f", "CP932", "-t", "UTF-8", log}, iconv_out));
    std::remove(mbox.c_str());
    named = best(named, run({pamu, "--export-mbox", "-o", mbox, log}, ""));
    std::remove(piped.c_str());
    to_stdout = best(to_stdout, run({pamu, "--export-mbox", log}, piped));
  }
  if (iconv.status != 0 || named.status != 0 || to_stdout.status != 0) {
    std::fprintf(stderr, "a run failed: iconv %d, export %d, export to standard output %d\n",
                 iconv.status, named.status, to_stdout.status);
    return 1;
  }
  std::printf(
      "iconv -f CP932 -t UTF-8 (fastest of %d): %.3f s, peak memory %.1f MB, %.1f MB written\n",
      kRuns, iconv.seconds, iconv.peak_mb, size_of(iconv_out) / 1e6);
  std::printf("export -o OUT (fastest of %d): %.3f s, peak memory %.1f MB, %.1f MB written\n",
              kRuns, named.seconds, named.peak_mb, size_of(mbox) / 1e6);
  std::printf("export to standard output (fastest of %d): %.3f s, peak memory %.1f MB\n", kRuns,
              to_stdout.seconds, to_stdout.peak_mb);
  std::printf("ratio export/iconv: %.2f (-o OUT), %.2f (standard output)\n",
              named.seconds / iconv.seconds, to_stdout.seconds / iconv.seconds);

  // Memory does not grow with the log: a tenth of it.
  std::remove(mbox.c_str());
  const Run small = run({pamu, "--export-mbox", "-o", mbox, tenth}, "");
  std::printf(
      "export of a tenth of the log (%.1f MB): peak memory %.1f MB (%.1f MB for all of it)\n",
      size_of(tenth) / 1e6, small.peak_mb, named.peak_mb);

  // A maildir: one file a message, moved into new/ in batches once on the disk.
  const std::string small_log = dir + "/small.log", maildir = dir + "/Mail";
  const long small_messages = build_log(small_log, 20 * 1000 * 1000);
  const Run md = run({pamu, "--export-maildir", small_log, maildir}, "");
  const Run again = run({pamu, "--export-maildir", small_log, maildir}, "");
  std::printf(
      "maildir of a %.1f MB log: %ld messages in %.3f s (%.0f a second), peak memory %.1f MB;"
      " again, none written: %.3f s\n",
      size_of(small_log) / 1e6, small_messages, md.seconds, small_messages / md.seconds, md.peak_mb,
      again.seconds);

  for (const std::string& p : {iconv_out, mbox, piped, log, tenth, small_log})
    std::remove(p.c_str());
  std::error_code ec;
  std::filesystem::remove_all(maildir, ec);
  if (made)
    ::rmdir(dir.c_str());
  return 0;
}
