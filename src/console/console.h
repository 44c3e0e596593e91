// The console services every screen uses: standard output (which obeys the console's escape
// sequences), direct console output (which writes bytes into cells), the screen save, the row
// count and the keyboard buffer. All text is Shift-JIS bytes.
#pragma once

#include <string_view>

#include "platform/screen.h"

namespace pamu {

class Display;

// Builds the screen model with `rows` rows (25 + exline). Called once at start-up, and by tests.
void console_init(int rows);
Screen& screen();

// Standard output: escape sequences of the console are obeyed.
void std_out(std::string_view bytes);
void std_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Direct console output: bytes go into the cells at the cursor; only CR, LF and BS move it.
void direct_out(std::string_view bytes);
void direct_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "\e[%d;%dH" on standard output.
void locate(int row, int col);

// 1 saves text rows 1 to 25 (both planes) into v1 and v2; any other value puts them back.
void t_vram(int mode);
// Number of text rows beyond 25 (taken from the terminal's size).
int check30();
// The terminal's row count, measured at start-up, for check30.
void console_set_terminal_rows(int rows);
// Empties the keyboard buffer.
void kcls();
// The graphics plane has nothing to stand for on a terminal.
void graph_on_off(int i);

// Where the screen is shown (the real terminal); none in tests.
void console_set_display(Display* d);
Display* console_display();
// Shows on the terminal what changed since the last time.
void console_flush();
// The same, at most every few tens of milliseconds: for long work such as indexing.
void console_flush_throttled();

}  // namespace pamu
