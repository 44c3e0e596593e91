#include "log/logcut.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/eexit.h"
#include "log/index_io.h"
#include "log/log_charset.h"
#include "log/log_patterns.h"
#include "log/pointer_file.h"
#include "log/scan_kernels.h"
#include "messages.h"
#include "platform/cp932_utf8.h"
#include "session/state.h"
#include "session/textfile.h"

namespace pamu {

namespace {

// A line up to this length is seen whole; longer ones are handled piece by piece, so that one
// line of the log never has to be held in memory whole.
constexpr size_t kPiece = 64 * 1024;

// The bulk scan looks at the log's buffer a block at a time. First the places that need a look
// are listed (see FindEvents); every other line is plain: it ends with CR LF, holds no status
// text, and no header, prompt or board line begins with its first byte. In a message a plain
// line only joins the bytes to copy; between messages it is passed over.
constexpr size_t kBlock = 16 * 1024;

// What a line is to the scan.
enum class LineRole : uint8_t {
  Body,     // a line of the open message: copied
  Header,   // the first line of a message: copied, the message opened
  Outside,  // a line between messages: not copied
};

// One run over the log. With `screen` it is the title screen's indexer: it draws the counts
// and the progress, fills the board table and empties the keyboard buffer; without, it only
// writes the two files.
class Indexer {
 public:
  Indexer(TextFile& in, TextFile& out, TextFile& pointers, bool screen)
      : in_(&in), out_(&out), pnt_(&pointers), screen_(screen) {}
  Indexer(TextFile& in, IndexSink& sink)
      : in_(&in), out_(nullptr), pnt_(nullptr), screen_(false), sink_(&sink) {}
  IndexResult run();

 private:
  template <class Ended>
  LineRole take(std::string_view text, bool newline, bool ends, Ended&& ended);
  void copy_line(LinePiece& p);
  void skip_rest(LinePiece& p);
  bool is_end_line(LinePiece& p);
  bool rest_contains(LinePiece& p);
  void board_line(std::string_view text, bool newline);
  void progress();
  void show_percent(int pc);
  void start_message(char kind);
  void one_line(LinePiece& p);
  void scan_fast();
  void counted();
  void read_on();
  void keep_up();
  void draw_counts();
  void start_screen();
  void finish_screen(const IndexResult& r);
  bool next(LinePiece& p) {
    if (looking_)
      look(io_->window(kPiece + 2));
    return io_->read_piece(kPiece, p);
  }
  void look(std::string_view ahead);
  void read_as_utf8();
  // Bytes of the open message into the message file (from a UTF-8 log, in CP932), or to the
  // export's sink as they are.
  void emit(std::string_view bytes) {
    if (sink_) {
      sink_failed_ = sink_failed_ || !sink_->bytes(bytes);
      return;
    }
    io_->put(bytes);
  }
  // A write of the message file or the pointer file has failed (a full disk, the file-size
  // limit): what is read after it could not be kept, so the scan stops.
  bool write_failed() const {
    if (sink_)
      return sink_failed_;
    return io_->msg_failed() || io_->rec_failed() || out_->error() || pnt_->error();
  }

