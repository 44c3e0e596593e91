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

extern char** environ;

namespace pamu {

namespace {

bool is_program(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Reads exactly n bytes unless the writer closes first; the count read.
size_t read_full(int fd, void* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, static_cast<char*>(buf) + got, n - got);
    if (r > 0)
      got += static_cast<size_t>(r);
    else if (r < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  return got;
}

// The child that run() waits for, for the signal handler; 0 while there is none. Set with the
// signals blocked, and cleared only while the ended child is still a zombie, so that its number
// cannot have been given to another process when the handler uses it.
volatile sig_atomic_t g_child = 0;

// Waits up to `ms` for `pid` to end and reaps it. Async-signal-safe.
bool reaped_within(pid_t pid, int ms) {
  constexpr int kStepMs = 20;
  for (int t = 0;; t += kStepMs) {
    pid_t w = ::waitpid(pid, nullptr, WNOHANG);
    if (w == pid || (w < 0 && errno == ECHILD))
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
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; s++) {
    struct sigaction cur;
    if (s == SIGKILL || s == SIGSTOP || ::sigaction(s, nullptr, &cur) != 0)
      continue;
    bool caught =
        (cur.sa_flags & SA_SIGINFO) || (cur.sa_handler != SIG_DFL && cur.sa_handler != SIG_IGN);
    if (caught)
      ::sigaction(s, &dfl, nullptr);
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
    struct sigaction ign, old_int, old_quit;
    std::memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &old_int);
    ::sigaction(SIGQUIT, &ign, &old_quit);

    // Every signal waits until the child is known to the handler.
    sigset_t all, old_mask;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old_mask);
    pid_t pid = ::fork();
    if (pid == 0) {
      default_caught_signals();
      struct sigaction dfl;
      std::memset(&dfl, 0, sizeof dfl);
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(SIGINT, &dfl, nullptr);
      ::sigaction(SIGQUIT, &dfl, nullptr);
      // The reader ignores SIGXFSZ for itself; an ignored signal would stay ignored in the child.
      ::sigaction(SIGXFSZ, &dfl, nullptr);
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
      bool failed = read_full(pipefd[0], &child_errno, sizeof child_errno) == sizeof child_errno;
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
  // The signal itself first: an editor saves what it can and ends. Then a hang-up, then the end.
  struct Step {
    int sig;
    int wait_ms;
  } const steps[] = {{sig, 2000}, {SIGHUP, 1000}, {SIGKILL, 1000}};
  for (const Step& st : steps) {
    if (&st != steps && st.sig == sig)
      continue;
    ::kill(pid, st.sig);
    ::kill(pid, SIGCONT);  // a stopped child would not see it
    if (reaped_within(pid, st.wait_ms))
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
