// Terminal output of one scroll step of the message area, against a full repaint of the screen
// measured in the same run.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/elements.h"
#include "core/viewer.h"
#include "platform/renderer.h"
#include "platform/terminal.h"
#include "session/state.h"

namespace {

class CountingTerminal : public pamu::Terminal {
 public:
  void enter() override {}
  void leave() override {}
  void write(std::string_view bytes) override { written += bytes.size(); }
  int read(uint8_t*, int, int) override { return 0; }
  void size(int& rows, int& cols) override {
    rows = 25;
    cols = 80;
  }
  bool resized() override { return false; }
  void suspend() override {}
  void resume() override {}
  size_t written = 0;
};

}  // namespace

int main() {
  using namespace pamu;
  reset_state();
  console_init(25);
  CountingTerminal term;
  Renderer r(term);
  console_set_display(&r);
  // 本文の行です。 followed by a number: a typical Japanese body line of about 60 bytes.
  const char* body =
      "\x96{\x95\xb6\x82\xcc\x8d\x73\x82\xc5\x82\xb7\x81\x42\x93\xfa\x96\x7b\x8c\xea\x82\xcc"
      "\x83\x65\x83\x4c\x83\x58\x83\x67\x82\xaa\x91\xb1\x82\xab\x82\xdc\x82\xb7\x81\x42";
  for (int k = 1; k <= 200; k++)
    std::snprintf(buff[k], kBuffCols, "%s %3d", body, k);
  top = 1;
  btm = 201;
  tcol = 6;
  menu("KT0101.LOG");
  for (int row = 2; row <= 24; row++) {
    locate(row, 0);
    disp(row - 1);
  }
  console_flush();
  size_t before = term.written;
  const int steps = 100;
  for (int k = 0; k < steps; k++) {
    scroll_down_rows(1);
    console_flush();
  }
  double per_step = double(term.written - before) / steps;
  before = term.written;
  r.invalidate();
  console_flush();
  double repaint = double(term.written - before);
  std::printf("one-row scroll step: %.0f bytes to the terminal\n", per_step);
  std::printf("full repaint of the same screen: %.0f bytes\n", repaint);
  std::printf("ratio step/repaint: %.3f\n", per_step / repaint);
  return 0;
}
