#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fdio.h"
#include "platform/sigact.h"
#include "platform/terminfo.h"

namespace pamu {

namespace {

// Modes that another program (the editor, the shell) may leave on and that would garble the
// drawing or change what the keys send: the character set (G0 ASCII, shifted in, so that no
// letter comes out as line drawing), insert mode, application cursor keys and the application
// keypad (the digits 8, 2, 6 and 4 of the keypad are commands). None of them moves the cursor.
#define PAMU_TERM_MODES "\x0f\x1b(B\x1b[4l\x1b[?1l\x1b>"
// Alternate screen, origin mode off (the renderer counts rows from the top of the screen; the
// reset puts the cursor home, harmless on the alternate screen, which is repainted), the modes
// above, autowrap off, cursor hidden, bracketed paste off.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?6l" PAMU_TERM_MODES "\x1b[?7l\x1b[?25l\x1b[?2004l";
// An update left open by a signal closed.
#define PAMU_UPDATE_OFF "\x1b[?2026l"
// Every mouse report a program may have asked for off (the shell must not get them), and the
// focus reports that go with them. Only a terminal that reports the mouse gets them: on the
// others neither the reader nor a program that reads the terminal's entry turned them on.
#define PAMU_MOUSE_OFF \
  "\x1b[?1006l\x1b[?1015l\x1b[?1005l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1004l"
// Any-motion mouse tracking with SGR reports.
constexpr char kMouseOn[] = "\x1b[?1003h\x1b[?1006h";
// The reverse, in reverse order: the update and the mouse reports off first; then the scroll
// region, origin mode and attribute are reset before the main screen comes back. The main screen
// gets back the cursor saved when the alternate one came (and, on some terminals, the character set
// saved with it, maybe one a child left), so the modes that do not move the cursor are reset
// once more after it. No full reset: the user's scrollback stays.
#define PAMU_RESTORE "\x1b[r\x1b[?6l\x1b[m\x1b[?25h\x1b[?7h\x1b[?1049l" PAMU_TERM_MODES
constexpr char kRestoreMouse[] = PAMU_UPDATE_OFF PAMU_MOUSE_OFF PAMU_RESTORE;
constexpr char kRestoreNoMouse[] = PAMU_UPDATE_OFF PAMU_RESTORE;
// The same at the end of a run while the terminal was handed to a child, which may have left
// its own modes, raw mode or screen on (killed before it could clean up): the child's alternate
// screen, if any, is left without moving the cursor; the modes that would move it (the scroll
// region, origin mode) stay as they are, since the child's own output or the user's lines
// stand on the main screen.
#define PAMU_RESTORE_AFTER_CHILD "\x1b[m\x1b[?25h\x1b[?7h\x1b[?1047l" PAMU_TERM_MODES
constexpr char kRestoreAfterChildMouse[] = PAMU_UPDATE_OFF PAMU_MOUSE_OFF PAMU_RESTORE_AFTER_CHILD;
constexpr char kRestoreAfterChildNoMouse[] = PAMU_UPDATE_OFF PAMU_RESTORE_AFTER_CHILD;
#undef PAMU_TERM_MODES
#undef PAMU_UPDATE_OFF
#undef PAMU_MOUSE_OFF
#undef PAMU_RESTORE
#undef PAMU_RESTORE_AFTER_CHILD

// Kept in plain globals so that a signal handler can use them.
struct termios g_saved;
struct termios g_raw;
volatile sig_atomic_t g_have_saved = 0;
volatile sig_atomic_t g_entered = 0;    // enter() done, leave() not yet
volatile sig_atomic_t g_suspended = 0;  // handed to another program
volatile sig_atomic_t g_stopped = 0;    // given back for a stop of the job
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_lost = 0;   // the screen is to be drawn anew
volatile sig_atomic_t g_mouse = 0;  // the terminal reports the mouse: it was turned on
struct sigaction g_old_winch;

void on_winch(int) {
  g_resized = 1;
}

// Everything to the terminal, waiting for room when its output does not wait. A failure other
// than that means the terminal is gone: nothing sensible is left to do.
void write_out(const char* p, size_t n) {
  for (;;) {
    size_t done = write_full(STDOUT_FILENO, p, n);
    p += done;
    n -= done;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
      return;
    struct pollfd pfd = {STDOUT_FILENO, POLLOUT, 0};
    ::poll(&pfd, 1, 1000);
  }
}

void write_str(const char* s) {
  write_out(s, std::strlen(s));
}

void go_raw() {
  if (g_have_saved)
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw);
  write_str(kEnter);
  if (g_mouse)
    write_str(kMouseOn);
}

// Keeps the job-control handlers out while the modes change hands.
class JobSignalsHeld {
 public:
  JobSignalsHeld() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTSTP);
    sigaddset(&s, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &s, &old_);
  }
  ~JobSignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// The terminal's own modes again. What it sent and the reader did not read (a mouse report of
