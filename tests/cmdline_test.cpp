// The command line: which arguments are options, what --help and --version print, and the one
// line of a usage error.
#include "core/cmdline.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

CmdLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "pamu");
  return parse_cmdline(static_cast<int>(args.size()), args.data());
}

TEST(CmdLine, Arguments) {
  using A = CmdLine::Action;
  struct Case {
    std::vector<const char*> argv;
    A action;
    std::vector<std::string> args;
    std::string bad;
  };
  const Case cases[] = {
      {{}, A::Run, {}, ""},
      {{"KT0101.LOG"}, A::Run, {"KT0101.LOG"}, ""},
      {{"a.log", "b.log"}, A::Run, {"a.log", "b.log"}, ""},
      {{"--help"}, A::Help, {}, ""},
      {{"-h"}, A::Help, {}, ""},
      {{"--version"}, A::Version, {}, ""},
      {{"-V"}, A::Version, {}, ""},
      {{"a.log", "--help"}, A::Help, {}, ""},
      {{"--help", "-x"}, A::Help, {}, ""},  // the first option decides
      {{"-x", "--help"}, A::Usage, {}, "-x"},
      {{"--helpme"}, A::Usage, {}, "--helpme"},
      {{"--version=2"}, A::Usage, {}, "--version=2"},
      // Grouped short options: the first letter decides, as the first option does.
      {{"-hV"}, A::Help, {}, ""},
      {{"-Vh"}, A::Version, {}, ""},
      {{"-hx"}, A::Help, {}, ""},
      {{"-xh"}, A::Usage, {}, "-xh"},
      {{"-v"}, A::Usage, {}, "-v"},
      {{"--hV"}, A::Usage, {}, "--hV"},
      {{"--", "-x"}, A::Run, {"-x"}, ""},
      {{"--", "--help"}, A::Run, {"--help"}, ""},
      {{"--", "--"}, A::Run, {"--"}, ""},
      {{"--"}, A::Run, {}, ""},
      {{"-"}, A::Run, {"-"}, ""},
      {{"a.log", "--", "-b"}, A::Run, {"a.log", "-b"}, ""},
      {{""}, A::Run, {""}, ""},
      {{"--export-mbox", "-x", "a.log"}, A::Usage, {}, "-x"},
      {{"-o", "x", "--export-mbox", "a.log"}, A::Usage, {}, "-o"},  // -o only after it
      {{"--", "--export-mbox", "a.log"}, A::Run, {"--export-mbox", "a.log"}, ""},
      {{"--export-mbox=a.log"}, A::Usage, {}, "--export-mbox=a.log"},
      {{"--help", "--export-mbox", "a.log"}, A::Help, {}, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    for (const char* a : c.argv)
      name << '[' << a << ']';
    SCOPED_TRACE(name.str());
    CmdLine cl = parse(c.argv);
    EXPECT_EQ(cl.action, c.action);
    EXPECT_EQ(cl.args, c.args);
    EXPECT_EQ(cl.bad, c.bad);
  }
}

// The exports: the logs in order, and where they go.
TEST(CmdLine, ExportArguments) {
  using A = CmdLine::Action;
  struct Case {
    std::vector<const char*> argv;
    A action;
    std::vector<std::string> logs;
    std::string out;
    bool maildir;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      // One log, and an mbox or standard output, as before -o was there.
      {{"--export-mbox", "a.log"}, A::Export, {"a.log"}, "", false},
      {{"--export-mbox", "a.log", "out.mbox"}, A::Export, {"a.log"}, "out.mbox", false},
      {{"a.log", "--export-mbox", "-"}, A::Export, {"a.log"}, "-", false},
      {{"--export-mbox", "--", "-a.log"}, A::Export, {"-a.log"}, "", false},
      {{"--export-mbox", "--", "a.log", "--help"}, A::Export, {"a.log"}, "--help", false},
      // Many logs: into -o, or to standard output.
      {{"--export-mbox", "-o", "all.mbox", "a", "b", "c"},
       A::Export,
       {"a", "b", "c"},
       "all.mbox",
       false},
      {{"--export-mbox", "a", "b", "-oall.mbox"}, A::Export, {"a", "b"}, "all.mbox", false},
      {{"--export-mbox", "-o", "-", "a", "b"}, A::Export, {"a", "b"}, "-", false},
      {{"--export-mbox", "-o", "x.mbox", "a"}, A::Export, {"a"}, "x.mbox", false},
      {{"--export-mbox", "a", "b", "c"}, A::Export, {"a", "b", "c"}, "", false},
      {{"--export-mbox", "--", "-o", "a"}, A::Export, {"-o"}, "a", false},
      // A maildir: the last name.
      {{"--export-maildir", "a", "Mail"}, A::Export, {"a"}, "Mail", true},
      {{"--export-maildir", "a", "b", "c", "Mail"}, A::Export, {"a", "b", "c"}, "Mail", true},
      // Usage errors: no log, -o twice or without its name, -o with a maildir, two exports,
      // and an option after the export.
      {{"--export-mbox"}, A::ExportUsage, none, "", false},
      {{"--export-mbox", "-o", "x"}, A::ExportUsage, none, "", false},
      {{"--export-mbox", "a", "-o"}, A::ExportUsage, none, "", false},
      {{"--export-mbox", "-o", "x", "-o", "y", "a"}, A::ExportUsage, none, "", false},
      {{"--export-maildir", "a"}, A::ExportUsage, none, "", false},
      {{"--export-maildir"}, A::ExportUsage, none, "", false},
      {{"--export-maildir", "-o", "x", "a", "M"}, A::ExportUsage, none, "", false},
      {{"--export-mbox", "--export-maildir", "a", "M"}, A::ExportUsage, none, "", false},
      {{"--export-mbox", "a.log", "--help"}, A::ExportUsage, none, "", false},
      {{"--export-mbox", "a.log", "-V"}, A::ExportUsage, none, "", false},
      {{"a.log", "--export-mbox", "-hV"}, A::ExportUsage, none, "", false},
      {{"--export-maildir", "a", "M", "--version"}, A::ExportUsage, none, "", false},
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    for (const char* a : c.argv)
      name << '[' << a << ']';
    SCOPED_TRACE(name.str());
    CmdLine cl = parse(c.argv);
    EXPECT_EQ(cl.action, c.action);
    EXPECT_EQ(cl.args, c.logs);
    EXPECT_EQ(cl.out, c.out);
    EXPECT_EQ(cl.maildir, c.maildir);
  }
}

// The summary is read on an 80-column terminal: no line is wider (a CP932 byte is a column).
TEST(CmdLine, UsageFitsTheTerminalAndSaysWhatMatters) {
  const std::string u = usage_text();
  std::istringstream lines(u);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 80u);
    n++;
  }
  EXPECT_GT(n, 10);
  for (const char* want : {"--help", "--version", "--export-mbox", "--export-maildir", "pamu.cfg",
                           "PATH", "XDG_CONFIG_HOME", ".config/pamu", "TMP", "QUICK_END"})
    EXPECT_NE(u.find(want), std::string::npos) << want;
  EXPECT_NE(u.find(sj("使い方: pamu")), std::string::npos);
  EXPECT_EQ(version_text(), "pamu 1.08\n");
}

TEST(CmdLine, UsageErrorIsOneLineOfText) {
  const std::string plain = usage_error_text("-x");
  EXPECT_EQ(plain.find("pamu: -x "), 0u);
  EXPECT_EQ(plain.back(), '\n');

  // An argument with a line end, an escape sequence and a bell cannot add lines or reach the
  // terminal as control bytes; a long one is cut.
  const std::string nasty = usage_error_text("-a\nb\x1b]0;title\x07\r" + std::string(200, 'z'));
  EXPECT_EQ(nasty.find('\n'), nasty.size() - 1);
  for (char c : nasty.substr(0, nasty.size() - 1))
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << int(c);
  EXPECT_NE(nasty.find("-a?b?]0;title??zzz"), std::string::npos);
  EXPECT_LT(nasty.size(), 160u);
}

}  // namespace
