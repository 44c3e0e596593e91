// Search speed on a large message file: builds a message file of board messages and mails with
// Japanese bodies and its pointer file, then times, in the same run and on the same bytes, a
// plain read of the file, `grep -c` (LC_ALL=C, fixed string) and the search: a text that is not
// there (Japanese, and ASCII without regard to case) and one that stands every few MB. Then
// times the counting pass (the messages that hold a text, which "/" and "&" make once for each
// text) against the search for the text that is not there, the lookup of the message of an
// offset through the pointer file, and the search as the viewer's "/" runs it (a look for ESC at
// each step, the progress shown after 0.2 s). The searches read the log's escape sequences, as
// the viewer does with LOG_COLOUR: against the search of the bytes as they are on the same log,
// and on a log whose every line is coloured.
//
// Usage: search_bench [DIR [MEGABYTES]]   (default: a new directory under /tmp, 500 MB)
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
#include "console/input.h"
#include "core/find.h"
#include "log/search.h"
#include "platform/input_event.h"
#include "platform/sjis_match.h"
#include "session/state.h"
#include "session/textfile.h"

extern char** environ;

using namespace pamu;

namespace {

// The seed of this bench's data (its log and its looked-up offsets).
constexpr uint64_t kSeed = 0x2545F4914F6CDD1Dull;

// Words the bodies are made of. None of them holds "検" (the texts looked for below).
const char* const kWordsJa[] = {
    "今日",     "は",         "寒い",       "です",   "ね",     "。",     "先日",     "の",
    "件",       "、",         "ありがとう", "ござい", "ました", "来週",   "集まり",   "に",
    "参加",     "でき",       "そう",       "モデム", "を",     "新しく", "したら",   "速く",
    "なり",     "オフライン", "で",         "読める", "便利",   "また",   "書き込み", "ます",
    "よろしく", "お願い",     "し",         "ｶﾀｶﾅ",   "ボード", "掲示板", "メール",   "返事",
};
const char* const kWordsEn[] = {"the", "meeting", "is",  "on",      "Wednesday", "see",
                                "you", "at",      "the", "station", "modem",     "2400",
                                "bps", "Re:",     "and", "quoted",  "text",      "reply"};
const char* const kIds[] = {"SORA0001", "NEKO0123", "TARO0456", "MIKA0789", "KTBB0002"};

struct Built {
  int64_t size = 0;
  long messages = 0;
  long marks = 0;  // lines holding the marker text
  int digits = 7;
};

// Writes the message file and its pointer file, one record per message. `coloured`: every body
// line in a colour of the host's, and the marker text with a sequence inside it.
Built build(const std::string& wpath,
            const std::string& ppath,
            int64_t target,
            const std::string& mark,
            bool coloured = false) {
  std::vector<std::string> ja, en;
  for (const char* w : kWordsJa)
    ja.push_back(cp932(w));
  for (const char* w : kWordsEn)
    en.push_back(w);
  const std::string head2 = cp932("題名: news                      ");
  const std::string title = cp932("Title:お返事");
  const std::string mark_line =
      cp932("ここに") +
      (coloured ? mark.substr(0, 4) + "\x1b[1;31m" + mark.substr(4) + "\x1b[m" : mark) +
      cp932("があります。");

  FILE* f = std::fopen(wpath.c_str(), "wb");
  if (!f) {
    std::perror(wpath.c_str());
    std::exit(2);
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  Built b;
  // Records wide enough for the file's last offset (it ends within a message of the target).
  for (int64_t v = (target + 100000) / 10'000'000; v > 0; v /= 10)
    b.digits++;
  std::string records, line;
  Rng rng(kSeed);
  int64_t next_mark = 3'000'000;
  auto put = [&](const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    b.size += static_cast<int64_t>(s.size()) + 2;
  };
  auto sentence = [&](size_t len) {
    line.clear();
    const bool english = rng.below(5) == 0;
    if (!english && rng.below(8) == 0)
      line = "> ";
    while (line.size() < len) {
      line += english ? en[rng.below(en.size())] : ja[rng.below(ja.size())];
      if (english)
        line += ' ';
    }
    return line;
  };
  char buf[128];
  while (b.size < target) {
    const bool is_mail = rng.below(6) == 0;
    std::snprintf(buf, sizeof buf, "%c%0*lld", is_mail ? 'M' : 'W', b.digits,
                  static_cast<long long>(b.size));
    records += buf;
    b.messages++;
    const char* id = kIds[rng.below(5)];
    if (is_mail) {
      std::snprintf(buf, sizeof buf, "Private Message   From : %-8s  94/12/20 01:02", id);
      put(buf);
      put("          To : KTBB0002");
      put(title);
    } else {
      std::snprintf(buf, sizeof buf, "Message  #%4ld 94/12/20 %s %s", b.messages % 10000, id,
                    "sora");
      put(buf);
      std::snprintf(buf, sizeof buf, "%02d:board", 1 + static_cast<int>(rng.below(12)));
      put(head2 + buf);
    }
    const size_t lines = 1 + rng.below(8);
    for (size_t k = 0; k < lines; k++) {
      const std::string& text =
          sentence(rng.below(50) == 0 ? 100 + rng.below(100) : 20 + rng.below(50));
      if (coloured)
        put("\x1b[3" + std::to_string(1 + rng.below(7)) + "m" + text + "\x1b[m");
      else
        put(text);
    }
    if (b.size >= next_mark) {
      put(mark_line);
      b.marks++;
      next_mark += 3'000'000;
    }
  }
  std::fclose(f);
  f = std::fopen(ppath.c_str(), "wb");
  if (!f || std::fwrite(records.data(), 1, records.size(), f) != records.size()) {
    std::perror(ppath.c_str());
    std::exit(2);
  }
  std::fclose(f);
  return b;
}

// Reads the whole file once, a MB at a time: the floor of any search.
double plain_read(const std::string& path) {
  auto t0 = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
  return seconds_since(t0);
}

// `grep -c` of a fixed text, in the C locale; returns its time and sets its count.
double grep_count(const std::string& path, const std::string& text, bool fold, long& count) {
  std::vector<std::string> args = {"grep", "-c", "-F"};
  if (fold)
    args.push_back("-i");
  args.insert(args.end(), {"-e", text, path});
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = {"LC_ALL=C"};
  for (char** e = environ; *e; e++) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0)
      env_s.push_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env_s)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "grep", &fa, nullptr, argv.data(), envp.data()) != 0) {
    std::perror("grep");
    std::exit(2);
  }
  ::close(fds[1]);
  std::string out;
  char b[64];
  ssize_t n;
  while ((n = ::read(fds[0], b, sizeof b)) > 0)
    out.append(b, n);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double t = seconds_since(t0);
  ::close(fds[0]);
  posix_spawn_file_actions_destroy(&fa);
  count = std::atol(out.c_str());
  return t;
}

