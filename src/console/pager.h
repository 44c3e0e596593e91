// Rows of text on screen rows `first` to `last`, scrolled as the viewer scrolls a message: ↑
// and ↓ (8 and 2), two rows with SHIFT and four with CTRL, the mouse's steps and wheel; on top
// of those PageUp, PageDown, Home and End. ESC or the right button leaves. A scroll moves the
// screen's rows and draws only the rows it uncovers; rows are asked for only when drawn.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace pamu {

// The text of row `index` (from 0) as CP932, at most 80 columns, shown as text.
using PagerRows = std::function<std::string(size_t index)>;

// Shows rows `count` rows from the first one and scrolls them until the user leaves.
void page_rows(size_t count, const PagerRows& rows, int first, int last);

}  // namespace pamu
