/*
 * Plays a scripted user against the console and reads back what the screen then shows. The builder
 * calls append to one queue and return the object so that they chain; next() hands the queue to
 * the input code one entry per poll. A test calls fresh_session first, as it sets up the screen,
 * makes the script the input source and turns a fatal exit into an exception. The functions that
 * return readable text take the screen's CP932 cells and convert them to UTF-8 through iconv.
 */
#include "support/test_console.h"

#include <iconv.h>

#include <cstring>

#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "core/search_history.h"
#include "session/state.h"

namespace pamu::test {

bool ScriptedInput::next(InputEvent& ev, int) {
  if (events.empty()) {
    // With the default limit of 1000, the 1001st poll in a row on an empty queue throws.
    if (++idle > idle_limit)
      throw ScriptExhausted();
    return false;
  }
  ev = events.front();
  events.pop_front();
  // A gap entry is used up but neither raises nor resets the idle count, so a long gap cannot trip
  // the limit.
  if (ev.type == InputEvent::None)
    return false;
  idle = 0;
  if (ev.type == InputEvent::Key && pointer) {
    mouse_set(pointer->first, pointer->second);
    pointer.reset();
  }
  // Taken before the caller gets the event, so the rows show the screen before any reaction to it.
  if (keep_screens) {
    std::vector<std::string> rows;
    for (int r = 1; r <= screen().rows(); r++)
      rows.push_back(row_text(r));
    screens.push_back(std::move(rows));
  }
  return true;
}

std::vector<std::string> ScriptedInput::rows_seen(int row) const {
  std::vector<std::string> out;
  for (const auto& s : screens)
    out.push_back(s.at(row - 1));
  return out;
}

ScriptedInput& ScriptedInput::key(int code, int mods) {
  InputEvent e;
  e.type = InputEvent::Key;
  e.code = code;
  e.mods = mods;
  events.push_back(e);
  return *this;
}

ScriptedInput& ScriptedInput::text(const std::string& bytes) {
  // Unsigned, so that a CP932 byte such as 0x82 becomes key code 130 and not a negative number.
  for (unsigned char c : bytes)
    key(c);
  return *this;
}

namespace {

InputEvent mouse_event(InputEvent::Type type, int button, bool pressed, int x, int y, int mods) {
  InputEvent e;
  e.type = type;
  e.button = button;
  e.pressed = pressed;
  e.x = x;
  e.y = y;
  e.mods = mods;
  return e;
}

}  // namespace

ScriptedInput& ScriptedInput::press(int button, int x, int y) {
  events.push_back(mouse_event(InputEvent::MouseButton, button, true, x, y, 0));
  return *this;
}

ScriptedInput& ScriptedInput::release(int button, int x, int y) {
  events.push_back(mouse_event(InputEvent::MouseButton, button, false, x, y, 0));
  return *this;
}

ScriptedInput& ScriptedInput::click(int button, int x, int y) {
  return press(button, x, y).release(button, x, y);
}

ScriptedInput& ScriptedInput::move(int x, int y, int mods) {
  events.push_back(mouse_event(InputEvent::MouseMove, 0, false, x, y, mods));
  return *this;
}

ScriptedInput& ScriptedInput::wheel(int down, int mods) {
  events.push_back(mouse_event(InputEvent::MouseWheel, down, false, 0, 0, mods));
  return *this;
}

ScriptedInput& ScriptedInput::gap(int polls) {
  for (int i = 0; i < polls; i++)
    events.push_back(InputEvent{});
  return *this;
}

static void throwing_exit(int status) {
  throw ExitCalled(status);
}

void fresh_session(ScriptedInput& in, int rows) {
  reset_state();
  // No test reads or writes the searches of the user's own state directory: those that keep a
  // history set SEARCH_HISTORY and a directory of their own.
  srch_hist = 0;
  search_history_reset();
  exline = rows - 25;
  console_set_display(nullptr);
  console_init(rows);
  reset_screen_elements();
  input_reset();
  input_set_source(&in);
  set_exit_hook(throwing_exit);
}

static std::string iconv_str(const char* to, const char* from, const std::string& s) {
  iconv_t cd = iconv_open(to, from);
  // Four output bytes for each input byte leave room for growth: a one-byte half-width kana takes
  // three bytes in UTF-8.
  std::string out(s.size() * 4 + 8, '\0');
  char* ip = const_cast<char*>(s.data());
  size_t il = s.size();
  char* op = out.data();
  size_t ol = out.size();
  while (il > 0) {
    // On an error iconv has already moved the pointers past what it converted, so only the byte it
    // stopped at becomes "?" and the loop goes on after it.
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      *op++ = '?';
      ol--;
      ip++;
      il--;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

std::string sj(const std::string& utf8) {
  return iconv_str("CP932", "UTF-8", utf8);
}

std::string utf8(const std::string& cp932) {
  return iconv_str("UTF-8", "CP932", cp932);
}

std::string row_bytes(int row) {
  const uint8_t* c = screen().chars(row - 1);
  return std::string(reinterpret_cast<const char*>(c), kCols);
}

std::string row_text(int row) {
  std::string b = row_bytes(row);
  // Neither value can be a CP932 trail byte (those start at 0x40), so trimming cannot split a
  // character.
  while (!b.empty() && (b.back() == ' ' || b.back() == 0))
    b.pop_back();
  for (auto& ch : b)
    if (ch == 0)
      ch = ' ';
  return iconv_str("UTF-8", "CP932", b);
}

int cell_attr(int row, int col) {
  return screen().attrs(row - 1)[col - 1];
}

std::vector<std::string> screen_planes() {
  std::vector<std::string> rows;
  for (int r = 1; r <= screen().rows(); r++) {
    rows.push_back(row_bytes(r));
    rows.emplace_back(reinterpret_cast<const char*>(screen().attrs(r - 1)), kCols * sizeof(Attr));
  }
  return rows;
}

std::string marked_row(int row) {
  const uint8_t* ch = screen().chars(row - 1);
  const Attr* at = screen().attrs(row - 1);
  std::string out;
  bool in = false;
  for (int c = 0; c < kCols; c++) {
    const bool m = at[c] == (kAttrReverse | 7);
    // A bracket goes in only where the state changes: "abcd" with b and c marked gives "a[bc]d".
    if (m != in)
      out += m ? '[' : ']';
    in = m;
    out += ch[c] ? static_cast<char>(ch[c]) : ' ';
  }
  // A run that reaches the last column is closed here, which also keeps its blanks from the
  // trimming below.
  if (in)
    out += ']';
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return iconv_str("UTF-8", "CP932", out);
}

}  // namespace pamu::test
