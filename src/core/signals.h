// Hang-up and termination end the program as a quit does: a program running on the terminal
// gets the signal first and is waited for, then the terminal is restored and the working files
// are deleted; the upload file is always left complete. A stop of the job hands the terminal
// back until the job continues.
#pragma once

namespace pamu {

// Installs the handlers for SIGHUP, SIGTERM, SIGINT and SIGQUIT, and for job control
// (SIGTSTP gives the terminal back and stops, SIGCONT takes it again).
void signals_install();

}  // namespace pamu
