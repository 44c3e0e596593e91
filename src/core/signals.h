// Hang-up and termination end the program as a quit does: the terminal is restored and the
// working files are deleted; the upload file is always left complete.
#pragma once

#include <string>

namespace pamu {

// Installs the handlers for SIGHUP, SIGTERM, SIGINT and SIGQUIT.
void signals_install();
// The working files that this run owns (locked and emptied); empty names for none.
void signals_own_working_files(const std::string& w_tmp,
                               const std::string& point,
                               const std::string& editf);

}  // namespace pamu
