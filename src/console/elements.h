// Screen elements shared by several screens: the status bar, the two ways of showing a line of
// the current message, the redraw below row 25, and the box around a question.
#pragma once

namespace pamu {

// Colour codes of the status bar (TOPCOLOR) and of its marks (MOUSECOLOR); white before the
// configuration has been read.
int bar_colour();
int mark_colour();

// Status bar on row 1 with `str` (the log's name, or 13 blanks) in its file-name field.
void menu(const char* str);
// buff[c] at the cursor with direct console output.
void disp(int c);
// buff[c] at the cursor with standard output.
void disp2(int c);
// Redraws the message rows below row 25.
void pr();
// Four-row box with its top-left corner at row y, column x, and a 16-column label.
void put_window(int x, int y, const char* str);

}  // namespace pamu