// Every shown match of the file, forward from the start: the time and the count.
double search_all(MessageSearch& s, const SjisPattern& pat, long& count) {
  auto t0 = Clock::now();
  count = 0;
  SearchHit hit;
  int64_t at = 0;
  while (s.find(pat, at, SearchDirection::Forward, hit) == SearchEnd::Found) {
    count++;
    at = hit.offset + 1;
  }
  return seconds_since(t0);
}

struct Best {
  double t = 1e9;
  void take(double v) { t = std::min(t, v); }
};

// No key ever comes; counts the looks for one.
struct NoKeys : InputSource {
  long polls = 0;
  bool next(InputEvent&, int) override {
    polls++;
    return false;
  }
  bool has_mouse() override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  bool made = false;
  const std::string dir = bench_dir(argc, argv, "pamu_search_bench", made);
  const int64_t megabytes = argc > 2 ? std::atoll(argv[2]) : 500;
  const std::string w_path = dir + "/pamu_w.tmp", p_path = dir + "/pamu_p.tmp";
  const std::string mark = cp932("ぱむ検索目印");
  const std::string absent_ja = cp932("検索エンジン");
  const std::string absent_en = "Zebra Crossing";

  auto t0 = Clock::now();
  const Built b = build(w_path, p_path, megabytes * 1000 * 1000, mark);
  std::printf(
      "message file: %s, %.1f MB, %ld messages, %ld marked lines, %d-digit records "
      "(built in %.2f s)\n",
      w_path.c_str(), b.size / 1e6, b.messages, b.marks, b.digits, seconds_since(t0));

