#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fdio.h"
#include "platform/sigact.h"

extern char** environ;

namespace pamu {

namespace {

bool is_program(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The child that run() waits for, for the signal handler; 0 while there is none. Set with the
// signals blocked, and cleared only while the ended child is still a zombie, so that its number
// cannot have been given to another process when the handler uses it.
volatile sig_atomic_t g_child = 0;

// The programs a child started itself that may outlive it: read when a signal ends the reader.
constexpr int kMaxPrograms = 32;

// Appends the decimal digits of `v` to `p`. Async-signal-safe.
char* put_decimal(char* p, long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 24);
  while (n > 0)
    *p++ = digits[--n];
  return p;
}

// Appends the text `t` to `p`. Async-signal-safe.
char* put_text(char* p, const char* t) {
  while (*t)
    *p++ = *t++;
  return p;
}

// Reads at most n - 1 bytes of a file under /proc into buf, NUL-terminated; the count read.
// Async-signal-safe.
size_t read_proc(const char* path, char* buf, size_t n) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  size_t got = read_full(fd, buf, n - 1);
  ::close(fd);
  buf[got] = '\0';
  return got;
}

// State letter and process group of `pid` from /proc; false when it is gone. Async-signal-safe.
bool proc_state(pid_t pid, char& state, long& pgrp) {
  char path[48] = "/proc/";
  char* p = put_text(put_decimal(path + 6, pid), "/stat");
  *p = '\0';
  char buf[512];
  size_t n = read_proc(path, buf, sizeof buf);
  // "pid (name) S ppid pgrp ...": the name may hold anything, so the last ")" ends it.
  size_t close = n;
  for (size_t i = 0; i < n; i++)
    if (buf[i] == ')')
      close = i;
  if (close + 4 >= n)
    return false;
  const char* q = buf + close + 2;
  state = *q;
  for (int field = 0; field < 2; field++) {  // past the state and the parent, to the group
    while (*q && *q != ' ')
      q++;
    while (*q == ' ')
      q++;
  }
  pgrp = 0;
  while (*q >= '0' && *q <= '9')
    pgrp = pgrp * 10 + (*q++ - '0');
  return true;
}

bool gone(pid_t pid) {
  char state = 0;
  long pgrp = 0;
  return !proc_state(pid, state, pgrp) || state == 'Z' || state == 'X';
}

// The programs that `child` has started and that stand in the reader's process group: those of
// a command line that /bin/sh -c runs (the print command's), which the signal given to the
// shell would not reach. The jobs of an interactive shell are not among them: each has a group
// of its own, and the shell answers for them. Async-signal-safe.
int programs_of(pid_t child, pid_t* out) {
  char path[80] = "/proc/";
  char* p = put_text(put_decimal(path + 6, child), "/task/");
  p = put_text(put_decimal(p, child), "/children");
  *p = '\0';
  char buf[512];
  read_proc(path, buf, sizeof buf);
  const long own = ::getpgrp();
  int n = 0;
  for (const char* q = buf; *q && n < kMaxPrograms;) {
    while (*q == ' ')
      q++;
    long v = 0;
    bool digits = false;
    while (*q >= '0' && *q <= '9') {
      v = v * 10 + (*q++ - '0');
      digits = true;
    }
    if (!digits)
      break;
    char state = 0;
    long pgrp = 0;
    if (proc_state(static_cast<pid_t>(v), state, pgrp) && pgrp == own)
      out[n++] = static_cast<pid_t>(v);
  }
  return n;
}

// Waits up to `ms` for `pid` to end and reaps it, and for the `n` programs in `others` to end.
// Async-signal-safe.
bool reaped_within(pid_t pid, int ms, const pid_t* others = nullptr, int n = 0) {
  constexpr int kStepMs = 20;
  bool reaped = false;
  for (int t = 0;; t += kStepMs) {
    if (!reaped) {
      pid_t w = ::waitpid(pid, nullptr, WNOHANG);
      reaped = w == pid || (w < 0 && errno == ECHILD);
    }
    bool all = reaped;
    for (int k = 0; all && k < n; k++)
      all = gone(others[k]);
    if (all)
      return true;
    if (t >= ms)
      return false;
    struct timespec step = {0, kStepMs * 1000000L};
    ::nanosleep(&step, nullptr);
  }
}

// In the child before exec: a signal caught by the reader would run the reader's handler in
// the child (restoring the terminal, deleting the working files).
void default_caught_signals() {
  for (int s = 1; s < NSIG; s++) {
    struct sigaction cur;
    if (s == SIGKILL || s == SIGSTOP || ::sigaction(s, nullptr, &cur) != 0)
      continue;
    bool caught =
        (cur.sa_flags & SA_SIGINFO) || (cur.sa_handler != SIG_DFL && cur.sa_handler != SIG_IGN);
    if (caught)
      set_signal(s, SIG_DFL);
  }
}

class PosixProcessRunner : public ProcessRunner {
 public:
  int run(const std::vector<std::string>& argv) override {
    if (argv.empty() || argv[0].empty()) {
      errno = ENOENT;
      return -1;
    }
    std::string path = find_program(argv[0]);
    if (path.empty()) {
      errno = ENOENT;
      return -1;
    }
    // Everything the child needs is prepared before the fork.
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
      return -1;

    // Ignored from before the fork until after the wait, so that no Ctrl-C slips in between.
    struct sigaction old_int, old_quit;
    set_signal(SIGINT, SIG_IGN, false, &old_int);
    set_signal(SIGQUIT, SIG_IGN, false, &old_quit);

    // Every signal waits until the child is known to the handler.
    sigset_t all, old_mask;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old_mask);
    pid_t pid = ::fork();
    if (pid == 0) {
      default_caught_signals();
      set_signal(SIGINT, SIG_DFL);
      set_signal(SIGQUIT, SIG_DFL);
      // The reader ignores SIGXFSZ for itself; an ignored signal would stay ignored in the child.
      set_signal(SIGXFSZ, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(path.c_str(), args.data(), environ);
      int e = errno;
      ssize_t w = ::write(pipefd[1], &e, sizeof e);
      (void)w;
      _exit(127);
    }
    int fork_errno = errno;
    if (pid > 0)
      g_child = pid;
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    int result = -1;
    int saved_errno = 0;
    if (pid < 0) {
      saved_errno = fork_errno;
      ::close(pipefd[0]);
      ::close(pipefd[1]);
    } else {
      ::close(pipefd[1]);
      int child_errno = 0;
      bool failed = read_full(pipefd[0], reinterpret_cast<char*>(&child_errno),
                              sizeof child_errno) == sizeof child_errno;
      ::close(pipefd[0]);
      // Waited for without reaping it first: until g_child is cleared, its number stays its own.
      siginfo_t info;
      int r;
      do {
        r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
      } while (r < 0 && errno == EINTR);
      g_child = 0;
      int status = 0;
      pid_t w;
      do {
        w = ::waitpid(pid, &status, 0);
      } while (w < 0 && errno == EINTR);
      if (failed) {
        saved_errno = child_errno;
      } else if (w == pid && WIFEXITED(status)) {
        result = WEXITSTATUS(status);
      } else if (w == pid && WIFSIGNALED(status)) {
        result = 128 + WTERMSIG(status);
      } else {
        saved_errno = errno;
      }
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    if (result < 0)
      errno = saved_errno;
    return result;
  }
};

}  // namespace

std::string find_program(const std::string& name) {
  if (name.empty())
    return "";
  if (name.find('/') != std::string::npos)
    return is_program(name) ? name : "";
  std::string path;
  if (const char* p = std::getenv("PATH")) {
    path = p;
  } else {
    size_t n = ::confstr(_CS_PATH, nullptr, 0);
    if (n > 0) {
      path.resize(n);
      ::confstr(_CS_PATH, path.data(), n);
      path.resize(n - 1);
    }
  }
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find(':', i);
    if (j == std::string::npos)
      j = path.size();
    std::string dir = path.substr(i, j - i);
    i = j + 1;
    // An empty entry, "." or any relative one would search the current directory.
    if (dir.empty() || dir[0] != '/')
      continue;
    std::string cand = dir + (dir.back() == '/' ? "" : "/") + name;
    if (is_program(cand))
      return cand;
  }
  return "";
}

bool child_end_async_safe(int sig) {
  const pid_t pid = g_child;
  if (pid <= 0)
    return false;
  int saved_errno = errno;
  // Read before the child ends: its programs then belong to another parent.
  pid_t programs[kMaxPrograms];
  const int n = programs_of(pid, programs);
  // The signal itself first: an editor saves what it can and ends. Then a hang-up, then the end.
  struct Step {
    int sig;
    int wait_ms;
  } const steps[] = {{sig, 2000}, {SIGHUP, 1000}, {SIGKILL, 1000}};
  for (const Step& st : steps) {
    if (&st != steps && st.sig == sig)
      continue;
    for (int k = -1; k < n; k++) {
      pid_t to = k < 0 ? pid : programs[k];
      if (k >= 0 && gone(to))
        continue;
      ::kill(to, st.sig);
      ::kill(to, SIGCONT);  // a stopped child would not see it
    }
    if (reaped_within(pid, st.wait_ms, programs, n))
      break;
  }
  g_child = 0;
  errno = saved_errno;
  return true;
}

ProcessRunner* posix_process_runner() {
  static PosixProcessRunner r;
  return &r;
}

}  // namespace pamu
