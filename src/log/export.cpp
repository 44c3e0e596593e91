#include "log/export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/archive.h"
#include "log/logcut.h"
#include "messages.h"
#include "platform/charset.h"
#include "platform/fdio.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/workfiles.h"
#include "session/writer.h"

namespace pamu {

namespace {

// Bytes of mails gathered before they go to the mbox at once.
constexpr size_t kFlushBytes = 1 << 20;
// Bytes of a maildir file read for its Message-ID, when its name does not give it.
constexpr size_t kHeadBytes = 64 * 1024;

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

// A set of the hashes of Message-IDs (never 0), by open addressing: 16 bytes or less a message.
class IdSet {
 public:
  // False when `h` was there already.
  bool insert(uint64_t h) {
    if ((n_ + 1) * 2 > slots_.size())
      grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = (h * 0x9E3779B97F4A7C15ull) >> shift_;; i = (i + 1) & mask) {
      if (slots_[i] == h)
        return false;
      if (slots_[i] == 0) {
        slots_[i] = h;
        n_++;
        return true;
      }
    }
  }

 private:
  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    shift_ = 64 - __builtin_ctzll(slots_.size());
    n_ = 0;
    for (uint64_t h : old)
      if (h != 0)
        insert(h);
  }
  std::vector<uint64_t> slots_;
  size_t n_ = 0;
  int shift_ = 64;
};

uint64_t id_hash(std::string_view message_id) {
  return fnv1a(message_id) | 1;
}

// The part of a maildir file's name that tells its Message-ID: "X" and 16 hex digits at the
// end of the name's unique part.
std::string id_tag(uint64_t h) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t = "X";
  for (int i = 60; i >= 0; i -= 4)
    t += kHex[h >> i & 15];
  return t;
}

bool tag_of(std::string_view name, uint64_t& h) {
  const size_t a = name.find('.');
  const size_t b = a == std::string_view::npos ? a : name.find('.', a + 1);
  if (b == std::string_view::npos || b - a - 1 < 17)
    return false;
  const std::string_view t = name.substr(b - 17, 17);
  if (t[0] != 'X')
    return false;
  h = 0;
  for (char c : t.substr(1)) {
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0)
      return false;
    h = h << 4 | static_cast<uint64_t>(v);
  }
  return h != 0;
}

// The Message-ID of a mail's head ("<...>"), or "".
std::string_view head_message_id(std::string_view head) {
  for (size_t at = 0; at < head.size();) {
    size_t nl = head.find('\n', at);
    if (nl == std::string_view::npos)
      nl = head.size();
    const std::string_view line = head.substr(at, nl - at);
    if (line.empty() || line == "\r")
      break;  // the end of the head
    if (line.size() >= 11 && strncasecmp(line.data(), "message-id:", 11) == 0) {
      // The value, over its folded lines.
      size_t end = nl;
      while (end + 1 < head.size() && (head[end + 1] == ' ' || head[end + 1] == '\t')) {
        const size_t next = head.find('\n', end + 1);
        end = next == std::string_view::npos ? head.size() : next;
      }
      const std::string_view value = head.substr(at + 11, end - at - 11);
      const size_t lt = value.find('<');
      const size_t gt = lt == std::string_view::npos ? lt : value.find('>', lt);
      return gt == std::string_view::npos ? std::string_view() : value.substr(lt, gt - lt + 1);
    }
    at = nl + 1;
  }
  return {};
}

// The Message-IDs of the messages in one directory of a maildir: from the names this export
// gives, else from the files' heads.
void read_ids(int dirfd, IdSet& ids) {
  const int scan = ::dup(dirfd);
  DIR* d = scan >= 0 ? ::fdopendir(scan) : nullptr;
  if (!d) {
    if (scan >= 0)
      ::close(scan);
    return;
  }
  ::rewinddir(d);
  std::string head;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    uint64_t h;
    if (tag_of(e->d_name, h)) {
      ids.insert(h);
      continue;
    }
    const int fd = ::openat(dirfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      head.resize(kHeadBytes);
      const ssize_t n = pread_full(fd, head.data(), head.size(), 0);
      head.resize(n > 0 ? static_cast<size_t>(n) : 0);
      const std::string_view id = head_message_id(head);
      if (!id.empty())
        ids.insert(id_hash(id));
    }
    ::close(fd);
  }
  ::closedir(d);
}

