#include "core/help.h"

#include <string>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/shell.h"
#include "messages.h"

namespace pamu {

namespace {

struct HelpText {
  int row, col;
  const char* text;
};

// The row of "!" names the shell that it starts; it is drawn apart from the table.
constexpr int kShellRow = 20;

constexpr HelpText kTexts[] = {
    {2, 0, msg::HELP_TITLE},  {2, 54, msg::HELP_PRESS},    {4, 8, msg::HELP_NEXT},
    {5, 8, msg::HELP_PREV},   {6, 8, msg::HELP_UP},        {7, 8, msg::HELP_DOWN},
    {8, 8, msg::HELP_RES},    {9, 8, msg::HELP_SHIFT_R},   {10, 8, msg::HELP_WRITE},
    {11, 8, msg::HELP_MOVE},  {12, 8, msg::HELP_Z},        {13, 8, msg::HELP_CUT},
    {14, 8, msg::HELP_PRINT}, {15, 8, msg::HELP_INTERNET}, {16, 8, msg::HELP_SAVE},
    {17, 8, msg::HELP_JUMP},  {18, 8, msg::HELP_EDIT},     {19, 8, msg::HELP_HELP},
    {21, 8, msg::HELP_PANIC}, {22, 8, msg::HELP_QUIT},     {23, 52, msg::HELP_MOUSE},
    {24, 38, msg::HELP_TYPE},
};

}  // namespace

void help() {
  for (const HelpText& t : kTexts) {
    locate(t.row, t.col);
    direct_out(t.text);
  }
  locate(kShellRow, 8);
  direct_out(msg::HELP_SHELL_KEY);
  text_out(shell_display_name());
  direct_out(msg::HELP_SHELL_END);
}

void help_screen() {
  t_vram(1);
  locate(2, 0);
  std_out("\x1b[0J");
  help();
  rgetch();
  restore_screen();
}

}  // namespace pamu
