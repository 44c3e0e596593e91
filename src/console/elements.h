// Screen elements shared by several screens: the status bar, the two ways of showing a line of
// the current message, the redraw below row 25, the box around a question, and the prompt
// area and notices over the message view.
#pragma once

#include <string_view>
#include <vector>

namespace pamu {

// Colour codes of the status bar (TOPCOLOR) and of its marks (MOUSECOLOR); white before the
// configuration has been read.
int bar_colour();
int mark_colour();

// Status bar on row 1 with `str` (the log's name as the file system has it, or 13 blanks) in
// its file-name field of 12 columns: shown as text, cut with a mark when it is longer.
void menu(const char* str);
// The fields of the status bar that the message reader fills: the line and byte counts of the
// shown message (columns 50 to 61) and its number over the number of messages (columns 65 to
// 75). Values too large for a field are shown in a compact form that keeps it in its columns.
void bar_size(long long lines, long long bytes);
void bar_counter(long long shown, long long total);
// buff[c] at the cursor. A line of the log is text: control bytes in it are shown as
// placeholders, whichever of the two is used (rows 2 to 24, and the rows below them). The
// marked bytes of the row are shown in reverse video.
void disp(int c);
void disp2(int c);

// Bytes of the rows of buff shown in reverse video (the matches of a search): `len` bytes from
// byte `col` of row `row`. disp and disp2 give each row its marks as they draw it, so that the
// marks stand on the characters, move with them as the view scrolls and come back with every
// redraw; the characters are not changed. Reading another message drops them.
struct RowMark {
  int row = 0, col = 0, len = 0;
};
void set_row_marks(std::vector<RowMark> marks);
void clear_row_marks();
// The marks of row `row` of buff (for tests and redraws).
std::vector<RowMark> row_marks(int row);

// A notice in the clock's place on the status bar (columns 23 to 32, blank or the dotted filler
// in the bar's templates): a search's progress, its count, how it ended. Any text is fitted to
// those ten columns: a shorter one is padded with blanks, a longer one cut with the mark that
// says so. It stays until the next key or click (the clock is not drawn over it meanwhile);
// then the field of the template comes back, and the clock with it.
void bar_notice(std::string_view text);
bool bar_notice_shown();
void bar_notice_end();
// No marks and no notice: a fresh screen (tests that run several sessions).
void reset_screen_elements();
// Redraws the message rows below row 25.
void pr();
// Four-row box with its top-left corner at row y, column x, and a 16-column label.
void put_window(int x, int y, const char* str);

// Saves the screen, clears from row 2 down and shows the banner on row 2.
void prompt_area(const char* banner);
// Gives the message view back (the rows below row 25, then the saved rows 1 to 25).
void restore_screen();
// A notice on row 2 over the message view: notice_start clears from row 2 down and leaves the
// cursor there for its text; notice_end waits for a key or a click and gives the view back.
void notice_start();
void notice_end();

}  // namespace pamu
