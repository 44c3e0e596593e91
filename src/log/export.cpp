#include "log/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/logcut.h"
#include "log/mbox.h"
#include "log/pointer_file.h"
#include "log/reader.h"
#include "messages.h"
#include "platform/charset.h"
#include "platform/cp932_utf8.h"
#include "platform/fdio.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/workfiles.h"
#include "session/writer.h"

namespace pamu {

namespace {

// One line on standard error, in the user's character set: a CP932 text whose "%s" stands for
// `arg` (a file name, already in the user's set; control bytes shown as "?"), then `tail`.
void tell(const char* fmt, const std::string& arg = "", const std::string& tail = "") {
  std::string_view f(fmt);
  const size_t at = f.find("%s");
  std::string line = to_user(f.substr(0, at));
  if (at != std::string_view::npos) {
    for (char c : arg)
      line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    line += to_user(f.substr(at + 2));
  }
  line += tail + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The system's word for a failure, or nothing.
std::string reason(int err) {
  return err ? std::string(": ") + std::strerror(err) : std::string();
}

// The message file and the pointer file: unnamed files of this run's own, so that nothing is
// left behind, whatever happens.
bool open_private(std::unique_ptr<TextFile>& msgs, std::unique_ptr<TextFile>& ptrs) {
  msgs = TextFile::from_fd(scratch_file(), true);
  ptrs = TextFile::from_fd(scratch_file(), true);
  return msgs && ptrs;
}

// Reads one whole line (without its line end). False at the end of the file.
bool read_line(TextFile& f, std::string& line) {
  line.clear();
  LinePiece p;
  bool any = false;
  while (f.read_piece(64 * 1024, p)) {
    any = true;
    line.append(p.text);
    if (p.end)
      break;
  }
  return any;
}

// The message number as four digits ("#0012"); one that is not all digits as it stands.
std::string number_of(const std::string& mess_no) {
  if (mess_no.empty() || mess_no.size() >= 4 ||
      mess_no.find_first_not_of("0123456789") != std::string::npos)
    return mess_no;
  return std::string(4 - mess_no.size(), '0') + mess_no;
}

struct Counts {
  int64_t unconverted = 0;  // CP932 bytes with no character: U+FFFD
  int64_t undated = 0;      // messages given the fixed date
};

// One message: its lines (CP932, without line ends) to the mbox.
std::string mbox_message(char kind, const std::vector<std::string>& lines, Counts& c) {
  auto utf8 = [&c](std::string_view s) { return cp932_to_utf8(s, &c.unconverted); };
  MboxHead h;
  const std::string& line1 = lines[0];
  if (!header_date(line1, kind, h.date)) {
    h.date = MboxDate{};
    c.undated++;
  }
  if (kind == 'W') {
    const BoardSender f = board_sender(line1);
    h.address = mbox_address(f.id);
    h.name = utf8(f.handle);
    const std::string board = lines.size() > 1 ? board_number(lines[1]) : std::string();
    h.subject = utf8("[board " + board + "] #" + number_of(f.mess_no));
  } else {
    const std::string id = mail_sender(line1);
    h.address = mbox_address(id);
    h.subject = utf8(lines.size() > 2 ? mail_title(lines[2]) : std::string());
    // An Internet mail is from the address of its body's first "From " line, as a reply goes.
    if (std::string_view(id).starts_with("Internet")) {
      for (size_t k = 3; k < lines.size(); k++) {
        if (std::string_view(lines[k]).starts_with("From ")) {
          const std::string addr = internet_address(lines[k]);
          if (plain_address(addr))
            h.address = addr;
          break;
        }
      }
    }
  }
  std::string out = mbox_head(h);
  for (const std::string& l : lines)
    out += mbox_body_line(utf8(l));
  out += '\n';  // the empty line before the next "From " line
  return out;
}

}  // namespace

int export_mbox(const std::string& log_path, const std::string& out_path) {
  // Another export to the same output is waited for, however long it takes.
  set_lock_wait_ms(-1);
  struct stat lst {};
  // The log, for reading: a regular file only, opened without waiting on a FIFO.
  const int lfd = open_regular(log_path, O_RDONLY, lst);
  if (lfd < 0) {
    tell(msg::EXPORT_LOG_FAIL, log_path, reason(errno));
    return 1;
  }
  // The log is the session's file that no output may be, by any name.
  user_file_note_fd(lfd, UserFile::Log);
  std::unique_ptr<TextFile> log = TextFile::from_fd(lfd, false);

  const bool to_stdout = out_path.empty() || out_path == "-";
  const std::string out_name = to_stdout ? "-" : out_path;
  struct stat ost {};
  // Standard output too: "pamu --export-mbox LOG >> LOG" would append the log to itself.
  const bool out_is_log = to_stdout ? ::fstat(STDOUT_FILENO, &ost) == 0 && S_ISREG(ost.st_mode) &&
                                          ost.st_dev == lst.st_dev && ost.st_ino == lst.st_ino
                                    : same_file_or_place(out_path, log_path);
  if (out_is_log) {
    tell(msg::EXPORT_OUT_IS_LOG, out_name);
    return 2;
  }

  std::unique_ptr<TextFile> msgs, ptrs;
  if (!open_private(msgs, ptrs)) {
    tell(msg::EXPORT_TEMP_FAIL, "", reason(errno));
    return 1;
  }
  fill_patterns();
  // The whole log is read before the output is touched: a log that cannot be read leaves an
  // earlier mailbox as it was.
  const IndexResult ix = index_log(*log, *msgs, *ptrs);
  if (ix.write_failed) {
    tell(msg::EXPORT_TEMP_FAIL);
    return 1;
  }
  // A log that could not be read to its end would give a short mailbox taken for a whole one.
  if (ix.read_failed) {
    tell(msg::EXPORT_LOG_FAIL, log_path, reason(EIO));
    return 1;
  }

  Counts counts;
  bool temp_failed = false;
  // The messages one after another, as the writer asks for them.
  auto make = [&](const PutBytes& put) {
    const int64_t rec = pointer_record_size();
    const int64_t end_of_msgs = msgs->size();
    PointerRecord cur;
    // The pointer file is this run's own: a record that cannot be read back is its failure.
    if (ix.messages > 0 && !read_pointer_record(*ptrs, 0, cur)) {
      temp_failed = true;
      return false;
    }
    std::vector<std::string> lines;
    std::string line;
    for (int64_t k = 0; k < ix.messages; k++) {
      PointerRecord next;
      const bool last = k + 1 == ix.messages;
      if (!last && !read_pointer_record(*ptrs, (k + 1) * rec, next)) {
        temp_failed = true;
        return false;
      }
      const int64_t end = last ? end_of_msgs : next.offset;
      lines.clear();
      msgs->seek(cur.offset);
      while (msgs->tell() < end && read_line(*msgs, line))
        lines.push_back(line);
      if (!lines.empty() && !put(mbox_message(cur.kind, lines, counts)))
        return false;
      cur = next;
    }
    return true;
  };
  // A named output is made beside it and renamed over it once complete: a failed or killed
  // export leaves the old one (and what a killed one left beside it goes now).
  if (!to_stdout)
    remove_stale_temporaries(out_path);
  const bool ok =
      to_stdout ? write_stream(STDOUT_FILENO, make) : write_whole(out_path, FileRole::Named, make);
  if (!ok) {
    const int err = errno;
    if (temp_failed)
      tell(msg::EXPORT_TEMP_FAIL);
    else if (err == EPERM)
      tell(msg::EXPORT_OUT_IS_LOG, out_name);
    else if (err == EBUSY)
      tell(msg::EXPORT_OUT_IN_USE, out_name);
    else if (err == EINVAL)
      tell(msg::EXPORT_OUT_NOT_FILE, out_name);
    else
      tell(msg::EXPORT_OUT_FAIL, out_name, reason(err));
    return !temp_failed && err == EPERM ? 2 : 1;
  }
  if (ix.replaced > 0)
    tell(msg::EXPORT_UTF8_REPLACED, std::to_string(ix.replaced));
  if (ix.bad > 0)
    tell(msg::EXPORT_UTF8_BAD, std::to_string(ix.bad));
  if (counts.unconverted > 0)
    tell(msg::EXPORT_UNCONVERTED, std::to_string(counts.unconverted));
  if (counts.undated > 0)
    tell(msg::EXPORT_UNDATED, std::to_string(counts.undated));
  return 0;
}

}  // namespace pamu