// the click that ended the program, keys typed ahead) is thrown away with the change: it was
// meant for the reader, not for the shell or the program that gets the terminal.
void go_normal() {
  write_str(g_mouse ? kRestoreMouse : kRestoreNoMouse);
  if (g_have_saved)
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}

class PosixTerminal : public Terminal {
 public:
  void enter() override {
    JobSignalsHeld held;
    if (g_entered)
      return;
    if (::tcgetattr(STDIN_FILENO, &g_saved) == 0) {
      g_raw = g_saved;
      // Raw input and no output processing: "\n" is not turned into CR LF, the renderer
      // places everything itself.
      cfmakeraw(&g_raw);
      g_raw.c_cc[VMIN] = 1;
      g_raw.c_cc[VTIME] = 0;
      g_have_saved = 1;
    }
    g_mouse = terminal_reports_mouse(std::getenv("TERM")) ? 1 : 0;
    set_signal(SIGWINCH, on_winch, false, &g_old_winch);  // a resize ends the wait for input
    g_suspended = 0;
    g_stopped = 0;
    go_raw();
    g_entered = 1;
  }

  void leave() override {
    JobSignalsHeld held;
    if (!g_entered)
      return;
    g_entered = 0;
    if (!g_suspended && !g_stopped)
      go_normal();
    g_suspended = 0;
    g_stopped = 0;
    ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  }

  void write(std::string_view bytes) override { write_out(bytes.data(), bytes.size()); }

  int read(uint8_t* buf, int n, int timeout_ms) override {
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&pfd, 1, timeout_ms);
    if (r < 0)
      return -1;  // a signal, a resize for example
    if (r == 0)
      return 0;
    ssize_t got = ::read(STDIN_FILENO, buf, static_cast<size_t>(n));
    if (got > 0)
      return static_cast<int>(got);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return 0;
    return -1;  // interrupted, or the end of input
  }

  void size(int& rows, int& cols) override {
    struct winsize ws;
    if ((::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ||
         ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) &&
        ws.ws_row > 0 && ws.ws_col > 0) {
      rows = ws.ws_row;
      cols = ws.ws_col;
    } else {
      rows = 25;
      cols = 80;
    }
  }

  bool resized() override {
    if (!g_resized)
      return false;
    g_resized = 0;
    return true;
  }

  bool screen_lost() override {
    if (!g_lost)
      return false;
    g_lost = 0;
    return true;
  }

  void suspend() override {
    JobSignalsHeld held;
    if (!g_entered || g_suspended)
      return;
    g_suspended = 1;
    go_normal();
  }

  void resume() override {
    JobSignalsHeld held;
    if (!g_entered || !g_suspended)
      return;
    go_raw();
    // Keys typed for the other program, or while it ended, are not commands for the reader.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    g_suspended = 0;
  }
};

}  // namespace

Terminal* posix_terminal() {
  static PosixTerminal t;
  return &t;
}

void terminal_restore_async_safe() {
  if (!g_entered)
    return;
  g_entered = 0;
  int saved_errno = errno;
  // write() and tcsetattr() only, on data prepared before.
  const char* p;
  size_t n;
  if (g_suspended) {
    p = g_mouse ? kRestoreAfterChildMouse : kRestoreAfterChildNoMouse;
    n = g_mouse ? sizeof kRestoreAfterChildMouse - 1 : sizeof kRestoreAfterChildNoMouse - 1;
  } else {
    p = g_mouse ? kRestoreMouse : kRestoreNoMouse;
    n = g_mouse ? sizeof kRestoreMouse - 1 : sizeof kRestoreNoMouse - 1;
  }
  write_full(STDOUT_FILENO, p, n);  // no waiting for room here: a stuck terminal is given up
  if (g_have_saved)
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  errno = saved_errno;
}

void terminal_stop_async_safe() {
  // While another program has the terminal, it is that program's to give back.
  if (!g_entered || g_suspended || g_stopped)
    return;
  int saved_errno = errno;
  go_normal();
  g_stopped = 1;
  errno = saved_errno;
}

bool terminal_stopped() {
  return g_stopped;
}

void terminal_continue_async_safe() {
  if (!g_entered || g_suspended)
    return;
  int saved_errno = errno;
  // Also after a stop that could not be caught: the modes are set again either way. Keys
  // typed while the job was stopped were typed without the screen: they are no commands.
  go_raw();
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  g_stopped = 0;
  g_lost = 1;
  errno = saved_errno;
}

}  // namespace pamu