// What ended an export that failed.
enum class Failed { No, LogRead, OutIsLog, Output };

// The messages of the logs, one after another, made into mails as the indexer finds them.
class Exporter : public IndexSink {
 public:
  Exporter(MailMaker& maker, MaildirDelivery* maildir, IdSet* ids)
      : maker_(maker), maildir_(maildir), ids_(ids) {}

  void set_put(const PutBytes* put) { put_ = put; }

  void utf8_log() override { maker_.set_utf8(true); }
  bool start(char kind) override {
    if (!finish())
      return false;
    kind_ = kind;
    open_ = true;
    msg_.clear();
    return true;
  }
  bool bytes(std::string_view piece) override {
    msg_.append(piece);
    return true;
  }

  // The message begun last is whole: its mail goes out.
  bool finish() {
    if (!open_)
      return true;
    open_ = false;
    maker_.make(kind_, msg_.view(), out_);
    if (maildir_) {
      const uint64_t h = id_hash(maker_.message_id());
      if (!ids_->insert(h)) {
        duplicates_++;
      } else if (!maildir_->add(maildir_->unique_name(id_tag(h)), out_.view())) {
        err_ = errno;
        return false;
      }
      out_.clear();
      return true;
    }
    return out_.size() < kFlushBytes || flush();
  }
  // A message cut short by a read that failed is no message.
  void drop() { open_ = false; }
  bool flush() {
    if (out_.size() > 0 && put_ && !(*put_)(out_.view())) {
      err_ = errno;
      return false;
    }
    out_.clear();
    return true;
  }
  int error() const { return err_; }
  int64_t duplicates() const { return duplicates_; }

 private:
  MailMaker& maker_;
  MaildirDelivery* const maildir_;
  IdSet* const ids_;
  const PutBytes* put_ = nullptr;
  ByteBuffer msg_, out_;
  char kind_ = 0;
  bool open_ = false;
  int err_ = 0;
  int64_t duplicates_ = 0;
};

}  // namespace