  auto w = TextFile::open(w_path, "r");
  auto p = TextFile::open(p_path, "r");
  if (!w || !p) {
    std::perror("open");
    return 2;
  }
  // As the viewer searches with LOG_COLOUR (its default): the text as shown.
  MessageSearch search(*w, *p, {.sequences = true}, 1 + b.digits);
  static const char* const kWidthNames[] = {"bytes", "SSE2", "AVX2"};
  std::printf("scan: %s\n",
              kWidthNames[static_cast<int>(limit_sjis_scan_width(SjisScanWidth::Avx2))]);

  // Each measure is the fastest of five turns, the file in the page cache (the first read
  // brings it there) and written back, so that no turn pays for the write-back of the build.
  ::sync();
  plain_read(w_path);
  constexpr int kRuns = 5;
  struct Case {
    const char* name;
    std::string text;
    bool fold;
    long want;  // matches there are, -1 when only grep can tell
  };
  const Case cases[] = {
      {"absent, Japanese", absent_ja, false, 0},
      {"absent, ASCII, either case", absent_en, true, 0},
      {"every 3 MB", mark, false, b.marks},
  };
  Best read_t, absent_t, absent_grep_t;
  bool ok = true;
  for (const Case& c : cases) {
    Best grep_t, search_t;
    long grep_n = 0, search_n = 0;
    const SjisPattern pat(c.text);
    for (int k = 0; k < kRuns; k++) {
      read_t.take(plain_read(w_path));
      grep_t.take(grep_count(w_path, c.text, c.fold, grep_n));
      search_t.take(search_all(search, pat, search_n));
    }
    if (&c == &cases[0]) {
      absent_t = search_t;
      absent_grep_t = grep_t;
    }
    const bool same = grep_n == search_n && search_n == c.want;
    ok = ok && same;
    std::printf("%-28s search %.3f s (%ld found), grep -c %.3f s (%ld lines)%s\n", c.name,
                search_t.t, search_n, grep_t.t, grep_n, same ? "" : "  MISMATCH");
    std::printf("%-28s ratio search/grep: %.2f, search/read: %.2f\n", "", search_t.t / grep_t.t,
                search_t.t / read_t.t);
  }
  std::printf("plain read (fastest of %d): %.3f s, %.2f GB/s\n", kRuns * 3, read_t.t,
              b.size / read_t.t / 1e9);

  // Backward through the whole file, for the text that is not there.
  {
    Best t;
    const SjisPattern pat(absent_ja);
    for (int k = 0; k < kRuns; k++) {
      auto t1 = Clock::now();
      SearchHit hit;
      ok = search.find(pat, b.size, SearchDirection::Backward, hit) == SearchEnd::NotFound && ok;
      t.take(seconds_since(t1));
    }
    std::printf("backward, absent: %.3f s, ratio to read: %.2f\n", t.t, t.t / read_t.t);
  }

  // The same search over the bytes as they are (LOG_COLOUR=0), the two taking turns: what
  // reading the sequences costs on a log that has none.
  {
    MessageSearch bytes(*w, *p, {}, 1 + b.digits);
    Best with, without;
    long n = 0;
    const SjisPattern pat(absent_ja);
    for (int k = 0; k < kRuns; k++) {
      with.take(search_all(search, pat, n));
      without.take(search_all(bytes, pat, n));
    }
    std::printf("absent, sequences read %.3f s, bytes as they are %.3f s; ratio %.2f\n", with.t,
                without.t, with.t / without.t);
  }

  // The counting pass of "/" and "&": the messages that hold the text, in one pass over the
  // file, against the search for the text that is not there (the floor of any pass), the two
  // taking turns in the same run. Also for a word of most messages, where each message found
  // costs a look at its lines.
  {
    const struct {
      const char* name;
      std::string text;
      long want;  // messages that hold it, -1 when not known here
    } counted[] = {
        {"absent, Japanese", absent_ja, 0},
        {"every 3 MB", mark, b.marks},
        {"in most messages", cp932("です"), -1},
    };
    const SjisPattern absent(absent_ja);
    for (const auto& c : counted) {
      Best t, floor;
      std::vector<int> holding;
      const SjisPattern pat(c.text);
      for (int k = 0; k < kRuns; k++) {
        auto t1 = Clock::now();
        SearchHit hit;
        ok = search.find(absent, 0, SearchDirection::Forward, hit) == SearchEnd::NotFound && ok;
        floor.take(seconds_since(t1));
        t1 = Clock::now();
        ok = search.messages_holding(pat, holding) == SearchEnd::Found && ok;
        t.take(seconds_since(t1));
      }
      const bool right = c.want < 0 || static_cast<long>(holding.size()) == c.want;
      ok = ok && right;
      std::printf(
          "counting pass, %-17s %.3f s (%zu messages)%s; the absent search %.3f s; ratio %.2f%s\n",
          c.name, t.t, holding.size(), right ? "" : "  MISMATCH", floor.t, t.t / floor.t,
          c.want >= 0 ? " (at most 1.10)" : "");
    }
  }

