// The command line: --help, --version, "--" and the one log path. Reading it touches nothing;
// what the options print goes to standard output before the terminal is taken.
#pragma once

#include <string>
#include <vector>

namespace pamu {

struct CmdLine {
  enum Action {
    Run,          // start the reader
    Help,         // print the usage summary
    Version,      // print the version
    Usage,        // an option not understood: a usage error
    Export,       // --export-mbox or --export-maildir: args holds the logs, out the output
    ExportUsage,  // an export without its files, or with an option that does not fit it
  };
  Action action = Run;
  // Run: the plain arguments in order. Exactly one names the log; none or more start the log
  // selector, as start-up decides. Export: the logs, in the order given.
  std::vector<std::string> args;
  // Usage: the argument that was not understood.
  std::string bad;
  // Export: the mbox file ("" or "-" for standard output), or the maildir.
  std::string out;
  bool maildir = false;
};

// Reads the arguments after the program name, left to right: the first option decides.
// --help (-h), --version (-V) or an unknown option decide at once; short options may be
// grouped, and then the first letter decides ("-hV" is -h). "--" ends the options, so that
// what follows, "-x" included, is a plain argument; a lone "-" is plain too. An export option
// makes the plain arguments its files; after it only they, and for --export-mbox "-o OUT", may
// follow: --help or --version there is an ExportUsage, an unknown option a Usage.
//   --export-mbox -o OUT LOG...   the logs into OUT ("-": standard output)
//   --export-mbox LOG OUT         one log into OUT, as before -o was there
//   --export-mbox LOG...          one log, or three or more, to standard output
//   --export-maildir LOG... DIR   the logs into the maildir DIR
CmdLine parse_cmdline(int argc, const char* const* argv);

// The usage summary, in CP932: synopsis, options, the keys in brief, where pamu.cfg is looked
// for. Every line fits in 80 columns.
std::string usage_text();
// "pamu 1.08" and a line end.
std::string version_text();
// The one line of a usage error about `bad` (CP932). The argument is shown as text: control
// bytes become placeholders, and a long one is cut.
std::string usage_error_text(const std::string& bad);

// Prints what a Help, Version, Usage or ExportUsage result asks for in the user's character
// set (Help and Version on standard output, the others on standard error) and returns the exit
// status: 0, or 2 for a usage error, or 1 when standard output could not be written.
int cmdline_answer(const CmdLine& cl);

}  // namespace pamu
