#include "core/msglist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compose/upload_entries.h"
#include "compose/upload_rewrite.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/list.h"
#include "log/reader.h"
#include "messages.h"
#include "platform/sgr.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

// The columns of a row: number, kind, board and message number or title, the header's date,
// ID, handle (an Internet mail's address), the answered mark, line count, one blank between
// each.
constexpr int kNumberCols = 7;
constexpr int kKindCols = 6;
constexpr int kSubjectCols = 19;
constexpr int kDateCols = 8;  // "YY/MM/DD", as the host writes it
constexpr int kIdCols = 8;
constexpr int kHandleCols = 18;
constexpr int kMarkCols = 2;
constexpr int kLinesCols = 4;  // and "L"

// The list's rows stand from row 3, under the column names; its keys on the bottom row.
constexpr int kHeadRow = 2;
constexpr int kFirstRow = 3;

std::string without_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  return s;
}

std::string row_of(std::string_view number,
                   std::string_view mark,
                   std::string_view kind,
                   std::string_view subject,
                   std::string_view date,
                   std::string_view id,
                   std::string_view handle,
                   std::string_view lines) {
  return fit_field(number, kNumberCols) + ' ' + fit_field(kind, kKindCols) + ' ' +
         fit_field(subject, kSubjectCols) + ' ' + fit_field(date, kDateCols) + ' ' +
         fit_field(id, kIdCols) + ' ' +
         fit_field(handle, kHandleCols) + ' ' + fit_field(mark, kMarkCols) + ' ' +
         fit_field(lines, kLinesCols + 1);
}

// What the answer to a message would name, as the reply composer writes it: the board and
// message number of a board message, the sender (or the address of an Internet mail) and the
// title of a mail.
std::string answer_key_of(const MessageSummary& m) {
  const MessageFields& f = m.fields;
  if (m.kind != 'M')
    return answer_key(EntryKind::BoardReply, f.b_no, f.mess_no);
  if (f.inet == 1)
    return answer_key(EntryKind::InetReply, f.address, f.title);
  return answer_key(EntryKind::MailReply, f.id, f.title);
}

// The limit of "&": the messages listed and the text they hold; off, every message.
struct Limit {
  bool on = false;
  std::vector<int> numbers;
  std::string text;
} g_limit;

// The message of row i of the list.
long number_of(size_t i) {
  return g_limit.on ? g_limit.numbers[i] : static_cast<long>(i) + 1;
}

// The rows of the screen, read when drawn. The rows of a page or so are kept, since moving the
// selection draws its old and its new row again.
class Rows {
 public:
  Rows(TextFile& messages, TextFile& pointers, const AnsweredMessages& answered)
      : reader_(messages, pointers), answered_(answered) {}

  std::string operator()(size_t i) {
    auto it = kept_.find(i);
    if (it != kept_.end())
      return it->second;
    if (kept_.size() >= kKeep)
      kept_.clear();
    MessageSummary m;
    std::string row = reader_.read(number_of(i), m)
                          ? message_list_row(m, answered_.answers(m))
                          : fit_field(fit_number(number_of(i), kNumberCols), kCols);
    return kept_.emplace(i, std::move(row)).first->second;
  }

 private:
  static constexpr size_t kKeep = 256;
  SummaryReader reader_;
  const AnsweredMessages& answered_;
  std::unordered_map<size_t, std::string> kept_;
};

// The line above the column names while the list is limited: the text (shown as text, cut to
// what the row leaves it) and how many messages of the log hold it.
void draw_limit_line(int row) {
  char count[64];
  std::snprintf(count, sizeof count, msg::LIST_LIMIT_COUNT, g_limit.numbers.size(),
                static_cast<long long>(mcount));
  const int room = kCols - static_cast<int>(std::strlen(msg::LIST_LIMIT_TEXT) +
                                            std::strlen(msg::LIST_LIMIT_END) + std::strlen(count));
  locate(row, 0);
  std_out(msg::LIST_LIMIT_TEXT);
  text_out(fit_columns(g_limit.text, room));
  std_out(msg::LIST_LIMIT_END);
  std_out(count);
}

}  // namespace

