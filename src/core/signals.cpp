#include "core/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/terminal.h"

namespace pamu {

namespace {

// Kept as plain arrays: the handler may only use async-signal-safe calls.
char g_paths[3][4096];

void on_signal(int) {
  terminal_restore_async_safe();
  for (auto& p : g_paths)
    if (p[0])
      ::unlink(p);
  _exit(1);
}

// Stop like a good terminal program: the terminal goes back as at exit, then the job stops.
void on_stop(int) {
  int saved_errno = errno;
  terminal_stop_async_safe();
  struct sigaction dfl, mine;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &mine);
  sigset_t tstp, old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, &old);
  ::raise(SIGTSTP);
  // Continued (the handler of SIGCONT has taken the terminal again).
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  errno = saved_errno;
}

void on_continue(int) {
  terminal_continue_async_safe();
}

void keep(char* dst, const std::string& s) {
  if (s.size() >= sizeof g_paths[0]) {
    dst[0] = 0;
    return;
  }
  std::memcpy(dst, s.c_str(), s.size() + 1);
}

}  // namespace

void signals_own_working_files(const std::string& w_tmp,
                               const std::string& point,
                               const std::string& editf) {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  keep(g_paths[0], w_tmp);
  keep(g_paths[1], point);
  keep(g_paths[2], editf);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void signals_install() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigfillset(&sa.sa_mask);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT})
    sigaction(s, &sa, nullptr);

  // No SA_RESTART: a stop and continue also ends the wait for input, so the repaint is prompt.
  struct sigaction job;
  std::memset(&job, 0, sizeof job);
  job.sa_handler = on_stop;
  sigemptyset(&job.sa_mask);
  sigaction(SIGTSTP, &job, nullptr);
  job.sa_handler = on_continue;
  sigaction(SIGCONT, &job, nullptr);
}

}  // namespace pamu
