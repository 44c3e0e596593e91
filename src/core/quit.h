// The two ways of ending the reader: ESC with a confirmation, and Q at once when configured.
#pragma once

namespace pamu {

void quit_with_confirmation();
// Q: ends at once; the viewer runs it only when QUICK_END is 1.
void quick_end();

}  // namespace pamu
