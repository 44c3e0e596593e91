// The two ways of ending the reader: ESC with a confirmation, and Q at once when configured.
#pragma once

namespace pamu {

void quit_with_confirmation();
void quick_end();

}  // namespace pamu
