// Searching the log from the viewer, as a pager and a mail reader search: "/" asks for a text
// and shows the next match from the top row shown (RET on an empty text searches for the last
// text again, and the texts of earlier searches come back with the arrows); "n" and "N" go to
// the next and the previous match from the one shown while it is on the screen, else from the
// top row shown. The view scrolls so that the match's row is on the screen, and every match in
// the shown message is marked in reverse video until "-" takes the marks away. Each text is
// first counted, in one pass over the message file: the messages that hold it, of which the
// shown one's place ("3/17") shows in the clock's place after each jump. At an end of the log
// the search goes on from the other end (SEARCH_WRAP), saying so there; a text found nowhere
// says so and the view stays. A pass that runs long shows its progress there, and ESC stops it.
// "&" limits the message list to the messages that hold a text.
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

// "/": asks for the text on row 2, then searches forward from the top row shown (the log's
// start when no message is shown); an empty text searches again for the last one.
void find_command();
// Searches for `text` (CP932) as "/" does once it is typed.
void find_text(const char* text);
// The text "n" and "N" look for from now on (no match shown yet), without searching.
void find_set_text(const char* text);
// "n" and "N": the next and the previous match. Only once find_repeatable(), as their command
// rows ask.
void find_next();
void find_previous();
// A text has been searched for: "n" and "N" have something to look for.
bool find_repeatable();
// "-": the marks of the matches off, until the next search marks them again; marks_shown()
// tells whether there are any in the shown message.
void marks_off();
bool marks_shown();
// "&": asks for a text on row 2 and limits the message list to the messages that hold it (an
// empty text lifts the limit); limit_text does it for `text` (CP932) as typed.
void limit_command();
void limit_text(const char* text);
// Forgets the texts, the counts, the match and the limit (a new session).
void find_reset();

}  // namespace pamu
