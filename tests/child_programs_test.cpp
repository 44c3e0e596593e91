// A signal that ends the reader while a command line runs through /bin/sh -c (the print
// command): the shell would end at once and leave its programs running without the reader, on
// the terminal, with the print file deleted under them. They get the signal too and are waited
// for; a job the shell put in a group of its own is not the reader's to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "support/signalled_reader.h"
#include "support/temp_dir.h"

using namespace pamu;

namespace {

// The state letter of `pid`, or 0 once it is gone.
char state_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(f, stat))
    return 0;
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool ended(pid_t pid) {
  char s = state_of(pid);
  return s == 0 || s == 'Z' || s == 'X';  // a zombie waits for a parent that is not the reader
}

// Runs `command` as the print command runs, in a reader of its own that installs its signal
// handlers; the command gets, as $1 to $3, a working file, a file for a pid and a file for
// what it saw. Returns the reader's wait status.
int reader_running(const std::string& command,
                   const std::string& work,
                   const std::string& pidf,
                   const std::string& seen) {
  return test::reader_running(
      work,
      [&] {
        posix_process_runner()->run({"/bin/sh", "-c", command, "sh", work, pidf, seen});
      },
      std::chrono::seconds(15));
}

TEST(CommandLineSignal, ProgramsOfTheShellGetItAndAreWaitedFor) {
  test::TempDir dir;
  const std::string work = dir.path("pamu_o.tmp"), pidf = dir.path("prog.pid"),
                    seen = dir.path("seen");
  // The program is a second shell started by the first (a command line of more than one
  // command is never run in the first shell's place). $r is the reader.
  struct Case {
    const char* name;
    const char* program;
    int sig;
    bool reports;  // writes "kept" into $3 when the working file was there at the signal
  } cases[] = {
      {"a print program that ends on SIGTERM",
       "trap 'test -e \"$1\" && echo kept > \"$3\"; exit 0' TERM; echo $$ > \"$2\"; "
       "kill -TERM \"$4\"; while :; do sleep 0.05; done",
       SIGTERM, true},
      {"a hang-up", "echo $$ > \"$2\"; kill -HUP \"$4\"; while :; do sleep 0.05; done", SIGHUP,
       false},
      {"a print program that ignores SIGTERM",
       "trap '' TERM; echo $$ > \"$2\"; kill -TERM \"$4\"; while :; do sleep 0.05; done", SIGTERM,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(pidf.c_str());
    unlink(seen.c_str());
    // The single quotes of the program are written for the inner shell.
    std::string quoted;
    for (char ch : std::string(c.program))
      quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    std::string command =
        "r=$PPID; sh -c '" + quoted + "' sh \"$1\" \"$2\" \"$3\" \"$r\"; echo after";
    int status = reader_running(command, work, pidf, seen);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    pid_t prog = test::pid_in(pidf);
    ASSERT_GT(prog, 0);
    EXPECT_TRUE(ended(prog)) << "the print program still runs: " << state_of(prog);
    if (!ended(prog))
      kill(prog, SIGKILL);
    EXPECT_EQ(access(work.c_str(), F_OK), -1) << "the working file is left";
    if (c.reports) {
      std::ifstream sf(seen);
      std::string word;
      EXPECT_TRUE(sf >> word && word == "kept") << "the print file was gone under the program";
    }
  }
}

// A job in a process group of its own (what an interactive shell makes of each job, a nohup
// job among them) is left alone: its shell answers for it.
TEST(CommandLineSignal, AJobInAGroupOfItsOwnIsLeftToItsShell) {
  if (std::system("command -v setsid >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "setsid is not installed";
  test::TempDir dir;
  const std::string work = dir.path("pamu_o.tmp"), pidf = dir.path("job.pid"),
                    seen = dir.path("seen");
  int status = reader_running(
      // Signalled once the job has its group (setsid runs in the job's place).
      "setsid sleep 30 & echo $! > \"$2\"; "
      "until [ \"$(cut -d' ' -f5 /proc/$!/stat)\" = $! ]; do sleep 0.01; done; "
      "kill -TERM $PPID; wait",
      work, pidf, seen);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  pid_t job = test::pid_in(pidf);
  ASSERT_GT(job, 0);
  EXPECT_FALSE(ended(job)) << "the job of its own was ended";
  kill(job, SIGKILL);
}

}  // namespace
