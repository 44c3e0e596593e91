#include "core/signals.h"

#include <signal.h>
#include <unistd.h>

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
}

}  // namespace pamu