  TextFile* const in_;   // the log
  TextFile* const out_;  // the message file
  TextFile* const pnt_;  // the pointer file
  const bool screen_;
  LogPatterns pats_;
  std::unique_ptr<IndexIo> io_;
  ScanTables tables_;
  FindEvents find_ = nullptr;
  std::unique_ptr<uint32_t[]> events_;
  int64_t log_size_ = 0;
  bool in_message_ = false;
  int board_count_ = 0, mail_count_ = 0;
  int last_board_ = 0;
  int shown_board_ = 0, shown_mail_ = 0;  // the counts as drawn
  unsigned tick_ = 0, reads_ = 0;
  std::chrono::steady_clock::time_point last_draw_;
  bool show_progress_ = false;
  LogProgress prog_;
  // The character set: every byte up to ascii_until_ has been ASCII; at the first other byte
  // the log is told to be CP932 or UTF-8 (log/log_charset.h).
  bool looking_ = true;
  int64_t ascii_until_ = 0;
  bool utf8_ = false;
  // Marks in board names (not in the message file): characters CP932 cannot hold, ill-formed
  // sequences.
  int64_t board_replaced_ = 0, board_bad_ = 0;
  // In place of the message file and the pointer file (index_log with a sink).
  IndexSink* const sink_ = nullptr;
  bool sink_failed_ = false;
};

// Writes the whole physical line, however long, with CR LF at its end.
void Indexer::copy_line(LinePiece& p) {
  for (;;) {
    if (p.end) {
      if (p.crlf) {
        emit(std::string_view(p.text.data(), p.text.size() + 2));
      } else {
        emit(p.text);
        emit("\r\n");
      }
      return;
    }
    emit(p.text);
    read_on();
    if (!next(p)) {
      emit("\r\n");
      return;
    }
  }
}

void Indexer::skip_rest(LinePiece& p) {
  while (!p.end && next(p))
    read_on();
}

// For a line longer than one piece: looks through the rest of it for the patterns that may
// stand anywhere, then goes back to its start so that it can be examined or copied.
bool Indexer::rest_contains(LinePiece& p) {
  int64_t start = io_->tell() - static_cast<int64_t>(p.text.size());
  size_t keep = pats_.longest_anywhere() - 1;
  std::string tail(p.text.substr(p.text.size() - std::min(keep, p.text.size())));
  bool found = false;
  LinePiece q;
  while (!found && next(q)) {
    read_on();
    keep = std::max(keep, pats_.longest_anywhere() - 1);  // the log may just have become UTF-8
    std::string joint = tail + std::string(q.text.substr(0, std::min(keep, q.text.size())));
    found = pats_.contains_anywhere(joint) || pats_.contains_anywhere(q.text);
    tail += q.text.substr(q.text.size() - std::min(keep, q.text.size()));
    if (tail.size() > keep)
      tail.erase(0, tail.size() - keep);
    if (q.end)
      break;
  }
  io_->seek(start);
  next(p);
  return found;
}

bool Indexer::is_end_line(LinePiece& p) {
  if (pats_.end_line(p.text))
    return true;
  return !p.end && rest_contains(p);
}

void Indexer::board_line(std::string_view text, bool newline) {
  if (!screen_)
    return;
  std::string cp932;
  if (utf8_) {
    Utf8ToCp932 c;
    c.add(text, cp932);
    c.finish(cp932);
    board_replaced_ += c.replaced() - c.bad();
    board_bad_ += c.bad();
    text = cp932;
  }
  // The board number stands in characters 3 and 4: leading blanks, then the digits.
  int n = 0;
  size_t i = 2;
  while (i < 4 && i < text.size() && text[i] == ' ')
    i++;
  while (i < 4 && i < text.size() && text[i] >= '0' && text[i] <= '9')
    n = n * 10 + (text[i++] - '0');
  if (n <= last_board_ || text.size() < 4 || blist.max_blist >= 100)
    return;
  last_board_ = n;
  // The name: characters 16 to 48, or the rest of the line from 16 with its line end.
  std::string line(text.substr(0, 48));
  if (newline && line.size() < 48)
    line += '\n';
  std::string name = line.size() > 15 ? line.substr(15, 33) : std::string();
  char* dst = blist.board_str[blist.max_blist];
  std::memset(dst, 0, sizeof blist.board_str[0]);
  std::memcpy(dst, name.data(), std::min(name.size(), sizeof blist.board_str[0] - 1));
  blist.board_no[blist.max_blist] = n;
  blist.max_blist++;
  // The name is text from the log: shown as text, its line end (kept in the table) left out.
  std::string_view shown(dst);
  if (shown.ends_with('\n'))
    shown.remove_suffix(1);
  locate(21, 36);
  text_out(shown);
  draw_counts();
  console_flush_throttled();
}

// The counts stand in four columns before their unit: a larger count is shown in a compact form
// that keeps the unit in its place.
void Indexer::draw_counts() {
  if (board_count_ != shown_board_) {
    locate(20, 24);
    direct_out(fit_number(board_count_, 4));
    shown_board_ = board_count_;
  }
  if (mail_count_ != shown_mail_) {
    locate(21, 24);
    direct_out(fit_number(mail_count_, 4));
    shown_mail_ = mail_count_;
  }
}

// The counts change with every message; they are drawn as often as the terminal can be brought
// up to date, which leaves the indexer's speed to the reading and copying.
void Indexer::counted() {
  if ((++tick_ & 63) == 0)
    keep_up();
}

// The same after every stretch of the log read, so that the screen keeps up with the window even
// while no message is found (a long run of lines between messages, one huge line).
void Indexer::read_on() {
  if ((++reads_ & 15) == 0)
    keep_up();
}

void Indexer::keep_up() {
  if (!screen_)
    return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < std::chrono::milliseconds(20))
    return;
  last_draw_ = now;
  // Keys typed while the log is read are dropped, as they are at its end. Taking them from the
  // input as the work goes on also notices a change of the window's size: a window made too
  // small shows its one line at once, and the screen comes back when it is large enough.
  kcls();
  draw_counts();
  console_flush_throttled();
}

void Indexer::progress() {
  int pc = prog_.at(io_->tell());
  if (pc >= 0)
    show_percent(pc);
}

void Indexer::show_percent(int pc) {
  locate(20, 64);
  direct_printf("%3d", pc);
  draw_counts();
  console_flush_throttled();
}

void Indexer::start_message(char kind) {
  if (sink_)
    sink_failed_ = sink_failed_ || !sink_->start(kind);
  else
    io_->mark(kind);
  if (kind == 'W')
    board_count_++;
  else
    mail_count_++;
  counted();
}

// Where a message ends, the one rule for both ways of reading the log. Inside a message every
// line is body text until an end line (`ends`, asked for only inside a message); that line ends
// the message, and `ended` is called before anything else happens, so the message's bytes are all
// in the message file before the next record takes its offset. The end line is then taken as a
// line between messages: a header opens the next message, a board list line goes into the board
// table, a prompt is passed over. `newline`: the line ended with a line end.
template <class Ended>
inline LineRole Indexer::take(std::string_view text, bool newline, bool ends, Ended&& ended) {
  if (in_message_) {
    if (!ends)
      return LineRole::Body;
    in_message_ = false;
    ended();
  }
  if (const char kind = pats_.header_kind(text)) {
    start_message(kind);
    in_message_ = true;
    return LineRole::Header;
  }
  if (text.size() >= 2 && text[0] == '0' && text[1] == '0')
    board_line(text, newline);
  return LineRole::Outside;
}

// One line through the piece reader: any length, any line end or none.
void Indexer::one_line(LinePiece& p) {
  const bool ends = in_message_ && is_end_line(p);
  switch (take(p.text, p.end && p.newline, ends, [] {})) {
    case LineRole::Body:
      copy_line(p);
      if (show_progress_)
        progress();
      break;
    case LineRole::Header:
      copy_line(p);
      break;
    case LineRole::Outside:
      skip_rest(p);
      if (show_progress_)
        progress();
      break;
  }
}

// The same rules, in bulk, straight from the log's buffer. One pass over the bytes finds the
// line ends and the places where a status text may start, sixteen bytes at a time; the lines
// of a message that end with CR LF are copied as they stand, many at a time. Returns at a line
// it leaves to the piece reader (one that does not fit in the buffer, or the last one without a
// line end), or at the end of the log.
void Indexer::scan_fast() {
  if (!pats_.fast_scan())
    return;
  if (!events_) {
    events_ = std::make_unique<uint32_t[]>(kBlock + 64 + 1);
    tables_ = ScanTables::from(pats_);
    find_ = best_finder();
  }
  for (;;) {
    std::string_view w = io_->window(kPiece + 2);
    if (w.empty())
      return;
    if (looking_)
      look(w);
    const int64_t base = io_->tell();
    const char* const b = w.data();
    const size_t n = w.size();
    const char* s = b;    // start of the current line
    const char* run = b;  // start of the message bytes still to be copied

    auto line_end = [&](const char* nl) {
      const bool crlf = nl > s && nl[-1] == '\r';
      const std::string_view text(s, nl - s - crlf);
      const char* const after = nl + 1;
      const bool ends = in_message_ && pats_.end_line(text);
      const LineRole role = take(text, true, ends, [&] {
        if (run < s)
          emit(std::string_view(run, s - run));
      });
      if (role == LineRole::Body) {
        if (!crlf) {
          emit(std::string_view(run, nl - run));
          emit("\r\n");
          run = after;
        }
        s = after;
        if (show_progress_ && base + (s - b) >= prog_.next_at())
          show_percent(prog_.at(base + (s - b)));
        return;
      }
      if (role == LineRole::Header) {
        run = s;
        if (!crlf) {
          emit(std::string_view(s, nl - s));
          emit("\r\n");
          run = after;
        }
        s = after;
        return;
      }
      s = after;
      if (show_progress_ && base + (s - b) >= prog_.next_at())
        show_percent(prog_.at(base + (s - b)));
    };
    // The plain lines from s up to `to` (a line start) were passed over; the progress rule
    // applies after each of them, at most one mark per line.
    auto passed_over = [&](size_t to) {
      size_t at = s - b;
      while (show_progress_ && at < to) {
        const int64_t due = prog_.next_at() - 1 - base;  // first line end that passes a mark
        if (due >= static_cast<int64_t>(to))
          break;
        const size_t from = std::max<int64_t>(due, static_cast<int64_t>(at));
        const char* nl = static_cast<const char*>(std::memchr(b + from, '\n', to - from));
        at = nl - b + 1;  // b[to - 1] is a line end
        show_percent(prog_.at(base + static_cast<int64_t>(at)));
      }
      s = b + to;
    };

    bool partial = false;  // the last line of the window has been reached
    for (size_t from = 0; from < n && !partial; from += kBlock) {
      const uint32_t* const end =
          find_(b, from, std::min(n, from + kBlock), n, tables_, events_.get());
      for (const uint32_t* q = events_.get(); q < end; q++) {
        const size_t at = *q;
        if (at < static_cast<size_t>(s - b))
          continue;  // in a line already handled
        size_t start = at;
        while (start > static_cast<size_t>(s - b) && b[start - 1] != '\n')
          start--;
        const char* nl = static_cast<const char*>(std::memchr(b + at, '\n', n - at));
        passed_over(start);
        if (!nl) {
          partial = true;
          break;
        }
        line_end(nl);
      }
    }
    if (!partial) {
      // Plain lines up to the last line end of the window.
      size_t last = n;
      while (last > static_cast<size_t>(s - b) && b[last - 1] != '\n')
        last--;
      passed_over(last);
    }
    if (in_message_ && run < s)
      emit(std::string_view(run, s - run));
    io_->consume(s - b);
    if (s == b || write_failed())
      return;
    read_on();
  }
}

// While the log has been ASCII, the bytes about to be read are looked at first. At its first
// byte outside ASCII it is decided how the log is read: everything before that byte reads the
// same either way, so what has been done with it stands.
void Indexer::look(std::string_view ahead) {
  const int64_t base = io_->tell();
  if (base > ascii_until_) {
    looking_ = false;  // bytes went by unseen (never so): the log stays CP932
    return;
  }
  const size_t from = static_cast<size_t>(ascii_until_ - base);
  if (from >= ahead.size())
    return;
  const size_t k = from + first_non_ascii(ahead.data() + from, ahead.size() - from);
  ascii_until_ = base + static_cast<int64_t>(k);
  if (k == ahead.size())
    return;
  looking_ = false;
  if (log_is_utf8(in_->fd(), ascii_until_))
    read_as_utf8();
}

// From here on the lines are taken apart by the patterns in UTF-8, and what goes into the
// message file is CP932: the message file, the pointer file and everything that reads them are
// as for the log's CP932 twin.
void Indexer::read_as_utf8() {
  utf8_ = true;
  if (sink_)
    sink_->utf8_log();
  else
    io_->convert_from_now();
  pats_.load_utf8();
  if (events_)
    tables_ = ScanTables::from(pats_);
}

void Indexer::start_screen() {
  blist = BOARD_LIST{};
  blist.board_no[0] = 0;
  std::strcpy(blist.board_str[0], msg::MAIL_BOARD);
  blist.max_blist = 1;
  mcount = 0;

  locate(20, 12);
  std_printf(msg::COUNT_POSTS);
  locate(21, 12);
  std_printf(msg::COUNT_MAILS);
  if (logratio == 1) {
    locate(20, 36);
    std_printf(msg::LOG_PROGRESS);
    show_progress_ = prog_.start(log_size_);
    if (!show_progress_) {
      locate(20, 64);
      direct_printf("100");
    }
  }
  console_flush_throttled();
}

void Indexer::finish_screen(const IndexResult& r) {
  draw_counts();
  // A write that failed, now or earlier, is reported first: then what was read is not kept.
  if (r.write_failed)
    fatal(msg::TEMP_WRITE_FAIL, out_->error() ? sv.w_tmp : sv.point);
  // A log that could not be read to its end would be shown as one with fewer messages, or none.
  if (r.read_failed)
    fatal(msg::LOG_READ_FAIL, logfile, Clear::Screen, 22);
  mcount = static_cast<int>(r.messages);
  locate(24, 40);
  if (mcount > 0) {
    std_printf(msg::TOTAL, fit_number(mcount, 4).c_str());
  } else {
    std_printf(msg::NO_MESSAGES);
  }
  // Only a log read from UTF-8 can have lost characters; a CP932 log's screen is as it was.
  // Characters CP932 cannot hold and ill-formed sequences (line noise) are told apart, one row
  // each, from row 22 on.
  int row = 22;
  const int64_t lost = r.replaced + board_replaced_, bad = r.bad + board_bad_;
  if (lost > 0) {
    locate(row++, 12);
    std_printf(msg::UTF8_LOG_REPLACED, std::to_string(lost).c_str());
  }
  if (bad > 0) {
    locate(row, 12);
    std_printf(msg::UTF8_LOG_BAD, std::to_string(bad).c_str());
  }
  if (logratio == 1) {
    locate(20, 64);
    direct_printf("100");
  }
}

IndexResult Indexer::run() {
  pats_.load();
  if (!sink_) {
    out_->set_ctrl_z(CtrlZ::Data);  // junk bytes of the log are copied as they are
    pnt_->set_ctrl_z(CtrlZ::Data);
  }
  in_->set_ctrl_z(CtrlZ::Trailing);
  log_size_ = in_->size();
  if (log_size_ < 0)
    log_size_ = 0;
  // The export's sink takes the messages itself: the reads go through the same thread, with no
  // file to write.
  io_ = std::make_unique<IndexIo>(in_->fd(), in_->tell(), in_->text_end(), log_size_,
                                  sink_ ? -1 : out_->fd(), sink_ ? 0 : out_->tell(),
                                  sink_ ? -1 : pnt_->fd());
  if (screen_)
    start_screen();

  in_message_ = false;
  while (!write_failed()) {
    scan_fast();
    LinePiece p;
    if (write_failed() || !next(p))
      break;
    one_line(p);
  }
  // What is copied and recorded goes to the files before they are read back (a character cut
  // short at the very end of a UTF-8 log as the mark); a write that failed is the stream's own
  // failure.
  io_->finish();
  if (io_->read_failed())
    in_->set_error();
  if (!sink_) {
    pnt_digits = io_->record_digits();
    if (io_->msg_failed())
      out_->set_error();
    if (io_->rec_failed())
      pnt_->set_error();
    out_->flush();
    pnt_->flush();
    out_->seek(0);
    pnt_->seek(0);
  }
  in_->seek(0);
  IndexResult r;
  r.messages = int64_t{board_count_} + mail_count_;
  r.utf8 = utf8_;
  r.replaced = io_->replaced() - io_->bad();
  r.bad = io_->bad();
  r.write_failed = write_failed();
  // The log was read to its end, or to a read that failed: then the index is short.
  r.read_failed = in_->error();
  if (screen_)
    finish_screen(r);
  return r;
}

}  // namespace

bool LogProgress::start(int64_t log_size) {
  if (log_size <= 1000) {
    mark_ = 0;
    next_at_ = INT64_MAX;
    return false;
  }
  step_ = log_size / 20;
  mark_ = 1;
  next_at_ = step_;
  return true;
}

int LogProgress::at(int64_t pos) {
  if (pos < next_at_)
    return -1;
  int pc = mark_ * 5;
  mark_++;
  next_at_ = mark_ <= 20 ? step_ * mark_ : INT64_MAX;
  return pc;
}

void logcut() {
  Indexer ix(*log, *wri, *pnt, true);
  ix.run();
  close_file(log);
  kcls();
  console_flush_throttled();
}

IndexResult index_log(TextFile& log, TextFile& msgs, TextFile& pointers) {
  Indexer ix(log, msgs, pointers, false);
  return ix.run();
}

IndexResult index_log(TextFile& log, IndexSink& sink) {
  Indexer ix(log, sink);
  return ix.run();
}

}  // namespace pamu
