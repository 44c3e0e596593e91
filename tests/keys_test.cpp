/*
 * Feeds raw terminal bytes to a KeyDecoder and checks the keys, mouse events and text bytes that
 * come out. Each table row gets its own decoder: its reads go in one by one, the timeout is run if
 * the row asks for it, and the collected items are turned into short strings and compared as one
 * list. Two further tests watch the decoder's state between calls, which the table cannot see:
 * whether a partial sequence is held, and whether it is a bare ESC.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pamu {
namespace {

// One decoded item as a short text, so that a table row reads like what the user did.
std::string show(const KeyEvent& k) {
  // A text item stands for one byte, not one character, so a three-byte UTF-8 character shows up
  // as three items.
  if (k.text)
    return "text " + std::to_string(k.byte);
  const InputEvent& e = k.ev;
  // The modifiers are a sum of shift 1, alt 2 and ctrl 4, left out when zero. The parameter in an
  // arrow sequence is one more than that sum: 6 in "\x1b[1;6D" gives 5, shift and ctrl, shown as
  // "m5".
  std::string mods = e.mods ? " m" + std::to_string(e.mods) : "";
  switch (e.type) {
    case InputEvent::Key:
      return "key " + std::to_string(e.code) + mods;
    case InputEvent::MouseButton:
      return std::string(e.pressed ? "press " : "release ") + std::to_string(e.button) + " @" +
             std::to_string(e.x) + "," + std::to_string(e.y) + mods;
    case InputEvent::MouseMove:
      return "move @" + std::to_string(e.x) + "," + std::to_string(e.y) + mods;
    case InputEvent::MouseWheel:
      // For the wheel, button holds the direction: report 64 gives 0 and 65 gives 1.
      return "wheel " + std::to_string(e.button) + mods;
    // No row expects "other", so an event of a type not handled above fails its row.
    default:
      return "other";
  }
}

struct Row {
  const char* name;
  // A row with a zero byte must build its string with a length, since a plain literal would end
  // there. A hex escape also swallows any hex digits that follow it, so split the literal in that
  // case.
  std::vector<std::string> reads;  // fed one after the other, as separate reads
  bool timeout;                    // the lone-ESC timeout runs out after the reads
  // Empty means no item came out, whether the bytes were dropped or are still held. Rows that end
  // with a plain letter show that the decoder is back to reading text.
  std::vector<std::string> expect;
};

// SGR button numbers are sums: 53 is 32 for motion, 16 for ctrl, 4 for shift and 1 for the button,
// hence "move" with m5. Legacy reports add 32 to each value, so "!" (33) is position 1.
const Row kRows[] = {
    {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, false, {"key 11", "key 10", "key 12", "key 8"}},
    {"arrows in application mode", {"\x1bOA\x1bOD"}, false, {"key 11", "key 8"}},
    {"shift arrow", {"\x1b[1;2A"}, false, {"key 11 m1"}},
    {"alt arrow", {"\x1b[1;3B"}, false, {"key 10 m2"}},
    {"shift alt arrow", {"\x1b[1;4B"}, false, {"key 10 m3"}},
    {"ctrl arrow", {"\x1b[1;5C"}, false, {"key 12 m4"}},
    {"shift ctrl arrow", {"\x1b[1;6D"}, false, {"key 8 m5"}},
    {"meta counts as alt", {"\x1b[1;9A"}, false, {"key 11 m2"}},
    {"rxvt shift and ctrl arrows", {"\x1b[a\x1bOb"}, false, {"key 11 m1", "key 10 m4"}},
    {"sequence split in every place", {"\x1b", "[", "1", ";", "5", "A"}, false, {"key 11 m4"}},
    {"split sequence survives the timeout", {"\x1b[1;"}, true, {}},
    {"backspace both ways", {"\x7f\x08"}, false, {"key 8", "key 8"}},
    {"enter CR and LF", {"\r\n"}, false, {"key 13", "key 13"}},
    {"home variants",
     {"\x1b[H\x1bOH\x1b[1~\x1b[7~"},
     false,
     {"key 26", "key 26", "key 26", "key 26"}},
    {"function keys F1-F12 dropped",
     {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
     false,
     {}},
    {"shifted function key dropped", {"\x1b[1;2P\x1b[15;5~"}, false, {}},
    {"linux console F1 dropped whole", {"\x1b[[A", "x"}, false, {"text 120"}},
    {"insert and delete dropped", {"\x1b[2~\x1b[3~"}, false, {}},
    {"pages and end beyond the byte codes",
     {"\x1b[5~\x1b[6~\x1b[F\x1bOF\x1b[4~\x1b[8~\x1b[6;5~"},
     false,
     {"key 257", "key 258", "key 259", "key 259", "key 259", "key 259", "key 258 m4"}},
    {"unknown CSI with intermediates dropped", {"\x1b[12 q", "z"}, false, {"text 122"}},
    {"private reply dropped", {"\x1b[?1;2c"}, false, {}},
    {"overlong sequence dropped whole", {"\x1b[" + std::string(100, '1') + "A"}, false, {}},
    {"lone ESC needs the timeout", {"\x1b"}, false, {}},
    {"lone ESC after the timeout", {"\x1b"}, true, {"key 27"}},
    {"ESC ESC", {"\x1b\x1b"}, true, {"key 27", "key 27"}},
    {"ESC then a sequence", {"\x1b\x1b[A"}, false, {"key 27", "key 11"}},
    {"alt with a letter dropped", {"\x1bx", "y"}, false, {"text 121"}},
    {"control byte cuts a sequence short", {"\x1b[1\r"}, false, {"key 13"}},
    {"ctrl letters pass as codes",
     {"\x01\x0b\x1a\t"},
     false,
     {"key 1 m4", "key 11 m4", "key 26 m4", "key 9"}},
    {"zero byte is no key", {std::string(1, '\0')}, false, {}},
    {"keypad in application mode", {"\x1bOx\x1bOr\x1bOM"}, false, {"key 56", "key 50", "key 13"}},
    {"sgr left press and release",
     {"\x1b[<0;10;5M\x1b[<0;10;5m"},
     false,
     {"press 0 @10,5", "release 0 @10,5"}},
    {"sgr right and middle", {"\x1b[<2;1;1M\x1b[<1;2;3M"}, false, {"press 2 @1,1", "press 1 @2,3"}},
    {"sgr motion", {"\x1b[<35;40;12M\x1b[<32;41;12M"}, false, {"move @40,12", "move @41,12"}},
    {"sgr wheel", {"\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<66;5;5M"}, false, {"wheel 0", "wheel 1"}},
    {"sgr modifiers",
     {"\x1b[<4;3;3M\x1b[<16;3;3M\x1b[<8;3;3M\x1b[<53;3;4M\x1b[<69;3;3M"},
     false,
     {"press 0 @3,3 m1", "press 0 @3,3 m4", "press 0 @3,3 m2", "move @3,4 m5", "wheel 1 m1"}},
    {"sgr report split across reads", {"\x1b[<", "0;12", "0;3", "4M"}, false, {"press 0 @120,34"}},
    {"legacy mouse report", {"\x1b[M !!\x1b[M#!!"}, false, {"press 0 @1,1", "release 0 @1,1"}},
    {"ascii text passes through", {"aZ1 "}, false, {"text 97", "text 90", "text 49", "text 32"}},
    {"utf-8 text passes through, split too",
     {"\xe3\x81", "\x82"},
     false,
     {"text 227", "text 129", "text 130"}},
    {"ESC before a utf-8 byte is the ESC key", {"\x1b\xe3"}, false, {"key 27", "text 227"}},
};

TEST(KeyDecoder, Table) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // A new decoder for each row, because some rows end with a sequence still held, which would
    // otherwise run into the next row's bytes.
    KeyDecoder d;
    std::vector<KeyEvent> out;
    for (const std::string& r : row.reads)
      d.feed(r, out);
    if (row.timeout)
      d.flush_timeout(out);
    std::vector<std::string> got;
    for (const KeyEvent& k : out)
      got.push_back(show(k));
    // Comparing whole lists also catches extra items and a wrong order.
    EXPECT_EQ(got, row.expect);
  }
}

TEST(KeyDecoder, TimeoutKeepsPartialSequenceUntilAbandoned) {
  KeyDecoder d;
  std::vector<KeyEvent> out;
  d.feed("\x1b[1;", out);
  d.flush_timeout(out);
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.lone_esc());
  // Without this the held "\x1b[1;" would still be waiting, and the "A" below would be taken as
  // part of it instead of as text.
  d.abandon(out);
  EXPECT_FALSE(d.pending());
  d.feed("A", out);
  // One item in total also proves that neither the timeout nor abandon put anything out; the
  // assert stops the test before out[0] is read from an empty list.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].text);  // the rest of nothing: a plain "A"
}

TEST(KeyDecoder, LoneEscIsReportedPending) {
  KeyDecoder d;
  std::vector<KeyEvent> out;
  d.feed("\x1b", out);
  EXPECT_TRUE(d.lone_esc());
  // The bracket turns the bare ESC into the start of a sequence: still pending, but no longer a
  // possible ESC key press.
  d.feed("[", out);
  EXPECT_FALSE(d.lone_esc());
  EXPECT_TRUE(d.pending());
  d.feed("B", out);
  EXPECT_FALSE(d.pending());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].ev.code, kKeyDown);
}

}  // namespace
}  // namespace pamu
