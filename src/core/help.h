// The help screen (H): the commands of the viewer and their keys and clicks.
#pragma once

namespace pamu {

// Draws the help texts below the status bar and returns without waiting.
void help();
// The H command: the help over the message view until a key or click, then the view back.
void help_screen();

}  // namespace pamu
