// Looking for a text in Shift-JIS (CP932) lines by whole characters. A match starts where a
// character starts, so a text never matches across the trail byte of one double-width
// character and the lead byte of the next; ASCII letters match in either case, but only where
// they stand as characters of their own (a trail byte is never folded).
//
// Characters are read as the screen reads them (sjis_char_len): a lead byte takes the byte
// after it only when that is a trail byte; else it is a character of its own, shown as "?".
// Where characters start needs no parse from the line start: a byte outside the lead range
// always ends a character (it is a character of its own or a trail byte), and a run of
// lead-range bytes after it pairs up from its first byte, since every lead byte is also a trail
// byte. So a place starts a character when the run of lead-range bytes right before it is of
// even length, or of odd length and the byte at the place is no trail byte (the run's last
// lead byte stands alone). A line end is no lead byte and no trail byte, so every line starts
// afresh.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pamu {

// A text to look for, prepared for the scan.
class SjisPattern {
 public:
  SjisPattern() = default;
  // `text` is whole characters, as the line editor gives them; a lead byte left alone at its
  // end is dropped (it could only match half a character).
  explicit SjisPattern(std::string_view text);

  bool empty() const { return text_.empty(); }
  size_t size() const { return text_.size(); }
  const std::string& text() const { return text_; }

  // The size() bytes at p are the text, a single-byte letter of it in either case.
  bool same_at(const char* p) const {
    for (size_t j = 0; j < text_.size(); j++) {
      if ((static_cast<unsigned char>(p[j]) | static_cast<unsigned char>(mask_[j])) !=
          static_cast<unsigned char>(fold_[j]))
        return false;
    }
    return true;
  }

  // The two places of the text that the vector scan compares first (the least common bytes),
  // each as its folded byte and its fold mask.
  size_t key(int k) const { return key_[k]; }
  unsigned char fold(size_t j) const { return static_cast<unsigned char>(fold_[j]); }
  unsigned char mask(size_t j) const { return static_cast<unsigned char>(mask_[j]); }

 private:
  std::string text_;
  std::string fold_;  // the text with its single-byte letters in lower case
  std::string mask_;  // 0x20 under each single-byte letter, 0 elsewhere
  size_t key_[2] = {0, 0};
};

// Where a scan of one buffer stands, kept between calls on the same buffer so that a long run
// of lead-range bytes is looked at once, not once for every place in it.
struct SjisScan {
  bool start_boundary = true;  // the buffer's first byte starts a character
  // A run of lead-range bytes [run_from, run_to) seen before; run_from is the run's start.
  size_t run_from = 0, run_to = 0;
};

// Whether b[at] starts a character. `readable` is the number of bytes of b that may be read
// (at <= readable); a lead byte right before it stands alone (the text ends there).
bool sjis_boundary(const char* b, size_t at, size_t readable, SjisScan& st);

constexpr size_t kNoMatch = static_cast<size_t>(-1);

// The first place p in [from, to) where `pat` matches, starting a character, with all of its
// bytes before `readable` (to <= readable). kNoMatch when there is none. The same SjisScan
// goes with every call on one buffer.
size_t sjis_find(const SjisPattern& pat,
                 const char* b,
                 size_t from,
                 size_t to,
                 size_t readable,
                 SjisScan& st);

// One match in a line: its first byte and its length, in bytes.
struct SjisMatch {
  size_t offset = 0;
  size_t length = 0;
  bool operator==(const SjisMatch&) const = default;
};

// Every match in one line (its text without the line end), in order. Matches may overlap
// ("ああ" in "あああ" at 0 and 2).
std::vector<SjisMatch> sjis_find_all(const SjisPattern& pat, std::string_view line);

// The widths of the scan, narrowest first.
enum class SjisScanWidth { Bytes, Sse2, Avx2 };
// For tests: the widest scan taken from now on. Returns the one that will be taken.
SjisScanWidth limit_sjis_scan_width(SjisScanWidth w);

}  // namespace pamu
