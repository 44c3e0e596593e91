// The board chooser and the two composers that start from it: Z writes a new post to any
// board of the board table, or a mail to any member (the table's row 0); M answers the shown
// message on another board, or as a mail to its writer.
#pragma once

#include <string>

namespace pamu {

// The chooser: the rows of the board table one at a time on row 4, moved with the arrow keys
// or the mouse, taken with RET or the left button, cancelled with ESC or the right button.
// mode 1 hands the chosen board number to data_write (Z), mode 0 to move_responce (M).
void board_nwrite(const std::string& f, const std::string& u, const std::string& fn, int mode);

// A new post to board `bn`, or with bn 0 a mail to a typed member ID.
void data_write(const std::string& f, const std::string& u, const std::string& fn, int bn);

// The shown message answered on board `bn`, or with bn 0 as a mail to its writer. The title
// field starts with the MOVETITLE template filled from the shown message; "*" puts it back.
void move_responce(const std::string& f, const std::string& u, const std::string& fn, int bn);

}  // namespace pamu
