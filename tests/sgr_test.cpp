// The reading of a log's escape sequences: the text that shows, the attributes of each shown
// byte and its place in the log's bytes, for whole rows and for a line cut into rows anywhere.
#include "platform/sgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pamu {
namespace {

// Colour c is stored as c + 1, so 0 is left to mean that no colour was set. Black, fg(0), is
// therefore 1 and bright white, fg(15), is 16.
constexpr LogAttr fg(int c) {
  return static_cast<LogAttr>(c + 1);
}
// The same c + 1 form as the foreground, moved up by kLogBgShift, so that a foreground and a
// background can be joined with | in one attribute.
constexpr LogAttr bg(int c) {
  return static_cast<LogAttr>((c + 1) << kLogBgShift);
}

// The shown text as pieces of one attribute each.
struct Piece {
  std::string text;
  LogAttr attr;
  bool operator==(const Piece&) const = default;
};

// Joins neighbouring bytes of equal attribute. A sequence that changes nothing leaves no seam
// between pieces, and the two bytes of a double-width character stay in one piece as long as they
// carry the same attribute. Empty text gives an empty vector.
std::vector<Piece> pieces(const ShownText& t) {
  std::vector<Piece> out;
  for (size_t k = 0; k < t.size(); k++) {
    // The empty check comes first because back() must not be called on an empty vector. The piece
    // begins with no text, and the byte is added to it below.
    if (out.empty() || out.back().attr != t.attrs[k])
      out.push_back({"", t.attrs[k]});
    out.back().text += t.text[k];
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Piece.
// With it a failed comparison prints the text and the attribute in hex, where the separate bits
// can be told apart.
void PrintTo(const Piece& r, std::ostream* os) {
  *os << "{\"" << r.text << "\", 0x" << std::hex << r.attr << "}";
}

// Reads the bytes in one call from a fresh state and without a base, so places count from 0. The
// cut test uses this result as its reference.
ShownText read_all(std::string_view bytes) {
  SgrState st;
  ShownText t;
  shown_text(bytes, st, t);
  return t;
}

TEST(SgrTest, SequencesGiveTheAttributesOfTheTextAfterThem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Piece> shown;
  };
  // Parameters act from left to right: in 1;0;32 the 0 drops the bold just set, which leaves fg(2)
  // alone. A colour form uses up its own parameters: in 38;5;1;4 the 5 and 1 belong to the colour,
  // and the 4 is then read as underline.
  const Case cases[] = {
      {"plain text", "abc", {{"abc", 0}}},
      {"foreground, then reset", "\x1b[31mred\x1b[0m plain", {{"red", fg(1)}, {" plain", 0}}},
      {"an empty reset", "\x1b[32mg\x1b[mn", {{"g", fg(2)}, {"n", 0}}},
      {"background", "\x1b[44mx", {{"x", bg(4)}}},
      {"bright colours", "\x1b[91;102mx", {{"x", static_cast<LogAttr>(fg(9) | bg(10))}}},
      {"bright ends", "\x1b[97;107mx", {{"x", static_cast<LogAttr>(fg(15) | bg(15))}}},
      {"bold, underline, reverse together",
       "\x1b[1;4;7mx",
       {{"x", static_cast<LogAttr>(kLogBold | kLogUnderline | kLogReverse)}}},
      {"each turned off on its own",
       "\x1b[1;4;7;31ma\x1b[22mb\x1b[24mc\x1b[27md\x1b[39me",
       {{"a", static_cast<LogAttr>(kLogBold | kLogUnderline | kLogReverse | fg(1))},
        {"b", static_cast<LogAttr>(kLogUnderline | kLogReverse | fg(1))},
        {"c", static_cast<LogAttr>(kLogReverse | fg(1))},
        {"d", fg(1)},
        {"e", 0}}},
      {"default background", "\x1b[33;41ma\x1b[49mb", {{"a", fg(3) | bg(1)}, {"b", fg(3)}}},
      {"a reset in the middle of the parameters", "\x1b[1;0;32mx", {{"x", fg(2)}}},
      {"256 colours: a basic one", "\x1b[38;5;4mx", {{"x", fg(4)}}},
      {"256 colours: the cube's red", "\x1b[38;5;196mx", {{"x", fg(9)}}},
      {"256 colours: a dark grey", "\x1b[48;5;236mx", {{"x", bg(0)}}},
      {"true colour", "\x1b[38;2;250;10;10mx", {{"x", fg(9)}}},
      {"true colour with colons and the colour space", "\x1b[38:2::0:0:240mx", {{"x", fg(4)}}},
      {"the colour's parameters are not read as attributes",
       "\x1b[38;5;1;4mx",
       {{"x", static_cast<LogAttr>(fg(1) | kLogUnderline)}}},
      {"a colour form cut short is passed over", "\x1b[38;5mx", {{"x", 0}}},
      {"attributes not shown: italic, blink, dim", "\x1b[3;5;2mx", {{"x", 0}}},
      {"a private SGR sets no attribute", "\x1b[>4;2mx", {{"x", 0}}},
      {"double-width text keeps its bytes",
       "\x1b[31m\x90\xd4\x82\xa2\x1b[m",
       {{"\x90\xd4\x82\xa2", fg(1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieces(read_all(c.bytes)), c.shown);
  }
}

TEST(SgrTest, OtherSequencesAndControlStringsShowNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  // Several literals are broken after a hex escape because C++ takes as many hex digits as follow:
  // "\x18b" would be one escape, not CAN and then b. Keep the break wherever a digit or a letter
  // from a to f comes next.
  const Case cases[] = {
      {"cursor moves", "a\x1b[10;5Hb\x1b[3Ac\x1b[2Cd", "abcd"},
      {"clears", "a\x1b[2Jb\x1b[0Kc\x1b[J", "abc"},
      {"private modes", "a\x1b[?25lb\x1b[?1049hc", "abc"},
      {"a sequence with an intermediate byte", "a\x1b[1 qb", "ab"},
      {"an OSC title ended by BEL", "a\x1b]0;title\x07z", "az"},
      {"an OSC title ended by ST", "a\x1b]2;title\x1b\\z", "az"},
      {"a DCS string", "a\x1bPq#0;2;0;0;0#0!10~\x1b\\z", "az"},
      {"APC, PM and SOS strings", "a\x1b_x\x1b\\b\x1b^y\x1b\\c\x1bXz\x1b\\d", "abcd"},
      {"lone ESC pairs",
       "a\x1b"
       "7b\x1b"
       "8c\x1b=d\x1b(Be",
       "abcde"},
      {"an ESC inside a string starts a sequence", "a\x1b]0;t\x1b[2Jb", "ab"},
      {"CAN cancels a sequence",
       "a\x1b[31\x18"
       "b",
       "ab"},
      {"SUB cancels a string",
       "a\x1b]0;t\x1a"
       "b",
       "ab"},
      {"a second ESC begins anew", "a\x1b\x1b[Hb", "ab"},
      {"a broken sequence: the breaking byte shows", "a\x1b[12\x01z", "a\x01z"},
      {"a broken sequence: a double-width character shows", "\x1b[3\x82\xa0", "\x82\xa0"},
      {"ESC before a control byte", "a\x1b\tb", "a\tb"},
      {"CR ends a string and shows", "a\x1b]0;t\rb", "a\rb"},
      {"other control bytes show",
       "a\tb\x07"
       "c\x7f",
       "a\tb\x07"
       "c\x7f"},
      {"CAN and SUB outside a sequence show",
       "a\x18"
       "b\x1a",
       "a\x18"
       "b\x1a"},
      // Cut at the row's end: what was begun shows nothing.
      {"truncated: ESC alone", "text\x1b", "text"},
      {"truncated: CSI", "text\x1b[3", "text"},
      {"truncated: CSI with parameters", "text\x1b[38;5;19", "text"},
      {"truncated: OSC", "text\x1b]0;a long ti", "text"},
      {"truncated: DCS", "text\x1bP1;2", "text"},
      {"truncated: ESC of a string terminator", "text\x1b]0;t\x1b", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The attributes are checked as well as the text, since a cancelled or truncated colour
    // sequence must not take effect. In the CAN case the 31 has been read, yet b keeps attribute
    // 0.
    const ShownText t = read_all(c.bytes);
    EXPECT_EQ(t.text, c.shown);
    for (LogAttr a : t.attrs)
      EXPECT_EQ(a, 0);
  }
}

TEST(SgrTest, EachShownByteKnowsItsPlaceInTheBytes) {
  // The bold sequence fills bytes 2 to 5, so c is at 6. The title fills 8 to 13 with its BEL, so e
  // is at 14.
  const ShownText t = read_all(
      "ab\x1b[1mcd\x1b]0;x\x07"
      "e");
  EXPECT_EQ(t.text, "abcde");
  EXPECT_EQ(t.from, (std::vector<uint32_t>{0, 1, 6, 7, 14}));
  ShownText based;
  SgrState st;
  // The last argument is added to each place: y is byte 4 of this string and is reported as 104.
  shown_text("x\x1b[my", st, based, 100);
  EXPECT_EQ(based.from, (std::vector<uint32_t>{100, 104}));
}

// A line cut into rows anywhere (the reader cuts at 79 bytes, which may fall inside a
// sequence) reads as the whole line does, when each row goes on from where the one before left
// the reading: a sequence split across the cut shows nothing on either side, and its
// attributes go on in the next row.
TEST(SgrTest, ALineCutAnywhereReadsAsTheWholeLine) {
  // Between them the lines put cuts inside colour parameters, a title, a DCS string, a
  // double-width character, a cancelled sequence, a doubled ESC and a charset selection.
  const std::string lines[] = {
      "plain \x1b[1;31mbold red\x1b[0m and \x1b[38;2;0;0;255mblue\x1b[m end",
      "\x1b]0;a title\x07text\x1bP1;2|data\x1b\\ more \x1b[44m\x88\x9f\x1b[m",
      "\x1b[3\x18x \x1b\x1b[4mu\x1b(Bz\x1b]0;t\x1b[32mg",
  };
  for (const std::string& line : lines) {
    const ShownText whole = read_all(line);
    // Both ends are included, so the first or the second part may be empty; an empty part must
    // leave the state as it was.
    for (size_t cut = 0; cut <= line.size(); cut++) {
      SCOPED_TRACE(cut);
      // One state and one result serve both calls. shown_text adds to what t already holds, and st
      // carries a half-read sequence and the current attributes over the cut.
      SgrState st;
      ShownText t;
      shown_text(std::string_view(line).substr(0, cut), st, t);
      // The cut is passed as the base because the second part counts from its own start, while the
      // expected places count from the start of the line.
      shown_text(std::string_view(line).substr(cut), st, t, static_cast<uint32_t>(cut));
      EXPECT_EQ(t.text, whole.text);
      EXPECT_EQ(t.attrs, whole.attrs);
      EXPECT_EQ(t.from, whole.from);
    }
  }
}

// The second check is for a sequence that the text ends in: the unfinished part is dropped, not
// shown.
TEST(SgrTest, WithoutSequences) {
  EXPECT_EQ(without_sequences("\x1b[31mSORA\x1b[m0001"), "SORA0001");
  EXPECT_EQ(without_sequences("name\x1b[1"), "name");
}

// The 6x6x6 cube starts at 16, with red worth 36, green 6 and blue 1. Thus 46 is 16 + 5 * 6, full
// green, and gives bright green 10. In the last check a yellow of 200 is nearer to the darker 3
// than to bright yellow.
TEST(SgrTest, NearestColours) {
  EXPECT_EQ(colour256_to_16(1), 1);
  EXPECT_EQ(colour256_to_16(15), 15);
  EXPECT_EQ(colour256_to_16(16), 0);    // the cube's black
  EXPECT_EQ(colour256_to_16(231), 15);  // its white
  EXPECT_EQ(colour256_to_16(46), 10);   // its green
  EXPECT_EQ(colour256_to_16(244), 8);   // a middle grey
  EXPECT_EQ(nearest_colour16(200, 200, 0), 3);
}

}  // namespace
}  // namespace pamu
