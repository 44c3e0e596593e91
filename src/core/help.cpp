#include "core/help.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/viewer.h"
#include "messages.h"

namespace pamu {

namespace {

struct HelpText {
  int row, col;
  const char* text;
};

// What every page shows besides the commands: the title, how to leave, and the footers.
constexpr HelpText kFixed[] = {
    {2, 0, msg::HELP_TITLE},
    {2, 54, msg::HELP_PRESS},
    {23, 52, msg::HELP_MOUSE},
    {24, 38, msg::HELP_TYPE},
};

// The command lines stand at column 8 of rows 4 to 22, on every page.
constexpr int kCol = 8;
constexpr int kFirstRow = 4;
constexpr int kLinesPerPage = 22 - kFirstRow + 1;

// The key that turns to the next page of "?", named like a command on row 23 (left of the
// footer) of a page that has one after it.
constexpr int kNextPageKey = ' ';
constexpr int kNextPageRow = 23;

bool first_page(const HelpLine& l) {
  return l.text && l.row >= kFirstRow && l.row < kFirstRow + kLinesPerPage;
}
bool later_page(const HelpLine& l) {
  return l.text && l.row == kLaterPage;
}

void draw(const HelpLine& l, int row) {
  locate(row, kCol);
  direct_out(l.text);
  if (l.name) {
    text_out(l.name());
    if (l.end)
      direct_out(l.end);
  }
}

int later_lines(std::span<const Command> table) {
  int n = 0;
  for (const Command& c : table)
    for (const HelpLine& l : c.help)
      n += later_page(l);
  return n;
}

}  // namespace

int later_help_pages(std::span<const Command> table) {
  return std::max(1, (later_lines(table) + kLinesPerPage - 1) / kLinesPerPage);
}

bool help(std::span<const Command> table, int page) {
  for (const HelpText& t : kFixed) {
    locate(t.row, t.col);
    direct_out(t.text);
  }
  int later = 0;  // lines of "?" met so far
  for (const Command& c : table) {
    for (const HelpLine& l : c.help) {
      if (page == 0 && first_page(l))
        draw(l, l.row);
      if (!later_page(l))
        continue;
      if (page > 0 && later / kLinesPerPage + 1 == page)
        draw(l, kFirstRow + later % kLinesPerPage);
      later++;
    }
  }
  const bool more = page > 0 && page < later_help_pages(table);
  if (more) {
    locate(kNextPageRow, kCol);
    direct_out(msg::HELP_NEXT_PAGE);
  }
  return more;
}

void help_screen_for(std::span<const Command> table) {
  t_vram(1);
  locate(2, 0);
  std_out("\x1b[0J");
  help(table, 0);
  rgetch();  // any key or click ends it; it is not run as a command
  restore_screen();
}

void later_help_screen_for(std::span<const Command> table) {
  t_vram(1);
  for (int page = 1;; page++) {
    locate(2, 0);
    std_out("\x1b[0J");
    const bool more = help(table, page);
    // Any other key or click ends the help; it is not run as a command.
    if (rgetch() != kNextPageKey || !more)
      break;
  }
  restore_screen();
}

void help_screen() {
  help_screen_for(viewer_commands());
}

void later_help_screen() {
  later_help_screen_for(viewer_commands());
}

}  // namespace pamu
