// The real terminal: raw mode, the alternate screen, its size, and handing it to another
// program. The renderer draws on it and the terminal input reads from it; the console's
// hand-over gives it to another program and takes it back. main makes it and wires those up,
// and the signal handlers use the async-safe calls below. Nothing else holds it.
#pragma once

#include <cstdint>
#include <string_view>

namespace pamu {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Raw mode, alternate screen, autowrap off, cursor hidden, mouse reporting on (where the
  // terminal can report it), and the modes the drawing relies on (character set, insert,
  // origin, cursor keys, keypad) set as it needs.
  virtual void enter() = 0;
  // Everything back as it was before enter(); safe to call twice.
  virtual void leave() = 0;
  virtual void write(std::string_view bytes) = 0;
  // Reads what is waiting, waiting at most timeout_ms (-1 without limit). Returns the count,
  // 0 on timeout, -1 when interrupted by a signal (a resize, for example) or on end of input.
  virtual int read(uint8_t* buf, int n, int timeout_ms) = 0;
  virtual void size(int& rows, int& cols) = 0;
  // True once after the window changed its size.
  virtual bool resized() = 0;
  // True once after what the terminal showed was lost (the program was stopped and
  // continued): the next drawing repaints everything.
  virtual bool screen_lost() { return false; }
  // Hands the terminal to another program: normal mode, cursor shown, mouse reporting off,
  // autowrap on, main screen. Does nothing when not entered or already handed over.
  virtual void suspend() = 0;
  // Takes it back as enter() does, also resetting the modes the other program may have left
  // on; what was typed meanwhile is thrown away. The caller repaints the whole screen.
  virtual void resume() = 0;
};

// The terminal on standard input and output.
Terminal* posix_terminal();

// The same restore from a signal handler: only write() and tcsetattr() on data prepared by
// enter(). Does nothing when the terminal was not entered. While the terminal is handed to a
// child (which must have ended first), what the child may have left is set right without
// moving the cursor, and the terminal's own modes come back.
void terminal_restore_async_safe();
// Job control, from the handler of SIGTSTP: the terminal is given back as at exit (when it is
// not handed to another program at the moment); from the handler of SIGCONT: it is taken
// again and screen_lost() says so, so that the screen is repainted. Only write()
// and tcsetattr() on data prepared by enter().
void terminal_stop_async_safe();
void terminal_continue_async_safe();
// True while the terminal is given back for a stop and not yet taken again.
bool terminal_stopped();

}  // namespace pamu
