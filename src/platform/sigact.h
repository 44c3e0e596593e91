// Setting a signal's action in one call. Only sigaction() is used, so it may be called in a
// signal handler and in a child between fork and exec.
#pragma once

#include <signal.h>

namespace pamu {

// Sets `handler` (a function, SIG_DFL or SIG_IGN) for `sig`, without SA_RESTART: a caught
// signal ends a wait in progress. With `block_all`, every other signal waits while the handler
// runs. The action it replaces goes into `old` when one is given. False when sigaction failed.
bool set_signal(int sig,
                void (*handler)(int),
                bool block_all = false,
                struct sigaction* old = nullptr);

}  // namespace pamu
