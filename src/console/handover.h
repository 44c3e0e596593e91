// The one way the reader hands the terminal to another program (the shell, the editor, the
// print command) and takes it back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace pamu {

class Terminal;

// Runs a program (argv[0] found along PATH, no shell) with the terminal handed over: the
// screen is drawn, the terminal leaves raw mode, the mouse and the alternate screen; on
// return raw mode comes back, the whole screen is repainted, a half-read key sequence is
// dropped and keys typed meanwhile are discarded. Returns the exit status, or -1 when the
// program could not be started.
int run_program(const std::vector<std::string>& argv);
// The same for a command line run by /bin/sh -c (the print command), and the argv that runs it.
int run_shell_command(const std::string& command_line);
std::vector<std::string> shell_command_argv(const std::string& command_line);
// Quotes a string for /bin/sh so that no character of it can change the command.
std::string shell_quote(const std::string& s);

// How the reader's own screen comes back after the program.
enum class TakeBack {
  StatusBar,    // the cursor home and the status bar over the program's last screen
  View,         // the saved message view
  ClearedView,  // row 2 down cleared, then the saved message view
};

// The screen's round trip around a program, as each command takes it. While the program runs
// the cursor and the function-key line are shown; once it is back both are hidden again.
struct ScreenTrip {
  // Before the program:
  bool save = false;             // the message view saved first
  bool keys_line_first = false;  // the function-key line shown before the cursor is
  bool clear = true;             // the screen cleared for the program
  std::string_view greeting;     // then put on it from row 2 (the shell's banner)
  // Shown when the program could not be started, before anything of the reader's comes back.
  std::function<void()> not_started;
  // After the program:
  bool clear_after = false;  // the screen cleared before the cursor is hidden
  bool hide_again = false;   // the cursor hidden once more before the view comes back
  TakeBack back = TakeBack::StatusBar;
  const char* bar_name = "";  // TakeBack::StatusBar: the log's name in the bar
};

// Runs a program as run_program does, with the screen steps of `trip` around it. An empty
// argv names no program: nothing is run and it counts as not started. Returns what run_program
// returns.
int hand_over(const std::vector<std::string>& argv, const ScreenTrip& trip);

void set_process_runner(ProcessRunner* r);  // tests; nullptr for the real one
// The terminal that is handed over (set once at start-up; none in tests that have none).
void set_handover_terminal(Terminal* t);

}  // namespace pamu
