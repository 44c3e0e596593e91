#include "compose/queue.h"

#include <cstdio>
#include <optional>
#include <unordered_map>

#include "compose/flow.h"
#include "compose/upload.h"
#include "compose/upload_rewrite.h"
#include "console/choice.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "console/list.h"
#include "console/pager.h"
#include "messages.h"
#include "platform/lines.h"
#include "platform/sjis.h"
#include "session/state.h"

namespace pamu {

namespace {

// The columns of a row: place, kind, target, title, line count, one blank between each; an
// Other row's first line takes the target's and the title's columns.
constexpr int kPlaceCols = 5;
constexpr int kKindCols = 14;
constexpr int kTargetCols = 16;
constexpr int kTitleCols = 36;
constexpr int kLinesCols = 4;  // and "L"

// The list's rows stand from row 3, under the column names; its keys on the bottom row.
constexpr int kHeadRow = 2;
constexpr int kFirstRow = 3;

const char* form_words(EntryForm form) {
  switch (form) {
    case EntryForm::BoardReply:
      return msg::QUEUE_BOARD_REPLY;
    case EntryForm::BoardPost:
      return msg::QUEUE_BOARD_POST;
    case EntryForm::MailReply:
      return msg::QUEUE_MAIL_REPLY;
    case EntryForm::Mail:
      return msg::QUEUE_MAIL;
    case EntryForm::InetReply:
      return msg::QUEUE_INET_REPLY;
    case EntryForm::InetMail:
      return msg::QUEUE_INET_MAIL;
    case EntryForm::Other:
      break;
  }
  return msg::QUEUE_OTHER;
}

// Where an entry goes: the board and message number of a board reply, else its first field.
std::string target_of(const UploadEntry& e) {
  if (e.form == EntryForm::BoardReply)
    return std::string(e.target) + " #" + std::string(e.number);
  return std::string(e.target);
}

std::string row_of(std::string_view place,
                   std::string_view kind,
                   std::string_view target,
                   std::string_view title,
                   std::string_view lines) {
  return fit_field(place, kPlaceCols) + ' ' + fit_field(kind, kKindCols) + ' ' +
         fit_field(target, kTargetCols) + ' ' + fit_field(title, kTitleCols) + ' ' +
         fit_field(lines, kLinesCols + 1);
}

// The upload file as the list shows it: its bytes and where each row starts; a row is read
// from its start when it is drawn. A change that the rewrite put in place alone is made to the
// bytes held as well; after any other outcome the file is read again.
class Queue {
 public:
  Queue(const std::string& up, const std::string& f, const std::string& fn)
      : up_(up), f_(f), fn_(fn) {}

  // 1 read, 0 no such file, -1 not readable.
  int load() {
    // The old text is given back first: the file is never held twice.
    std::string().swap(file_);
    std::vector<size_t>().swap(starts_);
    kept_.clear();
    int got = read_upload(up_, file_);
    if (got == 1)
      starts_ = entry_starts(file_);
    return got;
  }
  size_t count() const { return starts_.size(); }
  std::string row(size_t i) { return queue_row(entry(i), i); }

  // The whole screen of the list: the column names, the rows and the keys.
  void draw(List& list) const {
    locate(kHeadRow, 0);
    std_out("\x1b[0J");
    locate(kHeadRow, 0);
    std_out(queue_head());
    list.show();
  }

  void view(size_t i);
  ListAfter drop(List& list);
  ListAfter edit(List& list);

 private:
  // Row i, read from its start; the rows of a page or so are kept, since moving the selection
  // draws its old and its new row again.
  const UploadEntry& entry(size_t i) {
    auto it = kept_.find(i);
    if (it != kept_.end())
      return it->second;
    if (kept_.size() >= kKeep)
      kept_.clear();
    return kept_.emplace(i, entry_at(file_, starts_[i])).first->second;
  }
  // A notice on row 2 over the list, until a key or a click; then the list again.
  void notice(List& list, const char* text) const {
    notice_start();
    std_out(text);
    rgetch();
    draw(list);
  }
  // The bytes [from, to) of row k, which the file held, replaced by `with` as the rewrite did,
  // and the rows' starts made those of the new bytes.
  void replaced(size_t k, size_t from, size_t to, std::string_view with);
  // Puts `make` in the place of the file the list was read from; `from`, `to` and `with` say
  // what it changes in row k. Says what went wrong, and reads the file again after anything but
  // a plain rewrite; Leave when the list has nothing more to show.
  ListAfter rewrite(List& list,
                    const MakeContent& make,
                    size_t k,
                    size_t from,
                    size_t to,
                    std::string_view with,
                    bool edited);

