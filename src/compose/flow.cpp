#include "compose/flow.h"

#include <cerrno>
#include <string>
#include <vector>

#include "console/choice.h"
#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "console/handover.h"
#include "console/input.h"
#include "console/str_input.h"
#include "messages.h"
#include "session/state.h"
#include "session/userfile.h"

namespace pamu {

namespace {

// The quote lines put into the edit file, in their order, so that the lines the user leaves
// alone come back with their own bytes.
OriginalLines g_originals;

// Up to eight line numbers, "3, 7, 12", and "..." after them when there are more.
std::string line_list(const std::vector<int>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size() && i < 8; i++) {
    if (i)
      out += ", ";
    out += std::to_string(lines[i]);
  }
  if (lines.size() > 8)
    out += ", ...";
  return out;
}

// Hands the screen to the editor and takes it back. An editor that cannot be started is
// reported on row 2; the flow goes on with the edit file as it was.
void run_editor(const std::string& f, const std::string& fn) {
  std::vector<std::string> argv = editor_argv(editor, f);
  ScreenTrip trip;
  trip.back = TakeBack::StatusBar;
  trip.bar_name = fn.c_str();
  if (hand_over(argv, trip) == -1) {
    locate(2, 0);
    std_out("\x1b[0K");
    std_out(msg::COMPOSE_EDITOR_FAIL);
    show_name(argv.empty() ? std::string() : argv[0]);
  }
}

enum class Check { Go, Edit, Cancel };

// What the editor left that the host would take otherwise than the user meant: a line "//"
// would end the text early, a character CP932 cannot hold would be lost. The user is told
// which lines, and chooses: back to the editor, cancel, or (only for the characters) go on.
Check check_body(const EditedBody& body) {
  if (body.slash_lines.empty() && body.lost_lines.empty())
    return Check::Go;
  locate(2, 0);
  std_out("\x1b[0J");
  locate(2, 0);
  if (!body.slash_lines.empty())
    std_printf(msg::COMPOSE_SLASH_LINES, line_list(body.slash_lines).c_str());
  if (!body.lost_lines.empty())
    std_printf(msg::COMPOSE_LOST_LINES, line_list(body.lost_lines).c_str());
  bool may_go = body.slash_lines.empty();
  std_out(may_go ? msg::COMPOSE_ASK_LOST : msg::COMPOSE_ASK_SLASH);
  std_out("\x1b[>5l");
  Check answer;
  for (;;) {
    int c = rgetch();
    if (c == 'e' || c == 'E') {
      answer = Check::Edit;
      break;
    }
    if (may_go && (c == 'y' || c == 'Y')) {
      answer = Check::Go;
      break;
    }
    if (c == 'n' || c == 'N' || c == 27 || c == -1) {
      answer = Check::Cancel;
      break;
    }
  }
  std_out("\x1b[>5h");
  locate(2, 0);
  std_out("\x1b[0J");
  return answer;
}

}  // namespace

int file_open(const std::string& u) {
  int fd = upload_open(u);
  // One that is there but no regular file (it was at start-up) drops the entry as a failed
  // write does; the reader goes on.
  if (fd < 0 && errno != EINVAL)
    fatal(msg::COMPOSE_UPLOAD_OPEN_FAIL);
  return fd;
}

bool editfile_open(const std::string& f, UserText& text) {
  // Read back as the working file it is: what the editor (or anyone) left at its name is not
  // followed when it is a symbolic link, nor read when it is another file of the user's.
  text = read_user_lines(f, UserFileKind::Working);
  if (text.ok)
    return true;
  notice_start();
  std_out(msg::COMPOSE_EDIT_OPEN_FAIL);
  notice_end();
  return false;
}

void guide_line(int width, char ch) {
  std_out(std::string(17, ' ') + std::string(static_cast<size_t>(width), ch) + "\n");
}

bool field_input(char* buf, int length, int mode, const char* name, int st) {
  std_out("\x1b[>5l");
  if (str_input(buf, length, mode, name, st) == 0) {
    std_out("\x1b[>5h");
    restore_screen();
    return false;
  }
  return true;
}

bool prompt_field(char* buf, int width, char ch, const char* prompt) {
  guide_line(width, ch);
  std_out(prompt);
  if (!field_input(buf, width, 0, "", 0))
    return false;
  std_out("\x1b[>5h");
  return true;
}

void make_edit_file(const std::string& f, bool quote) {
  std::vector<std::string> lines;
  if (quote) {
    for (int i = 0; i < btm && i < kBuffRows; i++)
      // A line end inside a line of the log (a bare CR) would split the line in the edit file
      // and send its rest to the host as a line of its own.
      lines.push_back(quot + without_line_ends(buff[i]));
  }
  make_edit_file_of(f, lines);
}

void make_edit_file_of(const std::string& f, const std::vector<std::string>& lines) {
  g_originals = original_lines(lines);
  if (!write_user_lines(f, lines))
    fatal(msg::COMPOSE_EDIT_CREATE_FAIL, f);
}

std::vector<std::string> editor_argv(const std::string& editor_setting, const std::string& f) {
  std::vector<std::string> argv;
  size_t i = 0;
  while (i < editor_setting.size()) {
    size_t j = editor_setting.find_first_of(" \t", i);
    if (j == std::string::npos)
      j = editor_setting.size();
    if (j > i)
      argv.push_back(editor_setting.substr(i, j - i));
    i = j + 1;
  }
  if (argv.empty())
    return argv;
  // A path that begins with "-" would be taken for an option.
  argv.push_back(!f.empty() && f[0] == '-' ? "./" + f : f);
  return argv;
}

bool edit_text(const std::string& f, const std::string& fn, EditedBody& body) {
  for (;;) {
    run_editor(f, fn);
    UserText text;
    if (!editfile_open(f, text))
      return false;  // nothing to write: the entry is dropped
    body = edited_body(text.lines, text.unmappable_lines, g_originals);
    Check c = check_body(body);
    if (c == Check::Go)
      return true;
    if (c == Check::Cancel) {
      restore_screen();
      return false;
    }
  }
}

bool edit_and_write(const std::string& f,
                    const std::string& u,
                    const std::string& fn,
                    const EntrySpec& entry) {
  EditedBody body;
  if (!edit_text(f, fn, body))
    return false;
  if (ask(msg::COMPOSE_WRITE_ASK, 1, kPairConfirm) != 1) {
    restore_screen();
    return false;
  }
  int fd = file_open(u);
  std::string head;
  if (has_reply_header(entry.kind) && !restitle.empty())
    head = title_conv(restitle, b_no, mess_no, handle, kReplyHeadMax);
  std::string bytes =
      entry_bytes(entry_header(entry.kind, entry.first, entry.second), head, body.text);
  int64_t partial_at = 0;
  Appended done = fd < 0 ? Appended::Dropped : append_entry(u, fd, bytes, &partial_at);
  if (done != Appended::Written) {
    notice_start();
    if (done == Appended::Partial) {
      // Part of the entry stays for the terminal program to send: the user must know where.
      std_printf(msg::COMPOSE_UPLOAD_PARTIAL, static_cast<long long>(partial_at));
      std_out_with_name(msg::COMPOSE_UPLOAD_PARTIAL_FILE, u);
    } else {
      std_out(msg::COMPOSE_UPLOAD_WRITE_FAIL);
    }
    notice_end();
    return false;
  }
  open_flg = 1;
  restore_screen();
  return true;
}

}  // namespace pamu
