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

// A hash of a line's bytes, sixteen at a time, each pair of words folded by one wide multiply
// (the scheme of wyhash).
static inline uint64_t fold(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}
static inline uint64_t word8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
static inline uint64_t word4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
static uint64_t line_hash(std::string_view line) {
  constexpr uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull,
                     k2 = 0x8EBC6AF09C88C6E3ull;
  const char* p = line.data();
  const size_t n = line.size();
  uint64_t seed = k0 ^ fold(n ^ k1, k2);
  uint64_t a, b;
  if (n <= 16) {
    if (n >= 4) {
      const size_t q = (n >> 3) << 2;
      a = word4(p) << 32 | word4(p + q);
      b = word4(p + n - 4) << 32 | word4(p + n - 4 - q);
    } else if (n > 0) {
      a = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
          static_cast<uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8 |
          static_cast<unsigned char>(p[n - 1]);
      b = 0;
    } else {
      a = b = 0;
    }
  } else {
    size_t i = n;
    for (; i > 16; i -= 16, p += 16)
      seed = fold(word8(p) ^ k1, word8(p + 8) ^ seed);
    a = word8(p + i - 16);
    b = word8(p + i - 8);
  }
  return fold(k1 ^ n, fold(a ^ k1, b ^ seed));
}

// Numbers for lines by the hashes of their texts, counted from 0: the same hash, the same
// number. The texts themselves are not kept (an upload file and its copy are not held twice):
// two lines with the same number are the same text unless their hashes collide, which the merge
// rules out by comparing every line it keeps with its match. A slot holds a hash and its number
// side by side, so that a look-up reads one place.
class HashNumbers {
 public:
  explicit HashNumbers(size_t expected) { resize(slots_for(expected)); }
  // The numbers of `n` lines with the hashes h, new ones for hashes not seen before (the slots
  // fetched ahead).
  void add(const uint64_t* h, size_t n, uint32_t* out) {
    prefetch(h, n);
    for (size_t k = 0; k < n; k++) {
      size_t at = slot_of(h[k]);
      if (numbers_[at] == 0) {
        hashes_[at] = h[k];
        numbers_[at] = static_cast<uint32_t>(++count_);
        if (count_ * 4 > numbers_.size() * 3) {
          grow();
          at = slot_of(h[k]);
        }
      }
      out[k] = numbers_[at] - 1;
    }
  }
  // The same for hashes looked up only: kNoLine for one not seen.
  void find(const uint64_t* h, size_t n, uint32_t* out) const {
    prefetch(h, n);
    for (size_t k = 0; k < n; k++) {
      const uint32_t s = numbers_[slot_of(h[k])];
      out[k] = s == 0 ? kNoLine : s - 1;
    }
  }
  size_t size() const { return count_; }

 private:
  static size_t slots_for(size_t lines) { return std::max<size_t>(16, lines + lines / 3 + 1); }
  void resize(size_t n) {
    hashes_.assign(n, 0);
    numbers_.assign(n, 0);
  }
  size_t home(uint64_t h) const {
    return static_cast<size_t>((static_cast<unsigned __int128>(h) * numbers_.size()) >> 64);
  }
  void prefetch(const uint64_t* h, size_t n) const {
    for (size_t k = 0; k < n; k++) {
      const size_t at = home(h[k]);
      __builtin_prefetch(&hashes_[at]);
      __builtin_prefetch(&numbers_[at]);
    }
  }
  size_t slot_of(uint64_t h) const {
    const size_t n = numbers_.size();
    for (size_t k = home(h);; k = k + 1 == n ? 0 : k + 1) {
      if (numbers_[k] == 0 || hashes_[k] == h)
        return k;
    }
  }
  void grow() {
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> numbers;
    hashes.swap(hashes_);
    numbers.swap(numbers_);
    resize(slots_for(count_ * 2));
    for (size_t k = 0; k < numbers.size(); k++) {
      if (numbers[k] != 0) {
        const size_t at = slot_of(hashes[k]);
        hashes_[at] = hashes[k];
        numbers_[at] = numbers[k];
      }
    }
  }
  std::vector<uint64_t> hashes_;   // by slot
  std::vector<uint32_t> numbers_;  // by slot: number + 1, 0 for a free slot
  size_t count_ = 0;
};

struct ShownLines::Numbers {
  explicit Numbers(size_t lines) : table(lines) { a.reserve(lines); }
  HashNumbers table;
  std::vector<uint32_t> a;  // the number of each line of the original
};

