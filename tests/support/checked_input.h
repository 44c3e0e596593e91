// Test support: a key script with checks in it. A check runs when the screen polls for the
// event after the ones before it, so it sees the screen (and the files) as they left them; it
// may also change the files at that moment, as another reader would.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "support/test_console.h"

namespace pamu::test {

struct CheckedInput : ScriptedInput {
  std::vector<std::function<void()>> checks;
  CheckedInput& check(std::function<void()> f) {
    checks.push_back(std::move(f));
    InputEvent e;
    e.code = static_cast<int>(checks.size());  // an empty poll that runs check `code`
    events.push_back(e);
    return *this;
  }
  bool next(InputEvent& ev, int timeout_ms) override {
    if (!events.empty() && events.front().type == InputEvent::None && events.front().code > 0) {
      const int k = events.front().code - 1;
      events.pop_front();
      checks[k]();
      return false;
    }
    return ScriptedInput::next(ev, timeout_ms);
  }
};

}  // namespace pamu::test
