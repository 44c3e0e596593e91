// The one way the reader hands the terminal to another program (the shell, the editor, the
// print command) and takes it back.
#pragma once

#include <string>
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
// The same for a command line run by /bin/sh -c (the print command).
int run_shell_command(const std::string& command_line);
// Quotes a string for /bin/sh so that no character of it can change the command.
std::string shell_quote(const std::string& s);

void set_process_runner(ProcessRunner* r);  // tests; nullptr for the real one
// The terminal that is handed over (set once at start-up; none in tests that have none).
void set_handover_terminal(Terminal* t);

}  // namespace pamu
