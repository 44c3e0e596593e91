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
    Export,       // --export-mbox: args holds the log and, when given, the output file
    ExportUsage,  // --export-mbox without a log, or with more than two files
  };
  Action action = Run;
  // Run: the plain arguments in order. Exactly one names the log; none or more start the log
  // selector, as start-up decides.
  std::vector<std::string> args;
  // Usage: the argument that was not understood.
  std::string bad;
};

// Reads the arguments after the program name, left to right: the first option decides.
// --help (-h), --version (-V) or an unknown option decide at once; short options may be
// grouped, and then the first letter decides ("-hV" is -h). "--" ends the options, so that
// what follows, "-x" included, is a plain argument; a lone "-" is plain too. --export-mbox
// makes the plain arguments the log and the output file of an export; after it only they may
// follow: --help or --version there is an ExportUsage, an unknown option a Usage.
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