int export_logs(const std::vector<std::string>& log_paths, const std::string& out, bool maildir) {
  // Another export to the same output is waited for, however long it takes.
  set_lock_wait_ms(-1);
  const bool to_stdout = !maildir && (out.empty() || out == "-");
  const std::string out_name = to_stdout ? "-" : out;
  struct stat ost {};
  const bool stdout_file = to_stdout && ::fstat(STDOUT_FILENO, &ost) == 0 && S_ISREG(ost.st_mode);
  // The output may be none of the logs, by any name; standard output neither ("pamu
  // --export-mbox LOG >> LOG" would append the log to itself).
  auto out_is = [&](const std::string& path, const struct stat& lst) {
    if (to_stdout)
      return stdout_file && ost.st_dev == lst.st_dev && ost.st_ino == lst.st_ino;
    return same_file_or_place(out, path);
  };

  // Every log is a readable regular file, and none of them the output, before anything is
  // written.
  for (const std::string& path : log_paths) {
    struct stat lst {};
    const int fd = open_regular(path, O_RDONLY, lst);
    if (fd < 0) {
      tell(msg::EXPORT_LOG_FAIL, path, reason(errno));
      return 1;
    }
    ::close(fd);
    if (out_is(path, lst)) {
      tell(msg::EXPORT_OUT_IS_LOG, out_name);
      return 2;
    }
  }
  // A file that is there and holds something else than mails is not replaced by them: it is
  // likely a log given as a second log ("pamu --export-mbox A.LOG B.LOG", which is A into B).
  if (!maildir && !to_stdout) {
    struct stat st {};
    const int fd = open_regular(out, O_RDONLY, st);
    if (fd >= 0) {
      char head[5] = {};
      const bool mails = st.st_size == 0 ||
                         (pread_full(fd, head, 5, 0) == 5 && std::string_view(head, 5) == "From ");
      const bool theirs = session_file_refusal(st, FileRole::Named, fd) != 0;
      ::close(fd);
      if (!mails && !theirs) {
        tell(msg::EXPORT_OUT_NOT_MBOX, out_name);
        return 2;
      }
    }
  }

  fill_patterns();
  MailMaker maker(!maildir);
  MaildirDelivery delivery;
  IdSet ids;
  Exporter ex(maker, maildir ? &delivery : nullptr, &ids);
  Failed failed = Failed::No;
  std::string failed_log;
  int failed_err = 0;

  auto run = [&]() {
    for (const std::string& path : log_paths) {
      struct stat lst {};
      const int fd = open_regular(path, O_RDONLY, lst);
      if (fd < 0) {
        failed = Failed::LogRead;
        failed_log = path;
        failed_err = errno;
        return false;
      }
      // It may have become the output since it was looked at.
      if (out_is(path, lst)) {
        ::close(fd);
        failed = Failed::OutIsLog;
        return false;
      }
      user_file_note_fd(fd, UserFile::Log);
      std::unique_ptr<TextFile> log = TextFile::from_fd(fd, false);
      maker.start_log(static_cast<int64_t>(lst.st_mtime));
      const IndexResult ix = index_log(*log, ex);
      if (ix.write_failed) {
        failed = Failed::Output;
        failed_err = ex.error();
        return false;
      }
      // A log that could not be read to its end: its last message may be cut short.
      if (ix.read_failed) {
        ex.drop();
        failed = Failed::LogRead;
        failed_log = path;
        failed_err = EIO;
        return false;
      }
      if (!ex.finish()) {
        failed = Failed::Output;
        failed_err = ex.error();
        return false;
      }
    }
    if (!ex.flush()) {
      failed = Failed::Output;
      failed_err = ex.error();
      return false;
    }
    return true;
  };

  bool ok;
  if (maildir) {
    if (!delivery.open(out)) {
      tell(errno == ENOTDIR ? msg::EXPORT_MAILDIR_NOT_DIR : msg::EXPORT_MAILDIR_FAIL, out_name,
           errno == ENOTDIR ? std::string() : reason(errno));
      return 1;
    }
    read_ids(delivery.new_dir(), ids);
    read_ids(delivery.cur_dir(), ids);
    ok = run();
    if (ok && !delivery.commit()) {
      ok = false;
      failed = Failed::Output;
      failed_err = errno;
    }
  } else {
    auto make = [&](const PutBytes& put) {
      ex.set_put(&put);
      return run();
    };
    // A named output is made beside it and renamed over it once complete: a failed or killed
    // export leaves the old one (and what a killed one left beside it goes now).
    if (!to_stdout)
      remove_stale_temporaries(out);
    ok = to_stdout ? write_stream(STDOUT_FILENO, make) : write_whole(out, FileRole::Named, make);
    if (!ok && failed == Failed::No) {
      failed = Failed::Output;
      failed_err = errno;
    }
  }

  if (!ok) {
    const int err = failed_err;
    switch (failed) {
      case Failed::LogRead:
        tell(msg::EXPORT_LOG_FAIL, failed_log, reason(err));
        return 1;
      case Failed::OutIsLog:
        tell(msg::EXPORT_OUT_IS_LOG, out_name);
        return 2;
      case Failed::Output:
      case Failed::No:
        break;
    }
    if (maildir)
      tell(msg::EXPORT_MAILDIR_FAIL, out_name, reason(err));
    else if (err == EPERM)
      tell(msg::EXPORT_OUT_IS_LOG, out_name);
    else if (err == EBUSY)
      tell(msg::EXPORT_OUT_IN_USE, out_name);
    else if (err == EINVAL)
      tell(msg::EXPORT_OUT_NOT_FILE, out_name);
    else
      tell(msg::EXPORT_OUT_FAIL, out_name, reason(err));
    return !maildir && err == EPERM ? 2 : 1;
  }
  const ArchiveCounts& c = maker.counts();
  if (c.bad > 0)
    tell(msg::EXPORT_UTF8_BAD, std::to_string(c.bad));
  if (c.unconverted > 0)
    tell(msg::EXPORT_UNCONVERTED, std::to_string(c.unconverted));
  if (c.controls > 0)
    tell(msg::EXPORT_CONTROLS, std::to_string(c.controls));
  if (c.undated > 0)
    tell(msg::EXPORT_UNDATED, std::to_string(c.undated));
  if (ex.duplicates() > 0)
    tell(msg::EXPORT_DUPLICATES, std::to_string(ex.duplicates()));
  return 0;
}

}  // namespace pamu