void AnsweredMessages::read(const std::string& upload_path) {
  keys_.clear();
  std::string file;
  if (read_upload(upload_path, file) != 1)
    return;
  for_each_entry(file, [this](const UploadEntry& e) {
    std::string k = answered_key(e);
    if (!k.empty())
      keys_.insert(std::move(k));
  });
}

bool AnsweredMessages::answers(const MessageSummary& m) const {
  return !keys_.empty() && keys_.count(answer_key_of(m)) > 0;
}

void set_message_list_limit(std::vector<int> numbers, std::string text) {
  g_limit = {true, std::move(numbers), std::move(text)};
}

void clear_message_list_limit() {
  g_limit = {};
}

bool message_list_limited() {
  return g_limit.on;
}

std::string message_list_row(const MessageSummary& m, bool answered) {
  const MessageFields& f = m.fields;
  const bool mail = m.kind == 'M';
  std::string subject, handle;
  if (mail) {
    subject = without_line_end(f.title);
    handle = f.inet == 1 ? f.address : "";
  } else {
    subject = f.b_no + " #" + f.mess_no;
    handle = f.handle;
  }
  char date[16] = "";
  if (m.dated)
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", m.date.year % 100, m.date.month,
                  m.date.day);
  // The fields as the message's rows show them: with LOG_COLOUR without their sequences.
  auto shown = [](const std::string& field) {
    return log_col == 1 ? without_sequences(field) : field;
  };
  return row_of(fit_number(m.number, kNumberCols), answered ? msg::LIST_ANSWERED : "",
                mail ? msg::LIST_MAIL : msg::LIST_BOARD, shown(subject), date, shown(f.id),
                shown(handle),
                fit_number(m.lines, kLinesCols) + "L");
}

std::string message_list_head() {
  return row_of(msg::LIST_HEAD_NUMBER, "", msg::LIST_HEAD_KIND, msg::LIST_HEAD_SUBJECT,
                msg::LIST_HEAD_DATE, msg::LIST_HEAD_ID, msg::LIST_HEAD_HANDLE,
                msg::LIST_HEAD_LINES);
}

void message_list() {
  // A limited list says so above its column names, which go one row down.
  const int lift = g_limit.on ? 1 : 0;
  t_vram(1);
  locate(kHeadRow, 0);
  std_out("\x1b[0J");
  if (g_limit.on)
    draw_limit_line(kHeadRow);
  locate(kHeadRow + lift, 0);
  std_out(message_list_head());

  AnsweredMessages answered;
  answered.read(sv.upfil);
  Rows rows(*wri, *pnt, answered);
  PageView view(kFirstRow + lift, exline + 24 - kFirstRow - lift + 1);
  const size_t count = g_limit.on ? g_limit.numbers.size() : static_cast<size_t>(mcount);
  List list(
      count, [&rows](size_t i) { return rows(i); }, view);
  list.set_footer(exline + 25, mouseflg == 1 ? msg::LIST_BAR_MOUSE : msg::LIST_BAR_KEYS);
  // The shown message, or in a limited list the first listed from it on.
  const auto& only = g_limit.numbers;
  list.select(g_limit.on ? static_cast<size_t>(std::lower_bound(only.begin(), only.end(), rcount) -
                                               only.begin())
                         : (rcount >= 1 ? static_cast<size_t>(rcount - 1) : 0));
  if (std::optional<size_t> chosen = list.run({.paging = true})) {
    message_jump(static_cast<int>(number_of(*chosen)));
    return;
  }
  // The rows below row 25 are not saved: what the list drew there goes first.
  locate(kHeadRow, 0);
  std_out("\x1b[0J");
  restore_screen();
}

}  // namespace pamu
