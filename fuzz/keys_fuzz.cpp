// The key decoder with the terminal input, on any bytes from the terminal in any pieces, with
// pauses and interrupted reads between them: every event is one the reader knows, and the two
// bytes of a Shift-JIS character are handed out together, never split by another event.
#include <string>
#include <vector>

#include "fuzz.h"
#include "platform/charset.h"
#include "platform/input_event.h"
#include "platform/screen.h"
#include "platform/term_input.h"
#include "support/fake_terminal.h"

using namespace pamu;

namespace {

void check_event(const InputEvent& e) {
  FUZZ_CHECK((e.mods & ~(kModShift | kModAlt | kModCtrl)) == 0);
  switch (e.type) {
    case InputEvent::Key:
      FUZZ_CHECK((e.code >= 1 && e.code <= 255) || (e.code >= kKeyPageUp && e.code <= kKeyEnd));
      break;
    case InputEvent::MouseButton:
      FUZZ_CHECK(e.button >= 0 && e.button <= 2);
      FUZZ_CHECK(e.x >= 1 && e.y >= 1);
      break;
    case InputEvent::MouseMove:
      FUZZ_CHECK(e.x >= 1 && e.y >= 1);
      break;
    case InputEvent::MouseWheel:
      FUZZ_CHECK(e.button == 0 || e.button == 1);
      break;
    case InputEvent::Resize:
    case InputEvent::Refused:
      break;
    case InputEvent::None:
      FUZZ_CHECK(!"an event of no type");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t setup = in.byte();
  static const UserCharset sets[] = {UserCharset::Utf8, UserCharset::EucJp, UserCharset::Cp932};
  set_user_charset(sets[setup % 3]);

  test::FakeTerminal term;
  TermInput input(term, &term.clock);
  std::vector<InputEvent> events;
  // Takes every event that comes within `wait_ms` of each other (the fake clock moves only
  // while a read waits).
  auto drain = [&](int wait_ms) {
    InputEvent ev;
    while (input.next(ev, wait_ms)) {
      check_event(ev);
      events.push_back(ev);
      FUZZ_CHECK(events.size() <= 4 * size + 16);
    }
  };
  // Each read: a flag byte (an interrupted read before it, a resize with it, a pause after
  // it, short or long), then its bytes. What the read completes is taken at once.
  while (!in.empty()) {
    const uint8_t flags = in.byte();
    if (flags & 0x80)
      term.reads.push_back({"", -1, false});
    std::string bytes = in.piece(64);
    if (!bytes.empty())
      term.reads.push_back({bytes, 1, (flags & 0x20) != 0});
    drain(0);
    if (flags & 0x40)
      drain(flags & 0x10 ? 60 : 1500);
  }
  // An interrupted read ends a drain early: what is left is read too, then the wait is long
  // enough for a lone ESC and an unfinished sequence to be settled.
  while (!term.reads.empty())
    drain(0);
  drain(2000);

  for (size_t k = 0; k < events.size(); k++) {
    const InputEvent& e = events[k];
    if (e.type == InputEvent::Key && e.code >= 0x80 && sjis_lead(static_cast<uint8_t>(e.code))) {
      FUZZ_CHECK(k + 1 < events.size());
      const InputEvent& t = events[k + 1];
      FUZZ_CHECK(t.type == InputEvent::Key && sjis_trail(static_cast<uint8_t>(t.code)));
      k++;
    }
  }
  return 0;
}
