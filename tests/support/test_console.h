// Test support: an in-memory screen, a scripted key and mouse source, and a way to watch a
// fatal end without leaving the test program.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/input.h"

namespace pamu::test {

// Thrown by eexit in tests, in place of ending the process.
struct ExitCalled : std::runtime_error {
  int status;
  explicit ExitCalled(int s) : std::runtime_error("eexit"), status(s) {}
};

// Thrown when a screen keeps polling after the script has run out.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

// Events handed out one per poll; an empty poll returns nothing. After `idle_limit` empty
// polls in a row it throws ScriptExhausted, so that a loop waiting for input ends the test.
class ScriptedInput : public InputSource {
 public:
  bool next(InputEvent& ev, int timeout_ms) override;
  bool has_mouse() override { return mouse; }
  // The script stands for what the user types after the hand-over too: nothing is dropped,
  // the call is only counted.
  void discard() override { discards++; }

  ScriptedInput& key(int code, int mods = 0);
  ScriptedInput& text(const std::string& bytes);             // one key per byte
  ScriptedInput& click(int button, int x = 40, int y = 12);  // press and release
  ScriptedInput& press(int button, int x = 40, int y = 12);
  ScriptedInput& release(int button, int x = 40, int y = 12);
  ScriptedInput& move(int x, int y, int mods = 0);
  ScriptedInput& wheel(int down, int mods = 0);
  ScriptedInput& gap(int polls = 1);  // empty polls

  // Row `row` (1-based) of each screen in `screens`.
  std::vector<std::string> rows_seen(int row) const;

  std::deque<InputEvent> events;  // None entries are empty polls
  bool mouse = false;
  int idle_limit = 1000;
  int idle = 0;
  int discards = 0;
  // When set, the pointer is put there (x, y) just before the next key is handed out, as a
  // mouse moved while the key was typed.
  std::optional<std::pair<int, int>> pointer;
  // With keep_screens, the screen as it stood each time an event was handed out (every row as
  // row_text gives it): what a screen showed while it waited for that key or click.
  bool keep_screens = false;
  std::vector<std::vector<std::string>> screens;
};

// Fresh session state, an 80 x rows screen, the scripted source and the throwing exit hook.
void fresh_session(ScriptedInput& in, int rows = 25);

// Text of a screen row (1-based) as UTF-8, trailing blanks removed.
std::string row_text(int row);
// Raw bytes of a row (1-based), 80 bytes.
std::string row_bytes(int row);
// Attribute of a cell (row and column 1-based).
int cell_attr(int row, int col);
// Every row of the screen, its character plane and then its attribute plane: a screen to
// compare whole with another.
std::vector<std::string> screen_planes();
// Text of a row as UTF-8 with each run of cells in white reverse video ("\e[47m": a search's
// marks, a list's selection) put in [ ], trailing blanks removed.
std::string marked_row(int row);

// UTF-8 to CP932 bytes, for writing expectations in readable text.
std::string sj(const std::string& utf8);
// CP932 bytes to UTF-8 (a byte that is no character becomes "?").
std::string utf8(const std::string& cp932);

}  // namespace pamu::test
