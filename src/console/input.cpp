// The input layer: key codes, the clock of the status bar, and the mouse as the screens see it
// (a pointer on a 640 x 400 grid and a button state), all fed from one InputSource.
#include "console/input.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "console/console.h"
#include "console/elements.h"
#include "platform/display.h"
#include "session/state.h"

namespace pamu {

namespace {

constexpr int kGridW = 640, kGridH = 400;
constexpr int kCellW = 8, kCellH = 16;  // one text cell on the grid

InputSource* g_src = nullptr;
long (*g_now)() = nullptr;
void (*g_sleep)(long us) = nullptr;

long old_time = 0;  // the second the clock shows
int rflg = 1, lflg = 1;

int px = 320, py = 200;                   // the pointer
int last_x = 0, last_y = 0;               // cell of the last mouse report, 0 before the first
bool down[3] = {false, false, false};     // buttons held, as the reports say
bool latched[3] = {false, false, false};  // pressed since b_push last looked
int cur_mods = 0;                         // modifiers of the key or mouse report of this poll
bool refused = false;                     // this poll met a character CP932 cannot hold

// The second the clock shows comes from the clock that the wait for the next second reads:
// time() reads the kernel's coarse clock, which a wait that ends just past the second can
// still find on the old one, so that the clock lagged a second and now and then skipped one.
long time_now() {
  if (g_now)
    return g_now();
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

int clamp(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

void draw_clock(long t) {
  time_t tt = static_cast<time_t>(t);
  const char* text = std::ctime(&tt);  // "Wed Jun 30 21:49:08 1993\n"
  char hms[9] = "00:00:00";
  if (text)
    for (int i = 0; i < 8; i++)
      hms[i] = text[11 + i];
  int c = bar_colour();
  std_out("\x1b[s");
  locate(1, 24);
  std_printf("\x1b[7;%dm%s", c, hms);
  std_out("\x1b[u");
}

// Milliseconds to the next change of the second (a little after it, so that time() has moved).
int ms_to_next_second() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
  return static_cast<int>(1000 - ms) + 2;
}

// Keeps the pointer and the buttons in step with a mouse report. `moves` is false while
// waiting input is thrown away: the buttons still follow, the pointer does not.
void track_mouse(const InputEvent& ev, bool moves) {
  switch (ev.type) {
    case InputEvent::MouseButton:
      if (ev.button >= 0 && ev.button <= 2) {
        down[ev.button] = ev.pressed;
        if (ev.pressed && moves)
          latched[ev.button] = true;
      }
      last_x = ev.x;
      last_y = ev.y;
      break;
    case InputEvent::MouseMove:
      // A motion report moves the pointer by the cells moved since the last report.
      if (moves && last_x > 0 && last_y > 0) {
        px = clamp(px + (ev.x - last_x) * kCellW, 0, kGridW - 1);
        py = clamp(py + (ev.y - last_y) * kCellH, 0, kGridH - 1);
      }
      last_x = ev.x;
      last_y = ev.y;
      break;
    case InputEvent::MouseWheel:
      if (moves)
        py = clamp(py + (ev.button ? kCellH : -kCellH), 0, kGridH - 1);
      break;
    default:
      break;
  }
}

}  // namespace

void input_set_source(InputSource* src) {
  g_src = src;
}
void input_set_clock(long (*now)()) {
  g_now = now;
}
void input_set_sleep(void (*sleep_us)(long us)) {
  g_sleep = sleep_us;
}

namespace {

// The start of a poll: nothing read yet.
void begin_poll() {
  cur_mods = 0;
  refused = false;
  // A press is kept for b_push only until the poll in which it was let go.
  for (int i = 0; i < 3; i++)
    if (!down[i])
      latched[i] = false;
}

// A key or a click ends a notice in the clock's place; the clock comes back at once.
void end_notice(const InputEvent& ev, bool clock) {
  const bool user = ev.type == InputEvent::Key || ev.type == InputEvent::MouseWheel ||
                    (ev.type == InputEvent::MouseButton && ev.pressed);
  if (!user || !bar_notice_shown())
    return;
  bar_notice_end();
  old_time = time_now();
  if (clock)
    draw_clock(old_time);
}

// What one event read by a poll gives: the key code, or -1.
int take(const InputEvent& ev, bool small, bool takes_quit, bool page_keys) {
  if (small && ev.type != InputEvent::Resize) {
    const bool quit = ev.type == InputEvent::Key && (ev.code == 'q' || ev.code == 'Q');
    if (quit && takes_quit && quick_e == 1)
      return ev.code;
    // The buttons follow, but nothing counts as a move or a click, not even a press held
    // until the screen is back: it is reported only after it has been let go.
    track_mouse(ev, false);
    if (ev.type == InputEvent::MouseButton && ev.pressed && ev.button == 0)
      lflg = 0;
    if (ev.type == InputEvent::MouseButton && ev.pressed && ev.button == 2)
      rflg = 0;
    return -1;
  }
  switch (ev.type) {
    case InputEvent::Key:
      cur_mods = ev.mods;
      if (ev.code >= 1 && ev.code <= 255)
        return ev.code;
      return page_keys && ev.code >= kKeyPageUp && ev.code <= kKeyEnd ? ev.code : -1;
    case InputEvent::MouseButton:
    case InputEvent::MouseMove:
    case InputEvent::MouseWheel:
      cur_mods = ev.mods;
      track_mouse(ev, true);
      return -1;
    case InputEvent::Resize:
      if (Display* d = console_display())
        d->invalidate();
      return -1;
    case InputEvent::Refused:
      refused = true;
      return -1;
    default:
      return -1;
  }
}

bool screen_too_small() {
  Display* shown = console_display();
  return shown && shown->too_small();
}

}  // namespace

int key_input(int s, int m, bool takes_quit, bool page_keys) {
  bool clock = clockflg == 1 && s == 1;
  // A notice in the clock's place stays until the user answers it.
  if (clock && !bar_notice_shown()) {
    long t = time_now();
    if (t != old_time || m == 1) {
      draw_clock(t);
      old_time = t;
    }
  }
  begin_poll();
  console_flush();
  if (!g_src)
    return -1;
  // The screen is not shown: what the user types cannot be meant for it.
  const bool small = screen_too_small();
  // Waiting here stands in for the busy polling of the original: no longer than to the next
  // second while the clock is shown, else until something happens.
  InputEvent ev;
  if (!g_src->next(ev, clock ? ms_to_next_second() : -1))
    return -1;
  if (!small)
    end_notice(ev, clock);
  return take(ev, small, takes_quit, page_keys);
}

int key_poll() {
  begin_poll();
  if (!g_src)
    return -1;
  InputEvent ev;
  if (!g_src->next(ev, 0))
    return -1;
  return take(ev, screen_too_small(), false, false);
}

bool key_refused() {
  return refused;
}

int rgetch(bool clock) {
  for (;;) {
    int c = key_input(clock ? 1 : 0, 0);
    if (c != -1)
      return c;
    if (mouseflg == 1) {
      int b = b_push();
      if (b == 1 || b == 2)
        return -1;
    }
  }
}

int bcheck(int k, int l) {
  int state = 0;
  if (k == 0x0E) {
    if (cur_mods & kModShift)
      state |= 0x01;
    if (cur_mods & kModAlt)
      state |= 0x08;  // GRPH, another key of the shift group
    if (cur_mods & kModCtrl)
      state |= 0x10;
  }
  return state == l ? 1 : -1;
}

int scroll_step(long room) {
  // The shift-key group: SHIFT alone is 0x01, CTRL alone 0x10. A key state is asked only
  // where its step fits.
  if (room >= 4 && bcheck(0x0E, 0x10) == 1)
    return 4;
  if (room >= 2 && bcheck(0x0E, 0x01) == 1)
    return 2;
  return room >= 1 ? 1 : 0;
}

int mouseini() {
  return g_src && g_src->has_mouse() ? 1 : -1;
}

int b_push() {
  // A press counts as held until one b_push has seen it, so that a click made between two
  // polls is not lost.
  int state = 0;
  if (down[0] || latched[0])
    state |= 0x01;
  if (down[2] || latched[2])
    state |= 0x02;
  latched[0] = latched[1] = latched[2] = false;
  if (state == 2 && rflg == 1) {
    rflg = 0;
    return 2;
  }
  if (state == 1 && lflg == 1) {
    lflg = 0;
    return 1;
  }
  if (state == 0) {
    rflg = 1;
    lflg = 1;
  }
  return 0;
}

int mouselocate(int mode) {
  return mode == 1 ? py : px;
}

void mouse_set(int x, int y) {
  px = x;
  py = y;
}

void mouse_wait_delay() {
  // MOUSEWAIT is stored as 0 to 50 000; the longest delay is about a tenth of a second.
  if (mousewait <= 0)
    return;
  long us = mousewait * 2;
  if (g_sleep)
    g_sleep(us);
  else
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

int mouse_step(int vertical) {
  if (mouseflg != 1)
    return m_updown;
  mouse = b_push();
  mouse_y = mouselocate(vertical ? 1 : 0);
  int ref = vertical ? 200 : 320;
  // Both tests are made; were both to hold, the second would win.
  if (mouse_y > ref + mousemove) {
    if (vertical)
      mouse_wait_delay();
    m_updown = 2;
  }
  if (mouse_y < ref - mousemove) {
    if (vertical)
      mouse_wait_delay();
    m_updown = 1;
  }
  return m_updown;
}

void mouse_recentre() {
  if (mouseflg != 1)
    return;
  if (m_updown != 0)
    mouse_set(320, 200);
  m_updown = 0;
}

void input_drain() {
  if (!g_src)
    return;
  InputEvent ev;
  while (g_src->next(ev, 0)) {
    track_mouse(ev, false);
    if (ev.type == InputEvent::Resize)
      if (Display* d = console_display())
        d->invalidate();
  }
  latched[0] = latched[1] = latched[2] = false;
}

void input_discard() {
  if (g_src)
    g_src->discard();
  // The cell where the mouse was last seen stays: the first movement after the program moves
  // the pointer from there, as after a stop and a continue.
  for (int i = 0; i < 3; i++)
    down[i] = latched[i] = false;
  rflg = lflg = 1;
  cur_mods = 0;
}

void input_reset() {
  old_time = 0;
  rflg = lflg = 1;
  px = 320;
  py = 200;
  last_x = last_y = 0;
  for (int i = 0; i < 3; i++)
    down[i] = latched[i] = false;
  cur_mods = 0;
  refused = false;
}

}  // namespace pamu
