// The messages of logs as mails for an archive: what the export writes for each board message
// and mail, in an mbox file or a maildir, so that mail readers open it and mail indexers
// (notmuch, mu) index it.
//
// Each mail's body is the message as the reader shows it, its header lines included, in UTF-8:
// from a CP932 log through the system's mapping (a byte that is no character becomes U+FFFD),
// from a UTF-8 log as it is, every character kept (an ill-formed sequence becomes "〓"). The
// body is 8bit unless a line of it is longer than 998 bytes or holds a NUL or a lone CR, which
// 8bit does not allow; then the mail is quoted-printable.
//
// The head:
// - From: the sender ID at the made-up domain ktbbs.invalid, with a board message's handle as
//   the name; an Internet mail is from the address of its body's first "From " line, with the
//   name that line gives ("From taro@example.ac.jp (Taro Yamada)" or "From Taro <taro@...>").
// - Date: the header's date and time (log/msgdate.h). A message without one takes the date of
//   the nearest dated message before it in its log, else the log's modification time.
// - Message-ID: made only of what the host says of the message, so that the same message in two
//   logs (a board read twice, a log and its UTF-8 twin) gets the same one: for a board message
//   its board, number and sender with its date and time, for a mail its sender, title and date
//   and time, each in the form CP932 gives them; a message without a date is known by all its
//   text.
// - In-Reply-To and References: a message whose title is "Re:" and the title of an earlier
//   message of the same export (a mail's title, or the title a board message's header carries)
//   replies to the nearest such message, and References lists the thread above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "log/msgdate.h"
#include "platform/sgr.h"

namespace pamu {

// A buffer of bytes that grows and is reused: room is made without filling it first.
class ByteBuffer {
 public:
  // Room for `n` more bytes at the end: write there, then commit the new end.
  char* room(size_t n) {
    if (cap_ - size_ < n)
      grow(n);
    return data_.get() + size_;
  }
  void commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void append(std::string_view s) {
    char* p = room(s.size());
    if (!s.empty())
      __builtin_memcpy(p, s.data(), s.size());
    size_ += s.size();
  }
  void resize_down(size_t n) { size_ = n < size_ ? n : size_; }
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  void grow(size_t n);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0, cap_ = 0;
};

// The header fields of a message, as the reader takes them from its header lines (by the
// column, in CP932 bytes, also in a UTF-8 log's lines), as views into the lines.
struct ArchiveFields {
  char kind = 0;
  std::string_view mess_no, id, handle, board;  // a board message's (id a mail's too)
  std::string_view title;          // a mail's title, or the title a board message's header carries
  bool inet = false;               // a mail from the Internet
  std::string_view address, name;  // its sender's address and name from the first "From " line
};

// Takes the fields from the message's lines: its header lines and, for an Internet mail, its
// body up to the first "From " line. `utf8`: the lines are UTF-8, and columns are counted as
// their CP932 form would count them.
ArchiveFields archive_fields(char kind, std::span<const std::string_view> lines, bool utf8);

// What the export counted.
struct ArchiveCounts {
  int64_t unconverted = 0;       // CP932 bytes with no character: U+FFFD
  int64_t bad = 0;               // ill-formed sequences of a UTF-8 log: "〓"
  int64_t controls = 0;          // control bytes of the bodies (but TAB): U+FFFD
  int64_t undated = 0;           // messages with no date of their own
  int64_t quoted_printable = 0;  // mails whose body is quoted-printable
};

class MailMaker {
 public:
  // `mbox`: each mail with the mbox's "From " line, its body quoted as mboxrd, and the empty
  // line that ends it; else the mail alone, as a maildir file holds it.
  explicit MailMaker(bool mbox);
  ~MailMaker();
  MailMaker(const MailMaker&) = delete;
  MailMaker& operator=(const MailMaker&) = delete;

  // A new log begins, its messages in CP932 (until set_utf8) and dated, where they have no date,
  // by the log's modification time until a dated message comes.
  void start_log(int64_t mtime_seconds);
  void set_utf8(bool utf8) { utf8_ = utf8; }

  // Appends the mail of one message to `out`: `kind` 'W' or 'M', `message` its lines as the
  // indexer copies them (each ended by CR LF).
  void make(char kind, std::string_view message, ByteBuffer& out);
  // The Message-ID of the mail made last, "<...>".
  std::string_view message_id() const { return id_text_; }
  const ArchiveCounts& counts() const { return counts_; }

 private:
  struct Key {
    uint64_t stamp = 0;  // YYYYMMDDhhmmss, 0 for a message without a date
    uint64_t hash = 0;
    char kind = 0;
  };
  // The From header of a sender met before, and its address.
  struct Sender {
    std::string key, address, from;
    bool utf8 = false;
  };
  static constexpr size_t kSenders = 256;
  struct Thread {
    Key keys[4];  // the message and the thread above it, the message last
    uint8_t n = 0;
  };

  void body_text(std::string_view message, ByteBuffer& out, bool quote, size_t& longest);
  bool body_8bit(std::string_view message, ByteBuffer& out);
  void body_quoted_printable(std::string_view message, ByteBuffer& out);
  void to_utf8(std::string_view text, std::string& out);
  std::string_view cp932_form(std::string_view text, std::string& buf);
  uint64_t title_key(std::string_view title);
  static void render(const Key& k, std::string& out);

  const bool mbox_;
  bool utf8_ = false;
  HeaderDate fallback_;
  // The date written last, kept for the next mail of the same date.
  uint64_t dates_of_ = UINT64_MAX;
  std::string date_text_, from_date_text_;
  ArchiveCounts counts_;
  std::unordered_map<uint64_t, Thread> threads_;
  std::unique_ptr<Sender[]> senders_;
  std::string sender_key_;
  // Reused from mail to mail.
  std::vector<std::string_view> lines_;
  std::string id_text_, name_, subject_, head_, refs_text_, form_, norm_;
  std::vector<std::string_view> refs_;
  std::string qp_;
  ByteBuffer plain_;
  std::string without_sequences_;  // a message with the host's escape sequences taken out
  ShownText shown_;
};

// 64-bit FNV-1a of bytes, continued from `h`.
uint64_t fnv1a(std::string_view bytes, uint64_t h = 0xcbf29ce484222325ull);

}  // namespace pamu
