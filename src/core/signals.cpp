#include "core/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
#include "platform/sigact.h"
#include "platform/terminal.h"
#include "session/workfiles.h"

namespace pamu {

namespace {

// The end of the reader. A program it runs on the terminal (the editor, the shell, the print
// command) gets the signal too and is waited for a bounded time, so that it neither loses the
// edit file under it nor goes on without a parent; then the terminal and the working files.
void on_signal(int sig) {
  child_end_async_safe(sig);
  terminal_restore_async_safe();
  working_files_remove_all_async_safe();
  _exit(1);
}

// Stop like a good terminal program: the terminal goes back as at exit, then the job stops.
void on_stop(int) {
  int saved_errno = errno;
  terminal_stop_async_safe();
  struct sigaction mine;
  set_signal(SIGTSTP, SIG_DFL, false, &mine);
  sigset_t tstp, old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, &old);
  ::raise(SIGTSTP);
  // Continued: the handler of SIGCONT has taken the terminal again. When no stop came at all
  // (the system discards it for a job that no shell could continue), the reader goes on and
  // takes the terminal back itself.
  if (terminal_stopped())
    terminal_continue_async_safe();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  errno = saved_errno;
}

void on_continue(int) {
  terminal_continue_async_safe();
}

}  // namespace

void signals_install() {
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT})
    set_signal(s, on_signal, true);

  // Past the file-size limit a write fails with EFBIG, which is handled like a full disk,
  // instead of the signal ending the reader with the terminal raw.
  set_signal(SIGXFSZ, SIG_IGN);

  // No SA_RESTART: a stop and continue also ends the wait for input, so the repaint is prompt.
  set_signal(SIGTSTP, on_stop);
  set_signal(SIGCONT, on_continue);
}

}  // namespace pamu
