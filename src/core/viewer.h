// The message viewer: one endless polling loop that pages, scrolls and runs the commands.
#pragma once

namespace pamu {

// One pass: read a key and the mouse, run at most one command, put the mouse back.
void viewer_pass();
[[noreturn]] void viewer_loop();

// Scrolling of the message area by s rows (the step is chosen by the callers' rules).
void scroll_up_rows(int s);
void scroll_down_rows(int s);

}  // namespace pamu
