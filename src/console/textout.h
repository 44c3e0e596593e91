// Text from outside (a setting, a file name, a title out of the log) shown at the cursor: its
// control bytes go into their cells as they are, to be drawn as placeholders, and never act as
// console controls.
#pragma once

#include <string_view>

namespace pamu {

void text_out(std::string_view bytes);
// Standard output of `fmt` (the reader's own text), its one "%s" standing for `text`, which is
// written with text_out.
void text_out_fmt(const char* fmt, std::string_view text);

}  // namespace pamu
