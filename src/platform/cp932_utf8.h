// CP932 and UTF-8 as the texts of files, whatever the user's own character set: a log captured
// in UTF-8 is read into CP932, and messages are exported as UTF-8. The mappings are the
// system's converter's (iconv), taken into tables on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pamu {

// The Unicode code point of the CP932 character `lead` alone (trail < 0) or of the pair
// (lead, trail); -1 when CP932 has no such character.
int32_t cp932_code(uint8_t lead, int trail = -1);

// CP932 text as UTF-8. A byte or a pair that is no CP932 character (a lead byte without its
// trail included) becomes U+FFFD, and is added to `*replaced` when that is given.
std::string cp932_to_utf8(std::string_view cp932, int64_t* replaced = nullptr);

// UTF-8 text to CP932, given in pieces of any length: a character may be cut between two
// pieces. A character that CP932 cannot hold, and each ill-formed sequence (the longest start
// of a character that was well formed, or one byte that starts none), become the geta mark (two
// bytes), each one counted.
class Utf8ToCp932 {
 public:
  // The most bytes that add() writes for a piece of n bytes (no character gives more bytes than
  // it has but an ill-formed byte, which gives the two of the mark; and a little room to work).
  static constexpr size_t room_for(size_t n) { return 2 * n + 16; }
  // Appends the CP932 form of the next piece to `out`.
  void add(std::string_view piece, std::string& out);
  // Writes it at `out`, which has room_for(piece.size()) bytes; returns the end of what it wrote.
  char* add(std::string_view piece, char* out);
  // The end of the text: a character left unfinished becomes the mark.
  void finish(std::string& out);
  // The same at `out` (room for two bytes); returns the end.
  char* finish(char* out);
  // Goes on where `before` stopped: a character it left unfinished is finished here (the counts
  // are this one's own).
  void continue_from(const Utf8ToCp932& before) {
    for (size_t k = 0; k < 4; k++)
      pending_[k] = before.pending_[k];
    npending_ = before.npending_;
  }
  // Every mark written.
  int64_t replaced() const { return replaced_; }
  // Of them, the ill-formed sequences; the rest are characters CP932 cannot hold.
  int64_t bad() const { return bad_; }

 private:
  char* convert(const unsigned char* p, size_t n, char* out);

  unsigned char pending_[4] = {};
  size_t npending_ = 0;
  int64_t replaced_ = 0;
  int64_t bad_ = 0;
};

// What a text given in pieces holds as UTF-8: its well-formed characters of three or four bytes
// (a Japanese text's kana and kanji) and its ill-formed sequences, each as Utf8ToCp932 marks
// them. It also watches the share of the ill-formed: add() is false from the first point at which
// there are at least `from` of them and more than one for every `per` of the wide characters
// before it.
class Utf8Tally {
 public:
  Utf8Tally(int64_t per, int64_t from) : per_(per), from_(from) {}
  // False once the share has been passed; the rest need not be given.
  bool add(std::string_view piece);
  // The end of the text: a character left unfinished is one ill-formed sequence. Again false
  // when the share has been passed.
  bool finish();
  int64_t wide() const { return wide_; }
  int64_t bad() const { return bad_; }

 private:
  bool one_bad();
  size_t walk(const unsigned char* p, size_t i, size_t to, size_t n, size_t step);
  size_t by_bytes(const unsigned char* p, size_t i, size_t end, size_t n);

  const int64_t per_, from_;
  unsigned char pending_[4] = {};
  size_t npending_ = 0;
  int64_t wide_ = 0;
  int64_t bad_ = 0;
  bool passed_ = false;
};

// Whether a text given in pieces (a character may be cut between two) is well-formed UTF-8:
// no overlong form, no surrogate, nothing beyond U+10FFFF.
class Utf8Validator {
 public:
  // False as soon as the text is known not to be UTF-8.
  bool add(std::string_view piece);
  // The end of the text: true when all of it was UTF-8, with no character left unfinished.
  bool finish() const { return ok_ && npending_ == 0; }

 private:
  unsigned char pending_[4] = {};
  size_t npending_ = 0;
  bool ok_ = true;
};

// The same for CP932: every byte belongs to a character that CP932 has.
class Cp932Validator {
 public:
  bool add(std::string_view piece);
  bool finish() const { return ok_ && lead_ < 0; }

 private:
  int lead_ = -1;  // a lead byte waiting for its trail at the end of the last piece
  bool ok_ = true;
};

// Whether `text` (complete) is well-formed UTF-8.
bool utf8_valid(std::string_view text);

// The offset of the first byte of p[0, n) outside ASCII, or n.
size_t first_non_ascii(const char* p, size_t n);

// For tests: false makes utf8_valid take the byte-by-byte way even where the processor has a
// wider one. Returns whether the wide way is taken from now on.
bool allow_wide_utf8_check(bool allow);

// The UTF-8 character at p (n >= 1 bytes there), read as the conversions read it: its length,
// or 0 when none that is well formed starts there; `bad` then gets the length of the ill-formed
// sequence that takes its place (the longest start of a character that was well formed, at
// least one byte; at the end of the bytes, the start that is there).
size_t utf8_char_len(const unsigned char* p, size_t n, size_t& bad);

}  // namespace pamu
