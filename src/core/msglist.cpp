#include "core/msglist.h"

#include <optional>
#include <string_view>
#include <unordered_map>

#include "compose/upload_entries.h"
#include "compose/upload_rewrite.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/list.h"
#include "log/reader.h"
#include "messages.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

// The columns of a row: number, kind, board and message number or title, ID, handle (an
// Internet mail's address), the answered mark, line count, one blank between each.
constexpr int kNumberCols = 7;
constexpr int kKindCols = 6;
constexpr int kSubjectCols = 26;
constexpr int kIdCols = 8;
constexpr int kHandleCols = 20;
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
                   std::string_view id,
                   std::string_view handle,
                   std::string_view lines) {
  return fit_field(number, kNumberCols) + ' ' + fit_field(kind, kKindCols) + ' ' +
         fit_field(subject, kSubjectCols) + ' ' + fit_field(id, kIdCols) + ' ' +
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
    std::string row =
        reader_.read(static_cast<long>(i) + 1, m)
            ? message_list_row(m, answered_.answers(m))
            : fit_field(fit_number(static_cast<long long>(i) + 1, kNumberCols), kCols);
    return kept_.emplace(i, std::move(row)).first->second;
  }

 private:
  static constexpr size_t kKeep = 256;
  SummaryReader reader_;
  const AnsweredMessages& answered_;
  std::unordered_map<size_t, std::string> kept_;
};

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
  return row_of(fit_number(m.number, kNumberCols), answered ? msg::LIST_ANSWERED : "",
                mail ? msg::LIST_MAIL : msg::LIST_BOARD, subject, f.id, handle,
                fit_number(m.lines, kLinesCols) + "L");
}

std::string message_list_head() {
  return row_of(msg::LIST_HEAD_NUMBER, "", msg::LIST_HEAD_KIND, msg::LIST_HEAD_SUBJECT,
                msg::LIST_HEAD_ID, msg::LIST_HEAD_HANDLE, msg::LIST_HEAD_LINES);
}

void message_list() {
  t_vram(1);
  locate(kHeadRow, 0);
  std_out("\x1b[0J");
  locate(kHeadRow, 0);
  std_out(message_list_head());

  AnsweredMessages answered;
  answered.read(sv.upfil);
  Rows rows(*wri, *pnt, answered);
  PageView view(kFirstRow, exline + 24 - kFirstRow + 1);
  List list(
      static_cast<size_t>(mcount), [&rows](size_t i) { return rows(i); }, view);
  list.set_footer(exline + 25, mouseflg == 1 ? msg::LIST_BAR_MOUSE : msg::LIST_BAR_KEYS);
  list.select(rcount >= 1 ? static_cast<size_t>(rcount - 1) : 0);
  if (std::optional<size_t> chosen = list.run({.paging = true})) {
    message_jump(static_cast<int>(*chosen) + 1);
    return;
  }
  // The rows below row 25 are not saved: what the list drew there goes first.
  locate(kHeadRow, 0);
  std_out("\x1b[0J");
  restore_screen();
}

}  // namespace pamu
