#include "console/choice.h"

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "messages.h"
#include "session/state.h"

namespace pamu {

namespace {

struct LabelPair {
  const char* yes;  // Y highlighted
  const char* no;   // N highlighted
};

// Each rendering is 16 columns; "\e[47m" marks the highlighted option.
const LabelPair kLabels[3] = {
    // kPairConfirm, kPairOverwrite, kPairRun
    {msg::CHOICE_CONFIRM_Y, msg::CHOICE_CONFIRM_N},
    {msg::CHOICE_OVERWRITE_Y, msg::CHOICE_OVERWRITE_N},
    {msg::CHOICE_RUN_Y, msg::CHOICE_RUN_N},
};

}  // namespace

int key(int mode, int x, int y, int a) {
  // Only the three pairs exist; any other number shows the first.
  const LabelPair& lp = kLabels[(a >= 1 && a <= 3) ? a - 1 : 0];
  auto draw = [&](int k) {
    locate(y, x);
    std_out(k == 1 ? lp.yes : lp.no);
  };

  kcls();  // keys typed before the question cannot answer it
  int k = mode == 1 ? 1 : 0;
  draw(k);
  if (mouseflg == 1)
    mouse_set(320, 200);
  for (;;) {
    keyc = key_input(1, 0);
    mouse_step(0);
    bool m = mouseflg == 1;
    if (keyc == kKeyBs || (m && m_updown == 1)) {
      k = 1;
      draw(k);
    } else if (keyc == kKeyRight || (m && m_updown == 2)) {
      k = 0;
      draw(k);
    } else if (keyc == 'y' || keyc == 'Y') {
      draw(1);
      return 1;
    } else if (keyc == 'n' || keyc == 'N') {
      draw(0);
      return 0;
    } else if (keyc == kKeyEsc || (m && mouse == 2)) {
      return -1;
    } else if (keyc == kKeyRet || (m && mouse == 1)) {
      return k;
    }
    mouse_recentre();
  }
}

int ask(const char* label, int mode, int a, Where where) {
  int top = where == Where::StartUp ? 15 : 12;
  put_window(31, top, label);
  return key(mode, 33, top + 2, a);
}

}  // namespace pamu
