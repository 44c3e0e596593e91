// The reader's entry point: puts the terminal in place of the text screen, then runs start-up
// and the viewer loop. Every end goes through eexit.
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/eexit.h"
#include "console/handover.h"
#include "console/input.h"
#include "core/cmdline.h"
#include "core/signals.h"
#include "core/startup.h"
#include "core/viewer.h"
#include "log/export.h"
#include "messages.h"
#include "platform/charset.h"
#include "platform/renderer.h"
#include "platform/sigact.h"
#include "platform/term_input.h"
#include "platform/terminal.h"

namespace {

pamu::Terminal* g_term = nullptr;

// What the program wrote last (the fatal message and the banner) must stay readable after it
// has left the alternate screen: the rows from the first written one down to the cursor are
// printed again on the terminal's own screen.
std::string closing_text() {
  pamu::Screen& s = pamu::screen();
  int last = std::min(s.row, s.rows() - 1);
  if (s.col == 0 && last > 0)
    last--;
  int first = 0;
  auto blank = [&](int r) {
    for (int c = 0; c < pamu::kCols; c++)
      if (s.chars(r)[c] != ' ')
        return false;
    return true;
  };
  while (first <= last && blank(first))
    first++;
  std::string out;
  for (int r = first; r <= last; r++) {
    std::string row(reinterpret_cast<const char*>(s.chars(r)), pamu::kCols);
    for (auto& ch : row)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
        ch = ' ';
    while (!row.empty() && row.back() == ' ')
      row.pop_back();
    out += pamu::to_user(row);
    out += "\n";
  }
  return out;
}

void platform_exit(int status) {
  std::string text = closing_text();
  pamu::console_set_display(nullptr);
  if (g_term)
    g_term->leave();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(status);
}

// A terminal smaller than the text screen cannot show it: say so on one line and wait until
// the window is large enough, or end on ESC or Ctrl-C.
void wait_for_size(pamu::Terminal& t) {
  for (;;) {
    int rows = 0, cols = 0;
    t.size(rows, cols);
    if (rows >= 25 && cols >= 80)
      return;
    std::string line = "\x1b[H\x1b[2J" + pamu::terminal_too_small_text(rows, cols, 25);
    t.write(line);
    uint8_t buf[64];
    int n = t.read(buf, sizeof buf, 500);
    for (int k = 0; k < n; k++) {
      if (buf[k] == 0x1B || buf[k] == 0x03) {
        t.leave();
        std::exit(1);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // --help, --version and usage errors are answered before the terminal is touched.
  pamu::CmdLine cl = pamu::parse_cmdline(argc, argv);
  // So is an export: it needs no terminal. Past the file-size limit a write fails like one to a
  // full disk, with the export's message, instead of the signal ending it.
  if (cl.action == pamu::CmdLine::Export) {
    pamu::set_signal(SIGXFSZ, SIG_IGN);
    return pamu::export_logs(cl.args, cl.out, cl.maildir);
  }
  if (cl.action != pamu::CmdLine::Run)
    return pamu::cmdline_answer(cl);
  std::vector<char*> args{argv[0]};
  for (std::string& a : cl.args)
    args.push_back(a.data());
  const int nargs = static_cast<int>(args.size());
  args.push_back(nullptr);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::string msg = pamu::to_user(pamu::msg::NOT_A_TERMINAL);
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    return 1;
  }
  g_term = pamu::posix_terminal();
  pamu::signals_install();
  g_term->enter();
  wait_for_size(*g_term);
  int rows = 25, cols = 80;
  g_term->size(rows, cols);
  pamu::console_set_terminal_rows(rows);
  pamu::console_init(rows);
  pamu::Renderer renderer(*g_term);
  pamu::console_set_display(&renderer);
  pamu::TermInput input(*g_term);
  pamu::input_set_source(&input);
  pamu::set_handover_terminal(g_term);
  pamu::set_exit_hook(platform_exit);
  pamu::startup(nargs, args.data());
  pamu::viewer_loop();
}
