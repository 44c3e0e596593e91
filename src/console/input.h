// Keyboard, clock and mouse input. Every screen polls through key_input; the platform side
// (the terminal's key and mouse reports, or a scripted source in tests) is an InputSource.
#pragma once

#include <cstdint>

#include "platform/input_event.h"

namespace pamu {

void input_set_source(InputSource* src);

// Reads one key without waiting long: the code, or -1 when none is waiting. With s = 1 and
// the clock on it keeps the clock of the status bar drawn; m = 1 redraws it on every call.
// While the terminal is too small to show the screen (it shows the line that says so), no key
// or mouse report is a command anywhere: they are dropped and -1 is returned, until the window
// is large enough and the screen has been repainted. Only Q of the viewer, which passes
// `takes_quit`, still comes through when QUICK_END lets it end the program. The page keys and
// End (kKeyPageUp, kKeyPageDown, kKeyEnd) come only to a screen that passes `page_keys`; for
// every other screen they are no key.
int key_input(int s, int m, bool takes_quit = false, bool page_keys = false);
// A key if one is waiting, without waiting at all (for long work that looks for ESC between
// its steps): the code, or -1. Nothing is drawn or shown; the too-small rule of key_input holds.
int key_poll();
// True when the last key_input call met a typed character that CP932 cannot hold: it gave
// -1, and the character is gone.
bool key_refused();
// Waits for a key (its code) or a mouse click (-1), keeping the clock of the status bar drawn;
// with clock false the screen is left alone (the panic screen has no status bar to draw on).
int rgetch(bool clock = true);
// 1 when the state of key-state group k equals l exactly, else -1 (answered from the
// modifiers of the key or mouse report just read).
int bcheck(int k, int l);
// The rows of one scroll step of the viewer's keys, with `room` rows left to go that way: 4
// with CTRL alone held, 2 with SHIFT alone, else 1; a step the room does not allow is 1 row
// (a CTRL step without room for 4 is not a SHIFT one). 0 without room.
int scroll_step(long room);
// 1 when a mouse is present, else -1.
int mouseini();
// 1 once per press of the left button, 2 once per press of the right button, else 0.
int b_push();
// Mouse coordinate on the 640 x 400 grid: mode 1 vertical, any other horizontal.
int mouselocate(int mode);
// Puts the mouse pointer at (x, y) on that grid.
void mouse_set(int x, int y);
// Throws away waiting keys and mouse reports.
void input_drain();
// After another program had the terminal: a half-read sequence and everything typed meanwhile
// are dropped, and no button is held any more; the next motion report moves the pointer from
// the cell where the mouse was last seen, as after a stop and a continue.
void input_discard();

// The pause after a mouse step: MOUSEWAIT measured in time (0 none, 50 000 about 0.1 s).
void mouse_wait_delay();

// The mouse part of one poll of a screen that watches the mouse, after its key is read:
// `mouse` = b_push(), `mouse_y` = the pointer on the screen's axis (vertical: the viewer, the
// log selector, the board chooser; else horizontal: the choice prompt), and `m_updown` = 2
// (down or right) or 1 (up or left) when the pointer lies more than MOUSEMOVE from the
// reference point, else unchanged. A vertical step is followed by the MOUSEWAIT pause.
// Returns `m_updown`. Does nothing without a mouse (`mouseflg` not 1).
int mouse_step(int vertical);
// The end of a poll that stays on the screen: after a step the pointer goes back to the
// reference point (320, 200); movement that has made no step yet is kept, so that it adds up
// over the polls (one column is 8 units, less than a threshold of 8 or 9). `m_updown` = 0.
// Does nothing without a mouse.
void mouse_recentre();
// The time source of the clock, seconds as time() gives them; nullptr for time() itself.
void input_set_clock(long (*now)());
// How the pause after a mouse step waits, in microseconds; nullptr for a real sleep.
void input_set_sleep(void (*sleep_us)(long us));

// Puts the input layer's own state (clock time, button flags, modifiers) back to start-up.
void input_reset();

}  // namespace pamu
