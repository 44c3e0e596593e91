// pamu --export-mbox and --export-maildir: the messages of logs as mails in UTF-8, without a
// terminal, for mail readers and mail indexers (log/archive.h says what each mail holds). Each
// log is cut by the indexer itself, so that the export holds exactly the messages the reader
// shows; the logs are read in the order given, and each message is made into its mail as the
// indexer finds it, in buffers that serve from one message to the next.
#pragma once

#include <string>
#include <vector>

namespace pamu {

// Exports `logs` into `out`: an mbox file (standard output when it is empty or "-"), or with
// `maildir` the maildir `out`, where a message is written once only (one whose Message-ID is
// there already, from an earlier export or earlier in this one, is left out).
//
// A named mbox is made beside it and renamed over it once complete: a failed or killed export
// leaves the old one whole. A maildir message is written into tmp/ and moved into new/ once it
// is on the disk: new/ never holds a message in part.
//
// Text that cannot be converted is written with a visible mark and counted on standard error,
// as are messages without a date of their own. Returns the exit status: 0 written, 1 a log could
// not be read or the output not written, 2 the output is one of the logs, or a file that is no
// mbox; every failure is told in one line on standard error.
int export_logs(const std::vector<std::string>& logs, const std::string& out, bool maildir);

}  // namespace pamu
