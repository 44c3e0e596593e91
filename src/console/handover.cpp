#include "console/handover.h"

#include <cerrno>

#include "console/console.h"
#include "console/input.h"
#include "platform/display.h"
#include "platform/terminal.h"

namespace pamu {

namespace {

ProcessRunner* g_runner = nullptr;
Terminal* g_term = nullptr;

ProcessRunner& runner() {
  return g_runner ? *g_runner : *posix_process_runner();
}

}  // namespace

void set_process_runner(ProcessRunner* r) {
  g_runner = r;
}

void set_handover_terminal(Terminal* t) {
  g_term = t;
}

int run_program(const std::vector<std::string>& argv) {
  console_flush();
  if (g_term)
    g_term->suspend();
  int status = runner().run(argv);
  int run_errno = errno;
  if (g_term)
    g_term->resume();
  input_discard();
  if (Display* d = console_display())
    d->invalidate();
  console_flush();
  errno = run_errno;
  return status;
}

int run_shell_command(const std::string& command_line) {
  return run_program({"/bin/sh", "-c", command_line});
}

std::string shell_quote(const std::string& s) {
  // Inside single quotes every byte stands for itself; a quote itself is closed, escaped and
  // opened again.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

}  // namespace pamu
