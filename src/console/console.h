// The console services every screen uses: standard output (which obeys the console's escape
// sequences), direct console output (which writes bytes into cells), the screen save, the row
// count and the keyboard buffer. All text is Shift-JIS bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"

namespace pamu {

class Display;
struct ShownText;

// Builds the screen model with `rows` rows (25 + exline). Called once at start-up, and by tests.
void console_init(int rows);
Screen& screen();

// Standard output: escape sequences of the console are obeyed.
void std_out(std::string_view bytes);
void std_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Direct console output: bytes go into the cells at the cursor; only CR, LF and BS move it.
void direct_out(std::string_view bytes);
void direct_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text from outside the program (log lines, file names, settings) at the cursor, shown as text:
// every byte goes into its cell, control bytes and escape sequences included, which the screen
// then shows as placeholders. Nothing in it can move the cursor, clear or recolour anything.
void text_out(std::string_view cp932);
// Log text with its escape sequences read (platform/sgr.h): the shown characters at the cursor,
// each with the attributes its sequences asked for, in its cells only; the attribute of what
// is written next does not change.
void shown_out(const ShownText& t);

// The CP932 form of a file-system name (bytes in the user's character set) for display; a
// character that CP932 cannot hold is shown as "?". Its columns are its bytes.
std::string name_text(std::string_view fs_name);
// A file-system name at the cursor, as text.
void show_name(std::string_view fs_name);
// A file-system name in a field of `cols` columns: cut at a character boundary with a mark
// when it is longer, padded with blanks when shorter.
void show_name_field(std::string_view fs_name, int cols);
// One of the program's own format texts whose single "%s" stands for a file-system name: the
// text goes to standard output, the name as text.
void std_out_with_name(const char* fmt, std::string_view fs_name);

// CP932 text cut to at most `cols` columns at a character boundary; a text that had to be cut
// ends with a mark that says so. Shorter text is returned as it is.
std::string fit_columns(std::string_view cp932, int cols);
// The same in a field of exactly `cols` columns: shorter text is padded with blanks.
std::string fit_field(std::string_view cp932, int cols);
// A count right-aligned in exactly `width` columns. A value with more digits than that is
// shown in thousands, millions, billions or trillions, rounded down, with the smallest of the
// marks k, M, G, T that fits: 150000 in five columns is " 150k".
std::string fit_number(long long value, int width);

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

// Where the screen is shown (the real terminal); none in tests.
void console_set_display(Display* d);
Display* console_display();
// Shows on the terminal what changed since the last time.
void console_flush();
// The same, at most every few tens of milliseconds: for long work such as indexing.
void console_flush_throttled();

}  // namespace pamu
