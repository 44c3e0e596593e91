// Handing the terminal to another program: the modes around the child, the repaint and the keys
// typed meanwhile; the real runner's program search, exit statuses and signals; shell quoting.
#include "console/handover.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/signals.h"
#include "platform/process.h"
#include "platform/renderer.h"
#include "platform/term_input.h"
#include "session/state.h"
#include "session/workfiles.h"
#include "support/fake_runner.h"
#include "support/fake_terminal.h"
#include "support/file_bytes.h"
#include "support/signalled_reader.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;

namespace {

struct HandoverTest : ::testing::Test {
  test::ScriptedInput scripted;
  test::FakeTerminal term;
  TermInput input{term, &term.clock};
  Renderer renderer{term};
  test::FakeRunner runner;

  void SetUp() override {
    test::fresh_session(scripted);
    input_set_source(&input);
    console_set_display(&renderer);
    set_handover_terminal(&term);
    set_process_runner(&runner);
  }
  void TearDown() override {
    set_process_runner(nullptr);
    set_handover_terminal(nullptr);
    console_set_display(nullptr);
    input_set_source(nullptr);
  }
};

TEST_F(HandoverTest, ChildRunsBetweenSuspendAndResumeOnADrawnScreen) {
  locate(5, 10);
  std_out("before the child");
  std::vector<std::string> calls_in_child;
  std::string shown_in_child;
  runner.child = [&](const std::vector<std::string>&) {
    calls_in_child = term.calls;
    shown_in_child = term.row_text(4);
  };
  runner.status = 7;
  EXPECT_EQ(run_program({"vi", "file name"}), 7);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0], (std::vector<std::string>{"vi", "file name"}));
  EXPECT_EQ(calls_in_child, std::vector<std::string>{"suspend"});
  EXPECT_NE(shown_in_child.find("before the child"), std::string::npos);
  EXPECT_EQ(term.calls, (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(HandoverTest, WholeScreenIsRepaintedAfterTheChild) {
  locate(3, 0);
  std_out("kept text");
  console_flush();
  // The child's output covers the terminal; only a full repaint brings the screen back.
  runner.child = [&](const std::vector<std::string>&) { term.write("\x1b[2Jchild output"); };
  run_program({"sh"});
  const std::string& last = term.writes.back();
  EXPECT_NE(last.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(last.find("kept text"), std::string::npos);
  EXPECT_EQ(term.row_text(2).rfind("kept text", 0), 0u);
  EXPECT_EQ(term.row_text(0).find("child"), std::string::npos);
}

TEST_F(HandoverTest, KeysTypedMeanwhileAndAHalfReadSequenceAreDropped) {
  term.add("\x1b[");  // the start of an arrow key, read before the child starts
  EXPECT_EQ(key_input(0, 0), -1);
  runner.child = [&](const std::vector<std::string>&) { term.add("qq\x1b[B"); };
  run_program({"sh"});
  term.add("A");  // would end the half-read sequence as the up arrow
  EXPECT_EQ(key_input(0, 0), 'A');
  EXPECT_EQ(key_input(0, 0), -1);
}

// The first movement after the child moves the pointer, as after a stop and a continue: the
// cell where the mouse was last seen stays the reference.
TEST_F(HandoverTest, TheFirstMouseMovementAfterTheChildCounts) {
  term.add("\x1b[<35;40;12M");
  key_input(0, 0);
  mouse_set(320, 200);
  run_program({"sh"});
  term.add("\x1b[<35;40;13M");
  key_input(0, 0);
  EXPECT_EQ(mouselocate(1), 216);  // one row down
}

TEST_F(HandoverTest, NotStartedIsMinusOneWithTheReasonKept) {
  runner.status = -1;
  runner.child = [](const std::vector<std::string>&) { errno = ENOENT; };
  EXPECT_EQ(run_program({"no-such-editor"}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(term.calls, (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(HandoverTest, ShellCommandGoesThroughBinSh) {
  run_shell_command("lpr 'x'");
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0], (std::vector<std::string>{"/bin/sh", "-c", "lpr 'x'"}));
}

// The screen's round trip around a program, as each command takes it: what the screen shows
// while the program runs, and what the reader's screen is once it is back. The view is on rows
// 1 to 30; the command's own screen (a question) over it when the program starts.
TEST_F(HandoverTest, ScreenRoundTrip) {
  struct Case {
    const char* name;
    std::function<void(ScreenTrip&)> set;
    bool saved_by_caller;       // the caller saved the view before it drew its own screen
    std::string row2_in_child;  // "" blank
    bool row28_in_child;        // the command's screen still stands below row 25
    std::string row1_after, row2_after;
    bool row28_after;
  };
  const std::string question = "question";
  const Case cases[] = {
      {"the editor of a composition: the status bar over its last screen",
       [](ScreenTrip& t) {
         t.back = TakeBack::StatusBar;
         t.bar_name = "KT0101.LOG";
       },
       true, "", false, "", "", false},
      {"the shell: its banner, then the view",
       [](ScreenTrip& t) {
         t.save = true;
         t.greeting = "shell...\n\nType it\n";
         t.back = TakeBack::ClearedView;
       },
       false, "shell...", false, "status bar", "view row 2", false},
      {"the upload file's editor: cleared again, then the view",
       [](ScreenTrip& t) {
         t.keys_line_first = true;
         t.clear_after = true;
         t.back = TakeBack::View;
       },
       true, "", false, "status bar", "view row 2", false},
      {"printing: on the command's screen, then the view with the rows below cleared",
       [](ScreenTrip& t) {
         t.clear = false;
         t.hide_again = true;
         t.back = TakeBack::ClearedView;
       },
       true, question, true, "status bar", "view row 2", false},
      {"the view over the command's rows below row 25 when nothing clears them",
       [](ScreenTrip& t) {
         t.clear = false;
         t.back = TakeBack::View;
       },
       true, question, true, "status bar", "view row 2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(scripted, 30);
    clockflg = 0;
    std_out("\x1b[7;37mstatus bar\x1b[m");
    for (int r = 2; r <= 29; r++) {
      locate(r, 0);
      std_out("view row " + std::to_string(r));
    }
    std_out("\x1b[>5h\x1b[>1h");
    if (c.saved_by_caller) {
      t_vram(1);
      for (int r : {2, 28}) {
        locate(r, 0);
        std_out("\x1b[0K" + question);
      }
    }
    ScreenTrip trip;
    c.set(trip);
    bool cursor = false, keys = false;
    std::string row1, row2, row28;
    runner.runs.clear();
    runner.status = 0;
    runner.child = [&](const std::vector<std::string>&) {
      cursor = screen().cursor_shown;
      keys = screen().fnkey_line;
      row1 = test::row_text(1);
      row2 = test::row_text(2);
      row28 = test::row_text(28);
    };
    EXPECT_EQ(hand_over({"prog", "file"}, trip), 0);
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_TRUE(cursor);
    EXPECT_TRUE(keys);
    EXPECT_EQ(row1, trip.clear ? "" : "status bar");
    EXPECT_EQ(row2, c.row2_in_child);
    EXPECT_EQ(row28, c.row28_in_child ? question : "");
    EXPECT_FALSE(screen().cursor_shown);
    EXPECT_FALSE(screen().fnkey_line);
    if (trip.back == TakeBack::StatusBar)
      EXPECT_EQ(test::row_text(1).find(" PAMU v1.08"), 0u) << test::row_text(1);
    else
      EXPECT_EQ(test::row_text(1), c.row1_after);
    EXPECT_EQ(test::row_text(2), c.row2_after);
    EXPECT_EQ(test::row_text(28), c.row28_after ? question : "");
  }
}

// A program that could not be started, or none at all, is told while the program's screen
// still stands; one that ran, whatever its status, is not.
TEST_F(HandoverTest, NotStartedIsShownBeforeTheScreenComesBack) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int status;  // of the fake runner
    bool told;
    size_t runs;
  } cases[] = {
      {"ran", {"prog"}, 1, false, 1},
      {"could not be started", {"prog"}, -1, true, 1},
      {"no program", {}, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(scripted);
    runner.runs.clear();
    runner.status = c.status;
    bool told = false, cursor_when_told = false;
    ScreenTrip trip;
    trip.save = true;
    trip.back = TakeBack::View;
    trip.not_started = [&] {
      told = true;
      cursor_when_told = screen().cursor_shown;
    };
    EXPECT_EQ(hand_over(c.argv, trip), c.told ? -1 : c.status);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(cursor_when_told, c.told);
    EXPECT_EQ(runner.runs.size(), c.runs);
    EXPECT_FALSE(screen().cursor_shown);
  }
}

// The real runner, with a directory of its own for programs and files.
struct PosixRunnerTest : ::testing::Test {
  test::TempDir dir;
  std::string old_path;
  bool had_path = false;
  std::string old_cwd;

  void SetUp() override {
    set_process_runner(nullptr);
    set_handover_terminal(nullptr);
    console_set_display(nullptr);
    input_set_source(nullptr);
    if (const char* p = std::getenv("PATH")) {
      had_path = true;
      old_path = p;
    }
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd = buf;
  }
  void TearDown() override {
    if (had_path)
      setenv("PATH", old_path.c_str(), 1);
    else
      unsetenv("PATH");
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  }

  // A script that exits with `status`.
  std::string script(const std::string& rel, int status, mode_t mode = 0755) {
    std::string p = dir.path(rel);
    std::ofstream(p) << "#!/bin/sh\nexit " << status << "\n";
    chmod(p.c_str(), mode);
    return p;
  }
};

TEST_F(PosixRunnerTest, ProgramSearch) {
  mkdir(dir.path("bin").c_str(), 0755);
  script("bin/tool", 3);
  script("here", 4);               // in the current directory only
  script("bin/notexec", 5, 0644);  // not executable
  mkdir(dir.path("bin/adir").c_str(), 0755);
  ASSERT_EQ(chdir(dir.path("").c_str()), 0);
  struct Case {
    const char* name;
    std::string path_var;
    std::string program;
    int status;  // -1: not started
  } cases[] = {
      {"found along PATH", "/nonexistent:" + dir.path("bin"), "tool", 3},
      {"not found", dir.path("bin"), "missing", -1},
      {"the current directory is never searched", dir.path("bin"), "here", -1},
      {"not through an empty entry", ":" + dir.path("bin") + ":", "here", -1},
      {"not through a relative entry", ".:bin", "here", -1},
      {"not through a relative entry for a PATH program either", "bin", "tool", -1},
      {"a name with a slash is used as given", "/nonexistent", "./here", 4},
      {"an absolute name", "/nonexistent", dir.path("bin/tool"), 3},
      {"a file that is not executable", dir.path("bin"), "notexec", -1},
      {"a directory is no program", dir.path("bin"), "adir", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("PATH", c.path_var.c_str(), 1);
    errno = 0;
    EXPECT_EQ(run_program({c.program}), c.status);
    if (c.status < 0) {
      EXPECT_NE(errno, 0);
    }
  }
}

TEST_F(PosixRunnerTest, ExitStatusArgumentsAndSignals) {
  std::string out = dir.path("out");
  // Arguments arrive as they are, one by one, with no shell in between.
  EXPECT_EQ(run_program({"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "$(x)", ";"}),
            0);
  EXPECT_EQ(test::file_bytes(out), "a b|$(x)|;|");
  EXPECT_EQ(run_program({"/bin/sh", "-c", "exit 42"}), 42);
  EXPECT_EQ(run_program({"/bin/sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);
  EXPECT_EQ(run_program({}), -1);
}

TEST_F(PosixRunnerTest, ExecFailureIsReportedNotTakenForTheChildsStatus) {
  // Executable, but not a program the system can start.
  std::string p = dir.path("broken");
  std::ofstream(p) << "\x7f"
                      "ELF garbage";
  chmod(p.c_str(), 0755);
  errno = 0;
  EXPECT_EQ(run_program({p}), -1);
  EXPECT_EQ(errno, ENOEXEC);
}

int g_seen_int = 0;
void on_int(int) {
  g_seen_int = 1;
}

// A Ctrl-C typed while a child runs reaches the whole process group. The reader must survive it
// with its own handler back in place afterwards, while the child dies of it.
TEST_F(PosixRunnerTest, CtrlCForTheChildDoesNotReachTheReader) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);  // a group of its own: the signal reaches no one outside this test
    struct sigaction sa = {};
    sa.sa_handler = on_int;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    int code = 0;
    if (run_program({"/bin/sh", "-c", "kill -INT 0; sleep 1; exit 0"}) != 128 + SIGINT)
      code |= 1;
    if (run_program({"/bin/sh", "-c", "kill -QUIT 0; sleep 1; exit 0"}) != 128 + SIGQUIT)
      code |= 2;
    if (g_seen_int)
      code |= 4;
    struct sigaction now = {};
    sigaction(SIGINT, nullptr, &now);
    if (now.sa_handler != on_int)
      code |= 8;
    sigaction(SIGQUIT, nullptr, &now);
    if (now.sa_handler != on_int)
      code |= 16;
    raise(SIGINT);  // and the handler works again
    if (!g_seen_int)
      code |= 32;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader's stand-in was killed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A hang-up or SIGTERM while a program runs on the terminal ends that program too: it gets the
// signal while the working files are still there; one that ignores it is hung up, and one that
// ignores that too is killed; only then does the reader delete its working files and end.
TEST_F(PosixRunnerTest, EndingSignalReachesTheChildFirst) {
  const std::string work = dir.path("pamu_e.tmp");
  const std::string pidf = dir.path("child.pid");
  const std::string seen = dir.path("seen");
  struct Case {
    const char* name;
    // Run by sh with $1 the working file, $2 the file for its pid, $3 the file for what it saw.
    const char* script;
    bool reports;  // writes "kept" into $3 when the working file was there at the signal
  } cases[] = {
      {"an editor that ends on SIGTERM",
       "trap 'test -e \"$1\" && echo kept > \"$3\"; exit 0' TERM; echo $$ > \"$2\"; "
       "kill -TERM $PPID; while :; do sleep 0.05; done",
       true},
      {"a hang-up", "echo $$ > \"$2\"; kill -HUP $PPID; exec sleep 30", false},
      {"a program that ignores SIGTERM, as an interactive shell does",
       "trap '' TERM; echo $$ > \"$2\"; kill -TERM $PPID; exec sleep 30", false},
      {"a program that ignores SIGTERM and SIGHUP",
       "trap '' TERM HUP; echo $$ > \"$2\"; kill -TERM $PPID; exec sleep 30", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(pidf.c_str());
    unlink(seen.c_str());
    int status = test::reader_running(
        work,
        [&] {
          run_program({"/bin/sh", "-c", c.script, "sh", work, pidf, seen});
        },
        std::chrono::seconds(10));
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    pid_t child = test::pid_in(pidf);
    ASSERT_GT(child, 0);
    errno = 0;
    EXPECT_EQ(kill(child, 0), -1) << "the child still runs";
    EXPECT_EQ(errno, ESRCH);  // reaped by the reader, not left behind
    if (kill(child, 0) == 0)
      kill(child, SIGKILL);
    EXPECT_EQ(access(work.c_str(), F_OK), -1) << "the working file is left";
    if (c.reports) {
      std::ifstream sf(seen);
      std::string word;
      EXPECT_TRUE(sf >> word && word == "kept") << "the working file was gone under the child";
    }
  }
}

// Past the file-size limit the reader's write fails with EFBIG instead of the signal ending it;
// the child gets SIGXFSZ back at its default.
TEST_F(PosixRunnerTest, FileSizeSignalIsIgnoredByTheReaderNotByTheChild) {
  const std::string file = dir.path("big");
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    signals_install();
    struct rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 10;
    setrlimit(RLIMIT_FSIZE, &lim);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int code = 0;
    if (write(fd, "0123456789abcdef", 16) != 10)
      code |= 1;
    if (write(fd, "x", 1) != -1 || errno != EFBIG)
      code |= 2;
    if (run_program({"/bin/sh", "-c", "kill -XFSZ $$; exit 0"}) != 128 + SIGXFSZ)
      code |= 4;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ShellQuote, NoCharacterChangesTheCommand) {
  test::TempDir dir;
  std::string out = dir.path("out");
  const std::string nasty[] = {
      "plain", "a b", "it's", "$(touch pwned)", "`id`", "\"q\"",  "back\\slash", "new\nline",
      "-n",    "",    "*",    ";;&&||",         "'",    "''\\''", "ログ.LOG",
  };
  for (const std::string& s : nasty) {
    SCOPED_TRACE(s);
    std::string cmd = "printf %s " + shell_quote(s) + " > " + shell_quote(out);
    ASSERT_EQ(run_shell_command(cmd), 0);
    EXPECT_EQ(test::file_bytes(out), s);
  }
  EXPECT_EQ(access(dir.path("pwned").c_str(), F_OK), -1);
}

}  // namespace
