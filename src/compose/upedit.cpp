#include "compose/upedit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "compose/flow.h"
#include "compose/upload_rewrite.h"
#include "console/console.h"
#include "console/eexit.h"
#include "console/elements.h"
#include "console/handover.h"
#include "console/input.h"
#include "messages.h"
#include "platform/charset.h"
#include "platform/fdio.h"
#include "platform/lines.h"
#include "platform/path.h"
#include "platform/sjis.h"
#include "session/linediff.h"
#include "session/state.h"
#include "session/textfile.h"
#include "session/userfile.h"
#include "session/workfiles.h"
#include "session/writer.h"

namespace pamu {

namespace {

// A copy as the editor left it: 1 read, 0 no file, -1 unreadable (or no regular file: a
// symbolic link put in its place is not followed).
int read_copy(const std::string& path, std::string& out) {
  struct stat st;
  int fd = open_regular(path, O_RDONLY | O_NOFOLLOW, st);
  if (fd < 0)
    return errno == ENOENT ? 0 : -1;
  bool ok = read_whole(fd, out);
  ::close(fd);
  return ok ? 1 : -1;
}

}  // namespace

std::string upload_copy_name(const std::string& upload_path) {
  size_t sep = upload_path.find_last_of("/\\");
  std::string b = sep == std::string::npos ? upload_path : upload_path.substr(sep + 1);
  return b.empty() ? std::string("upload.txt") : b;
}

bool read_left_copy(const std::string& dir, const std::string& name, std::string& out) {
  return read_copy(dir + "/" + name, out) == 1;
}

bool upload_to_user(std::string_view cp932, const PutBytes& put) {
  // Lines are converted a stretch at a time into one buffer, which goes out when it is full.
  constexpr size_t kStretch = 256 * 1024;
  std::unique_ptr<char[]> buf(new char[to_user_room(kStretch) + 1]);
  char* o = buf.get();
  char* const full = buf.get() + to_user_room(kStretch) / 2;
  std::string_view bytes, end;
  for (size_t pos = 0; next_line(cp932, pos, bytes, end);) {
    while (bytes.size() > kStretch + 1) {  // a line longer than a stretch, in pieces
      if (o > buf.get() && !put(std::string_view(buf.get(), o - buf.get())))
        return false;
      // A piece ends with whole characters, as the line is read from its start.
      size_t cut = 0;
      while (cut < kStretch) {
        const bool pair = sjis_lead(static_cast<uint8_t>(bytes[cut])) &&
                          sjis_trail(static_cast<uint8_t>(bytes[cut + 1]));
        cut += pair ? 2 : 1;
      }
      o = to_user(bytes.substr(0, cut), buf.get());
      bytes.remove_prefix(cut);
      if (!put(std::string_view(buf.get(), o - buf.get())))
        return false;
      o = buf.get();
    }
    o = to_user(bytes, o);
    if (!end.empty())
      *o++ = '\n';
    if (o >= full) {
      if (!put(std::string_view(buf.get(), o - buf.get())))
        return false;
      o = buf.get();
    }
  }
  return o == buf.get() || put(std::string_view(buf.get(), o - buf.get()));
}

std::string upload_to_user(std::string_view cp932) {
  std::string out;
  out.reserve(cp932.size() + cp932.size() / 2);
  upload_to_user(cp932, [&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

namespace {

// The numbers of the lines of `text`, taken in batches, which lets the table be fetched ahead.
// `shown` gives a line as it is to be numbered (it may convert it into the room it is given);
// `number` numbers a batch.
template <class Shown, class Number>
void number_lines(std::string_view text, Shown shown, Number number, std::vector<uint32_t>& out) {
  constexpr size_t kBatch = 64;
  std::string_view batch[kBatch];
  std::string room[kBatch];
  uint32_t got[kBatch];
  std::string_view bytes, end;
  size_t n = 0;
  for (size_t pos = 0;;) {
    bool more = next_line(text, pos, bytes, end);
    if (more) {
      batch[n] = shown(bytes, room[n]);
      n++;
    }
    if (n == kBatch || (!more && n > 0)) {
      number(batch, n, got);
      out.insert(out.end(), got, got + n);
      n = 0;
    }
    if (!more)
      return;
  }
}

// The numbers of the lines of the original as the user was shown them: each converted into one
// buffer, a batch at a time, and looked up together.
void number_shown(std::string_view original,
                  const LineNumbers& numbers,
                  std::vector<uint32_t>& out) {
  constexpr size_t kBatch = 64;
  std::vector<char> room;
  size_t at[kBatch + 1];
  std::string_view batch[kBatch];
  uint32_t got[kBatch];
  std::string_view bytes, end;
  size_t n = 0;
  at[0] = 0;
  for (size_t pos = 0;;) {
    const bool more = next_line(original, pos, bytes, end);
    if (more) {
      if (room.size() < at[n] + to_user_room(bytes.size()))
        room.resize(2 * (at[n] + to_user_room(bytes.size())));
      at[n + 1] = static_cast<size_t>(to_user(bytes, room.data() + at[n]) - room.data());
      n++;
    }
    if (n == kBatch || (!more && n > 0)) {
      for (size_t k = 0; k < n; k++)
        batch[k] = std::string_view(room.data() + at[k], at[k + 1] - at[k]);
      numbers.find(batch, n, got);
      out.insert(out.end(), got, got + n);
      n = 0;
    }
    if (!more)
      return;
  }
}

}  // namespace

UploadMerge upload_from_user(std::string_view original, std::string_view edited) {
  UploadMerge m;
  std::string_view bytes, end;
  std::vector<uint32_t> a, b;
  {
    // The edited lines by their text, and the original ones by the text the user saw for them.
    size_t lines = static_cast<size_t>(std::count(edited.begin(), edited.end(), '\n')) + 1;
    LineNumbers numbers(lines);
    b.reserve(lines);
    number_lines(
        edited, [](std::string_view line, std::string&) { return line; },
        [&](const std::string_view* l, size_t n, uint32_t* got) { numbers.add(l, n, got); }, b);
    number_shown(original, numbers, a);
  }
  m.kept_ = match_lines(a, b);
  std::vector<uint32_t> moved = match_moved(a, b, m.kept_);
  std::vector<uint32_t>().swap(a);  // given back: assigning {} would keep the room
  std::vector<uint32_t>().swap(b);
  if (!moved.empty()) {
    // Where the moved lines are in the original, found in one pass over it.
    std::vector<std::pair<uint32_t, uint32_t>> by_line;  // (line of the original, of the edit)
    for (uint32_t j : moved)
      by_line.push_back({m.kept_[j], j});
    std::sort(by_line.begin(), by_line.end());
    m.moved_.resize(moved.size());
    size_t pos = 0, k = 0;
    for (uint32_t line = 0; k < by_line.size(); line++) {
      size_t start = pos;
      next_line(original, pos, bytes, end);
      for (; k < by_line.size() && by_line[k].first == line; k++) {
        const uint32_t j = by_line[k].second;
        auto at = std::lower_bound(moved.begin(), moved.end(), j) - moved.begin();
        m.moved_[static_cast<size_t>(at)] = {j, start, bytes.size(), end.size()};
      }
    }
  }

  // The lines of the user's own in CP932, converted in one go; a character without a CP932
  // form is then looked for line by line, to name its line.
  std::string text;
  size_t j = 0;
  for (size_t pos = 0; next_line(edited, pos, bytes, end); j++) {
    if (m.kept_[j] == kNoLine) {
      text += bytes;
      text += '\n';
    }
  }
  bool lost = false;
  m.added_ = from_user(text, &lost);
  if (lost) {
    m.ok = false;
    m.bad_line = 1;  // when the converter failed as a whole, no line is to blame
    j = 0;
    for (size_t pos = 0; next_line(edited, pos, bytes, end); j++) {
      bool bad = false;
      if (m.kept_[j] == kNoLine && (from_user(bytes, &bad), bad)) {
        m.bad_line = static_cast<int>(j + 1);
        break;
      }
    }
    m.kept_.clear();
    m.moved_.clear();
    m.added_.clear();
  }
  return m;
}

bool UploadMerge::write(std::string_view original, const PutBytes& put) const {
  size_t pos = 0;  // in the original, where line `line` starts
  uint32_t line = 0;
  size_t added = 0;  // in added_
  // Untouched bytes not yet given out, original[run, run_end): lines that follow each other
  // in the original go out as one piece.
  size_t run = 0, run_end = 0;
  bool after_cr = false;  // the last line given out ended by a lone CR
  auto flush = [&]() {
    bool ok = run == run_end || put(original.substr(run, run_end - run));
    run = run_end;
    return ok;
  };
  std::string_view bytes, end;
  size_t moved = 0;  // in moved_
  for (size_t j = 0; j < kept_.size(); j++) {
    if (kept_[j] == kNoLine) {
      size_t nl = added_.find('\n', added);
      // A changed line always ends, so that an entry appended later starts on a line of its own.
      if (!flush() || !put(std::string_view(added_).substr(added, nl - added)) || !put("\r\n"))
        return false;
      added = nl + 1;
      after_cr = false;
      continue;
    }
    size_t start, stop;
    if (moved < moved_.size() && moved_[moved].line == j) {
      const Moved& mv = moved_[moved++];
      start = mv.start;
      stop = mv.start + mv.bytes + mv.end;
      bytes = original.substr(mv.start, mv.bytes);
      end = original.substr(mv.start + mv.bytes, mv.end);
    } else {
      while (line < kept_[j]) {  // lines the user deleted (or moved)
        next_line(original, pos, bytes, end);
        line++;
      }
      start = pos;
      next_line(original, pos, bytes, end);
      line++;
      stop = pos;
    }
    // An empty line ended by LF right after a line ended by a lone CR would make one CR LF with
    // it, and be lost: there it is ended by CR LF.
    bool fused = after_cr && bytes.empty() && end == "\n";
    if (start != run_end || fused) {
      if (!flush() || (fused && !put("\r")))
        return false;
      run = run_end = start;
    }
    run_end = stop;
    after_cr = end == "\r";
    // A line without its line end stays so only where it stays last.
    if (end.empty() && j + 1 < kept_.size() && (!flush() || !put("\r\n")))
      return false;
  }
  return flush();
}

std::string UploadMerge::bytes(std::string_view original) const {
  std::string out;
  write(original, [&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

bool UploadMerge::same_as(std::string_view original) const {
  size_t at = 0;
  bool same = write(original, [&](std::string_view piece) {
    if (original.substr(at, piece.size()) != piece)
      return false;
    at += piece.size();
    return true;
  });
  return same && at == original.size();
}

namespace {

// The copy the user edits: a file named as the upload file in a private directory beside the
// working files, so that the editor shows the familiar name and no one else can get at it.
// Both are working files: a quit removes them. Until the edit is written back, a signal exit
// leaves them, says where on standard error, and the next start names them; the directory is
// locked while this run has it, so that a later run tells a copy left behind from one in use.
class EditCopy {
 public:
  bool make(const std::string& dir, const std::string& name) {
    if (!make_private_dir(dir, kUploadCopyPrefix, dir_, lock_fd_)) {
      path_ = dir_;
      dir_.clear();
      return false;
    }
    path_ = dir_ + "/" + name;
    working_file_record_private(path_);
    return true;
  }
  bool write(std::string_view text) { return write_private_file(path_, text); }
  // The copy of the upload file `cp932` in the user's set, made as it is written.
  bool write_user_form(std::string_view cp932) {
    return write_private_file(path_,
                              [&](const PutBytes& put) { return upload_to_user(cp932, put); });
  }
  // What the editor left: 1 read, 0 no file, -1 unreadable (or no regular file: a symbolic
  // link put in its place is not followed).
  int read(std::string& out) const { return read_copy(path_, out); }
  const std::string& path() const { return path_; }
  // From the editor's start until the edit is back in the upload file, the copy may hold the
  // only form of the user's work.
  void hold(bool on) {
    working_file_keep_on_signal(path_, on);
    working_file_keep_on_signal(dir_, on);
    set_signal_exit_note(on ? kept_note(path_) : std::string());
  }
  // The copy stays for the user, after this run too.
  void keep() {
    hold(false);
    keep_ = true;
    working_file_forget(path_);
    working_file_forget(dir_);
  }
  // Removes the copy and its directory; false when the directory stays because the editor left
  // files of its own in it (a backup, a swap file): it is then the user's, named by the caller.
  bool finish() {
    if (dir_.empty() || keep_)
      return true;
    hold(false);
    working_file_remove(path_);
    bool gone = working_file_remove(dir_);
    if (!gone) {
      keep_ = true;
      working_file_forget(dir_);
    }
    return gone;
  }
  const std::string& dir() const { return dir_; }
  ~EditCopy() {
    finish();
    if (lock_fd_ >= 0)
      ::close(lock_fd_);
  }

 private:
  static std::string kept_note(const std::string& path) {
    std::string_view f(msg::UPEDIT_SIGNAL_KEPT);
    size_t at = f.find("%s");
    return to_user(f.substr(0, at)) + path + to_user(f.substr(at + 2));
  }
  std::string dir_, path_;
  int lock_fd_ = -1;
  bool keep_ = false;
};

// The editor on the copy: the words of EDITOR, EDIT_PARAM unless it begins with "*", the copy;
// the message view comes back afterwards. Its status, as the hand-over gives it: -1 when it
// could not be started.
int run_editor(const std::string& path) {
  std::vector<std::string> argv = editor_argv(editor, path);
  if (!argv.empty() && edit.edit_flg == 1)
    argv.insert(argv.end() - 1, edit.e_param);
  ScreenTrip trip;
  trip.keys_line_first = true;
  trip.clear_after = true;
  trip.back = TakeBack::View;
  return hand_over(argv, trip);
}

// An editor ended by a signal (killed, or gone with the machine short of memory) may have left
// the copy half saved: it is not the user's edit, and written back it would drop every entry
// after the cut.
bool ended_by_signal(int status) {
  return status > 128;
}

}  // namespace

void upf_edit(const char* f) {
  const std::string up = f;
  t_vram(1);

  std::string original;
  int have = read_upload(up, original);
  if (have < 0) {
    notice_start();
    std_out_with_name(msg::UPEDIT_READ_FAIL, up);
    notice_end();
  } else {
    bool existed = have == 1;
    EditCopy copy;
    bool made = copy.make(dir_of(sv.editf.empty() ? up : sv.editf), upload_copy_name(up));
    if (made && existed)
      made = copy.write_user_form(original);
    if (!made) {
      notice_start();
      std_out_with_name(msg::UPEDIT_COPY_FAIL, copy.path());
      notice_end();
    } else {
      copy.hold(true);
      for (;;) {
        int status = run_editor(copy.path());
        if (status == -1) {
          notice_start();
          std_out(msg::COMPOSE_EDITOR_FAIL);
          show_name(editor);
          notice_end();
          break;
        }
        std::string edited;
        int got = copy.read(edited);
        // No copy saved: the upload file did not exist and still need not.
        if (got == 0)
          break;
        if (got < 0) {
          notice_start();
          std_out_with_name(msg::UPEDIT_COPY_FAIL, copy.path());
          notice_end();
          break;
        }
        UploadMerge m = upload_from_user(original, edited);
        std::string().swap(edited);  // its memory given back before the write
        if (ended_by_signal(status)) {
          notice_start();
          std_out(msg::UPEDIT_EDITOR_ENDED);
          // What the editor did save is the user's to look at.
          if (!m.ok || !existed || !m.same_as(original)) {
            copy.keep();
            std_out_with_name(msg::UPEDIT_KEPT, copy.path());
          }
          notice_end();
          break;
        }
        if (!m.ok) {
          notice_start();
          std_printf(msg::UPEDIT_BAD_CHAR, m.bad_line);
          int c = rgetch();
          restore_screen();
          if (c == 'y' || c == 'Y')
            continue;
          break;
        }
        // Edits that come back to the same bytes (a line end the editor added) leave the file be.
        if (existed && m.same_as(original))
          break;
        Rewritten done = rewrite_upload(
            up, original, [&](const PutBytes& put) { return m.write(original, put); });
        if (done == Rewritten::Written)
          break;
        notice_start();
        if (done == Rewritten::WrittenWithTail) {
          std_out(msg::UPEDIT_TAIL_KEPT);
        } else {
          copy.keep();
          if (done == Rewritten::Changed)
            std_out_with_name(msg::UPEDIT_CHANGED, up);
          else
            std_out_with_name(msg::UPEDIT_WRITE_FAIL, up);
          std_out_with_name(msg::UPEDIT_KEPT, copy.path());
        }
        notice_end();
        break;
      }
      if (!copy.finish()) {
        notice_start();
        std_out_with_name(msg::UPEDIT_DIR_LEFT, copy.dir());
        notice_end();
      }
    }
  }

  // Entries of this run are appended after what the editor left: the file must still take them.
  if (open_flg == 1) {
    // Opened as an entry opens it: without waiting on a FIFO, a regular file only.
    int probe = upload_open(up);
    if (probe < 0)
      fatal(msg::UPEDIT_APPEND_FAIL, up, Clear::Below, 2);
    ::close(probe);
  }
}

}  // namespace pamu
