// Searching the log from the viewer: "/" asks for a text and shows the next message that holds
// it, from the shown one on; "n" and "N" go to the next and the previous match. The view
// scrolls so that the match's row is on the screen, and every match in the shown message is
// marked in reverse video. Where nothing follows (or precedes), a notice in the clock's place
// says so and the view stays. A search that runs long shows its progress there, and ESC stops
// it.
#pragma once

#include "log/search.h"

namespace pamu {

// Field of the line editor for the text.
inline constexpr int kFindLength = 60;

// How the commands search: the search's own options, when the progress starts to show, and
// the clock that tells (milliseconds; steady time when null). For tests and benchmarks.
struct FindSettings {
  SearchOptions search;
  int progress_after_ms = 200;
  long long (*now_ms)() = nullptr;
};
void set_find_settings(const FindSettings& s);

// "/": asks for the text on row 2, then searches forward from the shown message's start
// (the log's start when none is shown).
void find_command();
// Searches for `text` (CP932) as "/" does once it is typed.
void find_text(const char* text);
// The text "n" and "N" look for from now on (no match shown yet), without searching.
void find_set_text(const char* text);
// "n" and "N": the next and the previous match from the one shown (from the shown message's
// start when its match is not the one shown). Only once find_repeatable(), as their command
// rows ask.
void find_next();
void find_previous();
// A text has been searched for: "n" and "N" have something to look for.
bool find_repeatable();
// Forgets the text and the match (a new session).
void find_reset();

}  // namespace pamu
