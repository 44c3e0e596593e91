// pamu --export-mbox LOG [OUT]: the messages of a log as an mbox file in UTF-8, without a
// terminal. The log is cut by the indexer itself (into files of a private temporary directory
// that are gone as soon as they are open), so that the export holds exactly the messages the
// reader shows; each becomes one mail of the mbox (log/mbox.h) whose body is the message as the
// reader shows it, its header lines included.
#pragma once

#include <string>

namespace pamu {

// Writes the mbox to `out` (standard output when it is empty or "-"). Text that cannot be
// converted is written with a visible mark and counted on standard error, as are messages
// without a readable date (given a fixed one). Returns the exit status: 0 written, 1 the log
// could not be read or the mbox not written, 2 `out` is the log itself; every failure is told
// in one line on standard error.
int export_mbox(const std::string& log, const std::string& out);

}  // namespace pamu
