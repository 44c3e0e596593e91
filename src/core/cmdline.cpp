#include "core/cmdline.h"

#include <unistd.h>

#include <string_view>

#include "console/console.h"
#include "messages.h"
#include "platform/charset.h"
#include "platform/fdio.h"
#include "session/state.h"

namespace pamu {

namespace {

// Columns of the argument shown in a usage error, so that the message stays one line.
constexpr int kBadArgCols = 40;

}  // namespace

CmdLine parse_cmdline(int argc, const char* const* argv) {
  CmdLine cl;
  bool options = true;
  bool export_mbox = false, export_maildir = false, out_given = false, bad_export = false;
  for (int k = 1; k < argc; k++) {
    const std::string_view a = argv[k] ? argv[k] : "";
    const bool exporting = export_mbox || export_maildir;
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--export-mbox" || a == "--export-maildir")) {
      // One export at a time.
      bad_export = bad_export || exporting;
      (a == "--export-mbox" ? export_mbox : export_maildir) = true;
    } else if (options && exporting && a.starts_with("-o")) {
      // The output of an mbox export: "-o OUT" or "-oOUT", once.
      bad_export = bad_export || out_given || export_maildir;
      out_given = true;
      if (a.size() > 2) {
        cl.out = std::string(a.substr(2));
      } else if (k + 1 < argc && argv[k + 1]) {
        cl.out = argv[++k];
      } else {
        bad_export = true;
      }
    } else if (options && a.size() > 1 && a[0] == '-') {
      // Short options may be grouped ("-hV"); the first letter decides, as the first option
      // does among the arguments.
      const bool grouped = a[1] != '-';
      CmdLine::Action act = CmdLine::Usage;
      if (a == "--help" || (grouped && a[1] == 'h'))
        act = CmdLine::Help;
      else if (a == "--version" || (grouped && a[1] == 'V'))
        act = CmdLine::Version;
      // An export has already been decided on: only its files may follow.
      if (act != CmdLine::Usage && exporting)
        act = CmdLine::ExportUsage;
      CmdLine r;
      r.action = act;
      if (act == CmdLine::Usage)
        r.bad = std::string(a);
      return r;
    } else {
      cl.args.emplace_back(a);
    }
  }
  if (export_mbox || export_maildir) {
    CmdLine usage;
    usage.action = CmdLine::ExportUsage;
    if (bad_export || cl.args.empty())
      return usage;
    if (export_maildir) {
      // The last name is the maildir.
      if (cl.args.size() < 2)
        return usage;
      cl.out = cl.args.back();
      cl.args.pop_back();
      cl.maildir = true;
    } else if (!out_given && cl.args.size() == 2) {
      // The form from before -o: one log and its mbox.
      cl.out = cl.args.back();
      cl.args.pop_back();
    }
    cl.action = CmdLine::Export;
  }
  return cl;
}

std::string usage_text() {
  return std::string(msg::USAGE_SYNOPSIS) + msg::USAGE_OPTIONS + msg::USAGE_KEYS +
         msg::USAGE_CONFIG;
}

std::string version_text() {
  return std::string("pamu ") + kVersion + "\n";
}

std::string usage_error_text(const std::string& bad) {
  std::string shown = name_text(bad);
  // Going byte by byte cannot break a double-width character: a Shift-JIS trail byte is 0x40 or
  // above and never 0x7F.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  shown = fit_columns(shown, kBadArgCols);
  std::string_view f = msg::USAGE_BAD_OPTION;
  size_t at = f.find("%s");
  return std::string(f.substr(0, at)) + shown + std::string(f.substr(at + 2));
}

int cmdline_answer(const CmdLine& cl) {
  switch (cl.action) {
    case CmdLine::Help:
    case CmdLine::Version: {
      std::string text = cl.action == CmdLine::Help ? usage_text() : version_text();
      if (write_all(STDOUT_FILENO, to_user(text)))
        return 0;
      write_all(STDERR_FILENO, to_user(msg::USAGE_WRITE_FAIL));
      return 1;
    }
    case CmdLine::Usage:
      write_all(STDERR_FILENO, to_user(usage_error_text(cl.bad)));
      return 2;
    case CmdLine::ExportUsage:
      write_all(STDERR_FILENO, to_user(msg::USAGE_EXPORT));
      return 2;
    case CmdLine::Run:
    case CmdLine::Export:
      break;
  }
  return 0;
}

}  // namespace pamu
