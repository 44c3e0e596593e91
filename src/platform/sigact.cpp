/*
 * Fills a zeroed sigaction and installs it, so sa_flags stays 0 and the handler takes just the
 * signal number.
 */
#include "platform/sigact.h"

#include <cstring>

namespace pamu {

bool set_signal(int sig, void (*handler)(int), bool block_all, struct sigaction* old) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  if (block_all)
    sigfillset(&sa.sa_mask);
  else
    sigemptyset(&sa.sa_mask);
  return ::sigaction(sig, &sa, old) == 0;
}

}  // namespace pamu