ShownLines::ShownLines() = default;
ShownLines::~ShownLines() = default;
ShownLines::ShownLines(ShownLines&&) noexcept = default;
ShownLines& ShownLines::operator=(ShownLines&&) noexcept = default;
void ShownLines::reset(std::unique_ptr<Numbers> n) {
  n_ = std::move(n);
}

std::string upload_copy_name(const std::string& upload_path) {
  size_t sep = upload_path.find_last_of("/\\");
  std::string b = sep == std::string::npos ? upload_path : upload_path.substr(sep + 1);
  return b.empty() ? std::string("upload.txt") : b;
}

bool read_left_copy(const std::string& dir, const std::string& name, std::string& out) {
  return read_copy(dir + "/" + name, out) == 1;
}

bool upload_to_user(std::string_view cp932, const PutBytes& put, ShownLines* shown) {
  // Lines are converted a stretch at a time into one buffer, which goes out when it is full;
  // each is hashed there, and a batch of them numbered at a time.
  constexpr size_t kStretch = 256 * 1024, kBatch = 64;
  std::unique_ptr<ShownLines::Numbers> numbers;
  if (shown)
    numbers = std::make_unique<ShownLines::Numbers>(
        static_cast<size_t>(std::count(cp932.begin(), cp932.end(), '\n')) + 1);
  uint64_t h[kBatch];
  uint32_t got[kBatch];
  size_t hashed = 0;
  auto number = [&] {
    numbers->table.add(h, hashed, got);
    numbers->a.insert(numbers->a.end(), got, got + hashed);
    hashed = 0;
  };
  std::unique_ptr<char[]> buf(new char[to_user_room(kStretch) + 1]);
  char* o = buf.get();
  char* const full = buf.get() + to_user_room(kStretch) / 2;
  std::string_view bytes, end;
  for (size_t pos = 0; next_line(cp932, pos, bytes, end);) {
    if (numbers && bytes.size() > kStretch + 1)
      numbers.reset();  // the line is not in one piece: the merge numbers the lines itself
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
    char* const line = o;
    o = to_user(bytes, o);
    if (numbers) {
      h[hashed++] = line_hash(std::string_view(line, static_cast<size_t>(o - line)));
      if (hashed == kBatch)
        number();
    }
    if (!end.empty())
      *o++ = '\n';
    if (o >= full) {
      if (!put(std::string_view(buf.get(), o - buf.get())))
        return false;
      o = buf.get();
    }
  }
  if (numbers) {
    if (hashed > 0)
      number();
    shown->reset(std::move(numbers));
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

// The lines of the edited copy, read through as often as the merge needs them.
class EditedLines {
 public:
  virtual ~EditedLines() = default;
  // Back to the first line; false when the text can no longer be read as it was.
  virtual bool rewind() = 0;
  // The next line: its bytes and its line end, as next_line gives them; the views hold until
  // the next call.
  virtual bool next(std::string_view& bytes, std::string_view& end) = 0;
  // A read failed: what was read is not the whole text.
  virtual bool failed() const = 0;
};

namespace {

class TextLines final : public EditedLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  bool rewind() override {
    pos_ = 0;
    return true;
  }
  bool next(std::string_view& bytes, std::string_view& end) override {
    return next_line(text_, pos_, bytes, end);
  }
  bool failed() const override { return false; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The copy as the editor left it, read from its descriptor a block at a time (a line longer than
// a block makes the block grow).
class FileLines final : public EditedLines {
 public:
  explicit FileLines(int fd) : fd_(fd), buf_(1 << 20) { failed_ = ::fstat(fd_, &st_) != 0; }
  // The file must be as it was at the first reading: another process writing it meanwhile
  // (an editor left running) would make the two readings disagree.
  bool rewind() override {
    struct stat now;
    if (::fstat(fd_, &now) != 0 || now.st_size != st_.st_size ||
        now.st_mtim.tv_sec != st_.st_mtim.tv_sec || now.st_mtim.tv_nsec != st_.st_mtim.tv_nsec)
      failed_ = true;
    at_ = 0;
    pos_ = len_ = 0;
    eof_ = false;
    return !failed_;
  }
  bool next(std::string_view& bytes, std::string_view& end) override {
    for (;;) {
      const char* p = buf_.data() + pos_;
      const size_t n = len_ - pos_;
      if (failed_ || (n == 0 && eof_))
        return false;
      if (n > 0) {
        // Whole when its line end is there and is not a CR at the very end of what was read
        // (the CR of a CR LF, perhaps), or at the end of the file.
        size_t q = 0;
        next_line(std::string_view(p, n), q, bytes, end);
        if (eof_ || end.size() == 2 || (end.size() == 1 && (end[0] == '\n' || q < n))) {
          pos_ += q;
          return true;
        }
      }
      std::memmove(buf_.data(), p, n);
      pos_ = 0;
      len_ = n;
      if (len_ == buf_.size())
        buf_.resize(2 * buf_.size());
      const ssize_t got = pread_full(fd_, buf_.data() + len_, buf_.size() - len_, at_);
      if (got < 0) {
        failed_ = true;
        return false;
      }
      eof_ = got == 0;
      len_ += static_cast<size_t>(got);
      at_ += got;
    }
  }
  bool failed() const override { return failed_; }

 private:
  int fd_;
  struct stat st_ {};
  std::vector<char> buf_;
  off_t at_ = 0;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false, failed_ = false;
};

// The numbers of the original's lines as the user was shown them, and of the edited lines:
// lines with the same text have the same number; a line of either side that the other does not
// have is kNoLine. False when the edited text could not be read.
bool number_both(std::string_view original,
                 EditedLines& edited,
                 ShownLines* shown,
                 std::vector<uint32_t>& a,
                 std::vector<uint32_t>& b) {
  constexpr size_t kBatch = 64;
  uint64_t h[kBatch];
  uint32_t got[kBatch];
  std::string_view bytes, end;
  std::unique_ptr<ShownLines::Numbers> made;
  ShownLines::Numbers* given = shown ? shown->numbers() : nullptr;
  if (!given) {
    made = std::make_unique<ShownLines::Numbers>(
        static_cast<size_t>(std::count(original.begin(), original.end(), '\n')) + 1);
    given = made.get();
  }
  HashNumbers& numbers = given->table;
  a.swap(given->a);
  if (made) {
    // Each line converted into one buffer, a batch at a time.
    std::vector<char> room;
    size_t n = 0;
    for (size_t pos = 0;;) {
      const bool more = next_line(original, pos, bytes, end);
      if (more) {
        if (room.size() < to_user_room(bytes.size()))
          room.resize(2 * to_user_room(bytes.size()));
        const char* e = to_user(bytes, room.data());
        h[n++] = line_hash(std::string_view(room.data(), static_cast<size_t>(e - room.data())));
      }
      if (n == kBatch || (!more && n > 0)) {
        numbers.add(h, n, got);
        a.insert(a.end(), got, got + n);
        n = 0;
      }
      if (!more)
        break;
    }
  }
  std::vector<bool> in_b(numbers.size(), false);
  size_t n = 0;
  for (;;) {
    const bool more = edited.next(bytes, end);
    if (more)
      h[n++] = line_hash(bytes);
    if (n == kBatch || (!more && n > 0)) {
      numbers.find(h, n, got);
      for (size_t k = 0; k < n; k++)
        if (got[k] != kNoLine)
          in_b[got[k]] = true;
      b.insert(b.end(), got, got + n);
      n = 0;
    }
    if (!more)
      break;
  }
  for (uint32_t& x : a)
    if (!in_b[x])
      x = kNoLine;
  // Used up: given back before the lines are matched.
  if (shown)
    shown->reset(nullptr);
  return !edited.failed();
}

}  // namespace

// The merge of the edited text with the original (see upload_from_user).
UploadMerge merge_edit(std::string_view original, EditedLines& edited, ShownLines* shown) {
  UploadMerge m;
  std::string_view bytes, end;
  std::vector<uint32_t> a, b;
  if (!number_both(original, edited, shown, a, b)) {
    m.ok = false;
    m.unreadable = true;
    return m;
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

  // Every line kept is compared with the text the user was shown for its match: only a line
  // that is the same keeps the original's bytes (numbers by hash could have joined two texts).
  // The lines of the user's own are gathered, to be converted into CP932 in one go.
  std::string text;
  if (!edited.rewind()) {
    m.ok = false;
    m.unreadable = true;
    return m;
  }
  {
    std::vector<char> room;
    size_t pos = 0;     // in the original, where line `line` starts
    uint32_t line = 0;  // of the original
    size_t mv = 0;      // in moved_
    bool dropped = false;
    std::string_view obytes, oend;
    size_t j = 0;
    for (; edited.next(bytes, end); j++) {
      if (j >= m.kept_.size())
        break;
      if (m.kept_[j] != kNoLine) {
        if (mv < m.moved_.size() && m.moved_[mv].line == j) {
          obytes = original.substr(m.moved_[mv].start, m.moved_[mv].bytes);
          mv++;
        } else {
          while (line <= m.kept_[j]) {
            next_line(original, pos, obytes, oend);
            line++;
          }
        }
        if (room.size() < to_user_room(obytes.size()))
          room.resize(2 * to_user_room(obytes.size()));
        const char* e = to_user(obytes, room.data());
        if (std::string_view(room.data(), static_cast<size_t>(e - room.data())) != bytes) {
          if (mv > 0 && m.moved_[mv - 1].line == j)
            m.moved_[mv - 1].line = kNoLine;  // taken out below
          m.kept_[j] = kNoLine;
          dropped = true;
        }
      }
      if (m.kept_[j] == kNoLine) {
        text += bytes;
        text += '\n';
      }
    }
    // The second reading must be the first one again.
    if (edited.failed() || j != m.kept_.size() || edited.next(bytes, end)) {
      m = UploadMerge();
      m.ok = false;
      m.unreadable = true;
      return m;
    }
    if (dropped)
      m.moved_.erase(std::remove_if(m.moved_.begin(), m.moved_.end(),
                                    [](const UploadMerge::Moved& x) { return x.line == kNoLine; }),
                     m.moved_.end());
  }
  bool lost = false;
  m.added_ = from_user(text, &lost);
  if (lost) {
    m.ok = false;
    m.bad_line = 1;  // when the converter failed as a whole, no line is to blame
    if (edited.rewind()) {
      for (size_t j = 0; edited.next(bytes, end); j++) {
        bool bad = false;
        if (j < m.kept_.size() && m.kept_[j] == kNoLine && (from_user(bytes, &bad), bad)) {
          m.bad_line = static_cast<int>(j + 1);
          break;
        }
      }
    }
    m.kept_.clear();
    m.moved_.clear();
    m.added_.clear();
  }
  return m;
}

UploadMerge upload_from_user(std::string_view original, std::string_view edited) {
  TextLines lines(edited);
  return merge_edit(original, lines, nullptr);
}

UploadMerge upload_from_copy(std::string_view original, int fd, ShownLines* shown) {
  FileLines lines(fd);
  return merge_edit(original, lines, shown);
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
    // The lines that follow it in the original, and in the same order here, go along as they
    // are, passed over in bulk but for the last of them, looked at as above (lines that follow
    // each other in the original are never joined by a lone CR, and only the last line of a file
    // lacks its line end).
    if (!end.empty()) {
      size_t k = j + 1;
      while (k < kept_.size() && kept_[k] == kept_[j] + (k - j) &&
             !(moved < moved_.size() && moved_[moved].line <= k))
        k++;
      if (k - j > 2) {
        pos = skip_lines(original, pos, k - j - 2);
        line += static_cast<uint32_t>(k - j - 2);
        run_end = pos;
        after_cr = false;
        j = k - 2;
      }
    }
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
  bool write_user_form(std::string_view cp932, ShownLines* shown) {
    return write_private_file(
        path_, [&](const PutBytes& put) { return upload_to_user(cp932, put, shown); });
  }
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
    ShownLines shown;  // the original's lines, numbered as the copy is made
    bool made = copy.make(dir_of(sv.editf.empty() ? up : sv.editf), upload_copy_name(up));
    if (made && existed)
      made = copy.write_user_form(original, &shown);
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
        // The copy is read from its file as the merge goes: it is not held in memory.
        struct stat cst;
        const int cfd = open_regular(copy.path(), O_RDONLY | O_NOFOLLOW, cst);
        // No copy saved: the upload file did not exist and still need not.
        if (cfd < 0 && errno == ENOENT)
          break;
        UploadMerge m;
        if (cfd >= 0) {
          m = upload_from_copy(original, cfd, &shown);
          ::close(cfd);
        }
        if (cfd < 0 || m.unreadable) {
          notice_start();
          std_out_with_name(msg::UPEDIT_COPY_FAIL, copy.path());
          notice_end();
          break;
        }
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