  // The message of an offset: a binary search over the pointer records.
  {
    constexpr int kLookups = 100000;
    Rng rng(kSeed);
    long sum = 0;
    auto t1 = Clock::now();
    for (int k = 0; k < kLookups; k++)
      sum += search.message_at(static_cast<int64_t>(rng.next() % b.size)).number > 0;
    const double t = seconds_since(t1);
    ok = ok && sum == kLookups && search.message_at(b.size - 1).number == b.messages;
    std::printf("message of an offset (%ld records): %.2f us a lookup\n", b.messages,
                t / kLookups * 1e6);
  }

  // The "/" of the viewer, for the Japanese text that is not there, from the log's start: the
  // same search with the look for ESC at each step and the notices on the in-memory screen.
  {
    reset_state();
    srch_hist = 0;  // the user's own search history is not touched
    console_init(25);
    clockflg = 0;
    wri = w.get();
    pnt = p.get();
    pnt_digits = b.digits;
    mcount = static_cast<int>(b.messages);
    NoKeys keys;
    input_set_source(&keys);
    Best t;
    for (int k = 0; k < kRuns; k++) {
      keys.polls = 0;
      find_reset();  // a text not counted yet
      auto t1 = Clock::now();
      find_text(absent_ja.c_str());
      t.take(seconds_since(t1));
    }
    const std::string bar(reinterpret_cast<const char*>(screen().chars(0)), 80);
    ok = ok && bar.substr(22, 10) == cp932(" 以降なし ") && rcount == 0;
    std::printf(
        "the viewer's /, absent: %.3f s, %ld looks for ESC (every %.2f ms); ratio to the "
        "search: %.2f, to grep -c: %.2f\n",
        t.t, keys.polls, t.t / std::max(keys.polls, 1L) * 1e3, t.t / absent_t.t,
        t.t / absent_grep_t.t);
    input_set_source(nullptr);
    wri = pnt = nullptr;
  }

  // A log of a host that colours every line, a fifth of the size: the search reads each line's
  // sequences, and finds the marker text with a sequence inside it.
  {
    w.reset();
    p.reset();
    const Built c =
        build(w_path, p_path, std::max<int64_t>(megabytes / 5, 1) * 1000 * 1000, mark, true);
    auto cw = TextFile::open(w_path, "r");
    auto cp = TextFile::open(p_path, "r");
    MessageSearch with(*cw, *cp, {.sequences = true}, 1 + c.digits);
    MessageSearch bytes(*cw, *cp, {}, 1 + c.digits);
    Best absent_with, absent_bytes, mark_with, read_c;
    long n = 0, found = 0;
    const SjisPattern absent(absent_ja), marked(mark);
    for (int k = 0; k < kRuns; k++) {
      read_c.take(plain_read(w_path));
      absent_with.take(search_all(with, absent, n));
      absent_bytes.take(search_all(bytes, absent, n));
      mark_with.take(search_all(with, marked, found));
    }
    const bool right = found == c.marks;
    ok = ok && right;
    std::printf(
        "coloured log, %.1f MB: absent %.3f s with the sequences read, %.3f s as bytes (ratio "
        "%.2f, to read %.2f); every 3 MB %.3f s (%ld found of %ld)%s\n",
        c.size / 1e6, absent_with.t, absent_bytes.t, absent_with.t / absent_bytes.t,
        absent_with.t / read_c.t, mark_with.t, found, c.marks, right ? "" : "  MISMATCH");
  }

  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak memory: %.1f MB (the pointer records are built in memory)\n",
              ru.ru_maxrss / 1024.0);

  w.reset();
  p.reset();
  std::remove(w_path.c_str());
  std::remove(p_path.c_str());
  if (made)
    ::rmdir(dir.c_str());
  return ok ? 0 : 1;
}
