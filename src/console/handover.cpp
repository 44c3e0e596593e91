/*
 * Lends the terminal to another program and rebuilds the reader's screen afterwards. hand_over
 * makes the screen steps and calls run_program, which handles the terminal itself, its input and
 * the repaint. Both carry the run's errno past their later steps, so that a caller who gets -1 can
 * still read the cause.
 */
#include "console/handover.h"

#include <cerrno>

#include "console/console.h"
#include "console/elements.h"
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
  // Output so far has only changed the screen model; it must be shown before the terminal is given
  // up.
  console_flush();
  if (g_term)
    g_term->suspend();
  int status = runner().run(argv);
  int run_errno = errno;
  if (g_term)
    g_term->resume();
  input_discard();
  // The program drew on the terminal behind the model's back, so a flush of changes alone would
  // leave its output standing.
  if (Display* d = console_display())
    d->invalidate();
  console_flush();
  errno = run_errno;
  return status;
}

std::vector<std::string> shell_command_argv(const std::string& command_line) {
  return {"/bin/sh", "-c", command_line};
}

int run_shell_command(const std::string& command_line) {
  return run_program(shell_command_argv(command_line));
}

int hand_over(const std::vector<std::string>& argv, const ScreenTrip& trip) {
  if (trip.save)
    t_vram(1);
  if (trip.keys_line_first) {
    std_out("\x1b[>1l");
    std_out("\x1b[>5l");
  } else {
    std_out("\x1b[>5l");
    std_out("\x1b[>1l");
  }
  if (trip.clear)
    std_out("\x1b[2J");
  if (!trip.greeting.empty()) {
    locate(2, 0);
    std_out(trip.greeting);
  }
  // An empty argv takes the same path as a failed start, so not_started is called for it too.
  int status = argv.empty() ? -1 : run_program(argv);
  int run_errno = errno;
  if (status == -1 && trip.not_started)
    trip.not_started();
  if (trip.clear_after)
    std_out("\x1b[2J");
  std_out("\x1b[>5h");
  std_out("\x1b[>1h");
  if (trip.hide_again)
    std_out("\x1b[>5h");
  switch (trip.back) {
    case TakeBack::StatusBar:
      locate(0, 0);
      menu(trip.bar_name);
      break;
    case TakeBack::ClearedView:
      locate(2, 0);
      std_out("\x1b[0J");
      restore_screen();
      break;
    case TakeBack::View:
      restore_screen();
      break;
  }
  errno = run_errno;
  return status;
}

std::string shell_quote(const std::string& s) {
  // Inside single quotes every byte stands for itself; a quote itself is closed, escaped and
  // opened again.
  std::string out = "'";
  // "it's" becomes 'it'\''s', and an empty string becomes '', which the shell still counts as an
  // argument.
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