  static constexpr size_t kKeep = 256;
  const std::string &up_, &f_, &fn_;
  std::string file_;
  std::vector<size_t> starts_;
  std::unordered_map<size_t, UploadEntry> kept_;
};

void Queue::view(size_t i) {
  const UploadEntry e = entry(i);
  const std::vector<QueueRow> rows = entry_rows(file_, e);
  locate(kHeadRow, 0);
  std_out("\x1b[0J");
  locate(kHeadRow, 0);
  char banner[64];
  std::snprintf(banner, sizeof banner, msg::QUEUE_VIEW_BANNER, i + 1, starts_.size());
  std::string what = std::string(form_words(e.form)) + "  ";
  if (e.form == EntryForm::Other)
    what += e.title;
  else
    what += target_of(e) + "  " + std::string(e.title);
  const std::string head = banner + what;
  text_out(fit_columns(head, kCols));
  key_bar(exline + 25, mouseflg == 1 ? msg::QUEUE_VIEW_BAR_MOUSE : msg::QUEUE_VIEW_BAR_KEYS);
  page_rows(
      rows.size(),
      [&](size_t k) {
        return std::string(file_.substr(rows[k].start, rows[k].end - rows[k].start));
      },
      kFirstRow, exline + 24);
}

void Queue::replaced(size_t k, size_t from, size_t to, std::string_view with) {
  kept_.clear();
  file_.replace(from, to - from, with);
  entry_starts_changed(file_, starts_, k, to - from, with.size());
}

ListAfter Queue::rewrite(List& list,
                         const MakeContent& make,
                         size_t k,
                         size_t from,
                         size_t to,
                         std::string_view with,
                         bool edited) {
  const Rewritten done = rewrite_upload(up_, file_, make);
  int got = 1;
  if (done == Rewritten::Written) {
    replaced(k, from, to, with);
  } else {
    if (done == Rewritten::Changed || done == Rewritten::Failed) {
      notice_start();
      std_out_with_name(done == Rewritten::Changed ? msg::UPEDIT_CHANGED : msg::UPEDIT_WRITE_FAIL,
                        up_);
      if (edited)
        std_out_with_name(msg::QUEUE_EDIT_KEPT, f_);
      rgetch();
    }
    // The list shows the file as it is now: with what another reader appended, or changed.
    got = load();
  }
  if (got < 0) {
    notice_start();
    std_out_with_name(msg::UPEDIT_READ_FAIL, up_);
    rgetch();
    return ListAfter::Leave;
  }
  if (starts_.empty()) {
    notice_start();
    std_out_with_name(got == 0 ? msg::QUEUE_NONE : msg::QUEUE_EMPTY, up_);
    rgetch();
    return ListAfter::Leave;
  }
  // The selection keeps its place: on the row after the one dropped.
  list.set_count(starts_.size());
  draw(list);
  return ListAfter::Stay;
}

ListAfter Queue::drop(List& list) {
  if (ask(msg::QUEUE_DROP_ASK, 0, kPairConfirm) != 1) {
    draw(list);
    return ListAfter::Stay;
  }
  const size_t k = list.selected();
  const UploadEntry e = entry(k);
  const std::string_view file = file_;
  return rewrite(
      list,
      [&](const PutBytes& put) { return put(file.substr(0, e.start)) && put(file.substr(e.end)); },
      k, e.start, e.end, "", false);
}

ListAfter Queue::edit(List& list) {
  const size_t k = list.selected();
  const UploadEntry e = entry(k);
  if (e.form == EntryForm::Other) {
    notice(list, msg::QUEUE_OTHER_NO_EDIT);
    return ListAfter::Stay;
  }
  make_edit_file_of(f_, entry_text_lines(file_, e));
  EditedBody body;
  if (!edit_text(f_, fn_, body)) {
    draw(list);
    return ListAfter::Stay;
  }
  if (body.text.empty()) {
    notice(list, msg::QUEUE_EDIT_EMPTY);
    return ListAfter::Stay;
  }
  // The text and its end as the entry would hold them; left as it was, nothing is written.
  const std::string text = entry_bytes("", "", body.text);
  const std::string_view file = file_;
  if (file.substr(e.body, e.end - e.body) == text) {
    draw(list);
    return ListAfter::Stay;
  }
  if (ask(msg::COMPOSE_WRITE_ASK, 1, kPairConfirm) != 1) {
    draw(list);
    return ListAfter::Stay;
  }
  return rewrite(
      list,
      [&](const PutBytes& put) {
        return put(file.substr(0, e.body)) && put(text) && put(file.substr(e.end));
      },
      k, e.body, e.end, text, true);
}

}  // namespace

std::string queue_row(const UploadEntry& e, size_t place) {
  const std::string lines = fit_number(static_cast<long long>(e.lines), kLinesCols) + "L";
  const std::string number = fit_number(static_cast<long long>(place) + 1, kPlaceCols);
  if (e.form == EntryForm::Other) {
    return fit_field(number, kPlaceCols) + ' ' + fit_field(msg::QUEUE_OTHER, kKindCols) + ' ' +
           fit_field(e.title, kTargetCols + 1 + kTitleCols) + ' ' +
           fit_field(lines, kLinesCols + 1);
  }
  return row_of(number, form_words(e.form), target_of(e), e.title, lines);
}

std::string queue_head() {
  return row_of(msg::QUEUE_HEAD_PLACE, msg::QUEUE_HEAD_KIND, msg::QUEUE_HEAD_TARGET,
                msg::QUEUE_HEAD_TITLE, msg::QUEUE_HEAD_LINES);
}

std::vector<QueueRow> entry_rows(std::string_view file, const UploadEntry& e) {
  std::vector<QueueRow> out;
  std::string_view bytes, end;
  const std::string_view all = file.substr(0, e.end);
  for (size_t pos = e.start; next_line(all, pos, bytes, end);) {
    const size_t at = static_cast<size_t>(bytes.data() - file.data());
    // Cut before the first character that would pass the row's last column.
    size_t from = 0;
    do {
      size_t k = from;
      while (k < bytes.size()) {
        const size_t w = sjis_lead(static_cast<uint8_t>(bytes[k])) && k + 1 < bytes.size() ? 2 : 1;
        if (k + w - from > static_cast<size_t>(kCols))
          break;
        k += w;
      }
      out.push_back({at + from, at + k});
      from = k;
    } while (from < bytes.size());
  }
  return out;
}

void upload_queue(const std::string& up, const std::string& f, const std::string& fn) {
  t_vram(1);
  Queue q(up, f, fn);
  const int got = q.load();
  if (got < 0 || q.count() == 0) {
    notice_start();
    std_out_with_name(got < 0    ? msg::UPEDIT_READ_FAIL
                      : got == 0 ? msg::QUEUE_NONE
                                 : msg::QUEUE_EMPTY,
                      up);
    notice_end();
    return;
  }
  PageView view(kFirstRow, exline + 24 - kFirstRow + 1);
  List list(
      q.count(), [&q](size_t i) { return q.row(i); }, view);
  list.set_footer(exline + 25, mouseflg == 1 ? msg::QUEUE_BAR_MOUSE : msg::QUEUE_BAR_KEYS);
  list.add_key({{'D', 'd'}, msg::QUEUE_KEY_DROP, [&q](List& l) { return q.drop(l); }});
  list.add_key({{'E', 'e'}, msg::QUEUE_KEY_EDIT, [&q](List& l) { return q.edit(l); }});
  q.draw(list);
  while (std::optional<size_t> i = list.choose({.paging = true})) {
    q.view(*i);
    q.draw(list);
  }
  // The rows below row 25 are not saved: what the list drew there goes first.
  locate(kHeadRow, 0);
  std_out("\x1b[0J");
  restore_screen();
}

}  // namespace pamu
