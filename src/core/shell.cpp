#include "core/shell.h"

#include <cstdlib>

#include "console/console.h"
#include "console/elements.h"
#include "console/handover.h"
#include "console/input.h"
#include "messages.h"
#include "platform/process.h"

namespace pamu {

namespace {

// Longest shell name the help row shows, in columns.
constexpr int kShownName = 24;

constexpr const char* kBanner1 = "shell...\n\n";
constexpr const char* kBanner2 = "Type 'exit' to return to PAMUchan...\n";

// The banner has to stand on the terminal's own screen, where the shell runs: a small
// /bin/sh prints it and then becomes the shell. The shell's path and the texts are arguments,
// never part of the command text.
constexpr const char* kGreetThenShell = "printf '%s%s' \"$1\" \"$2\"; exec \"$0\"";

}  // namespace

std::string shell_program() {
  const char* sh = std::getenv("SHELL");
  return sh && *sh ? std::string(sh) : std::string("/bin/sh");
}

std::string shell_display_name() {
  std::string prog = shell_program();
  size_t slash = prog.rfind('/');
  return fit_columns(name_text(slash == std::string::npos ? prog : prog.substr(slash + 1)),
                     kShownName);
}

void shell_command() {
  std::string shell = shell_program();
  std::string path = find_program(shell);
  std::vector<std::string> argv;
  if (!path.empty())
    argv = {"/bin/sh", "-c", kGreetThenShell, path, kBanner1, kBanner2};
  const std::string greeting = std::string(kBanner1) + kBanner2;
  ScreenTrip trip;
  trip.save = true;
  trip.greeting = greeting;
  trip.not_started = [&shell] {
    // One line: a long name is cut so that the line fits its row.
    std::string_view f(msg::SHELL_FAIL);
    size_t at = f.find("%s");
    std_out(f.substr(0, at));
    text_out(fit_columns(name_text(shell), kCols - 1 - static_cast<int>(f.size() - 2)));
    std_out(f.substr(at + 2));
    rgetch();
  };
  trip.back = TakeBack::ClearedView;
  hand_over(argv, trip);
}

}  // namespace pamu
