// The line editor: what a line of keys leaves in the buffer and on the screen, with the limit
// notice on row 3, and how defaults from outside are shown.
#include "console/str_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::row_bytes;
using pamu::test::row_text;
using pamu::test::sj;

namespace {

constexpr char kPrompt[] = "ファイル名>";  // 11 columns; the text starts in column 12
constexpr int kRow = 5;
// Fills the result buffer before each run, so a byte the editor did not write can be told from its
// text and its NUL.
constexpr unsigned char kUnused = 0xEE;

// In a key script, this byte stands for a typed character that CP932 cannot hold.
constexpr char kRefused = '\x01';

// Fixture for the editor tests: `run` returns only how the editor ended, so the text it delivered
// is read from `buf` and the display from the screen rows, both of which stay as they were left,
// even after a run that ended for want of keys.
struct LineEditorTest : ::testing::Test {
  test::ScriptedInput in;
  unsigned char buf[128];

  void SetUp() override { clockflg = 0; }

  // Runs the editor on a fresh prompt with `keys` typed; nothing when it was still waiting for
  // keys after the last one.
  std::optional<int> run(int length,
                         int mode,
                         const std::string& def,
                         int st,
                         const std::string& keys) {
    // A new session for every run, so that rows, notices and leftover keys of the run before
    // cannot leak in. The clock is turned off after it because the start-up value of `clockflg` is
    // 1.
    test::fresh_session(in);
    clockflg = 0;
    in.idle_limit = 5;
    for (char k : keys) {
      // A refused character has no CP932 byte to send, so it goes in as an event of its own kind.
      // The other bytes pass through unsigned char, otherwise the bytes of Japanese text would
      // become negative key codes where char is signed.
      if (k == kRefused) {
        InputEvent e;
        e.type = InputEvent::Refused;
        in.events.push_back(e);
      } else {
        in.key(static_cast<unsigned char>(k));
      }
    }
    // The layout the checks rely on: the title on row 2, row 3 left blank for the notice, the
    // underline on row 4, its 11 blanks putting it under the text columns, and the prompt on row 5
    // (`kRow`).
    locate(2, 0);
    std_out(sj("[書き込みカット]\n\n           ______________________________\n"));
    std_out(sj(kPrompt));
    std::memset(buf, kUnused, sizeof buf);
    try {
      // 1 means RET took the line, 0 that ESC cancelled it. An exhausted script becomes an empty
      // optional, which keeps "still waiting" apart from both.
      return str_input(buf, length, mode, def.c_str(), st);
    } catch (const test::ScriptExhausted&) {
      return std::nullopt;
    }
  }
};

// One script and its outcome. `length` counts bytes, not characters or columns. For a script with
// ESC only the return value is checked, so its `shown`, `notice` and `text` play no part.
struct Case {
  const char* name;
  int length, mode;
  std::string def;  // UTF-8
  int st;
  std::string keys;                 // CP932 bytes and key codes
  std::string shown;                // the text on the prompt row while typing, UTF-8
  const char* notice;               // row 3 while typing, UTF-8 ("" none)
  std::optional<std::string> text;  // what RET then returns (UTF-8); none: RET does nothing
};

const std::string kLimit = "※これ以上は入力できません";
const std::string kNotCp932 = "※この文字は入力できません";
// Longer than the 30-byte fields it is used with, yet well inside the 128 bytes of `buf`, since a
// default is not cut to the field.
const std::string kLongDef = "/home/user/documents/bbs/cut/pamu-cut.txt";  // 41 bytes

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; i++)
    out += s;
  return out;
}

TEST_F(LineEditorTest, KeysAndWhatTheyLeave) {
  const std::string lim = kLimit;
  // Room is counted in bytes: with 7 of 8 used, ア would make 9 and is refused whole, then h makes
  // 8. The notice outlives that h; BS, HOME/CLR, the * of mode 1 and RET take it away. BS has to
  // know where characters start: ぁ is 0x82 0x9F, and 0x9F followed by the a could pass for a pair,
  // yet only the a may go. A 41-byte default less one BS is 40 bytes, still over 30, so x is
  // refused.
  const Case cases[] = {
      // RET and ESC
      {"RET on an empty line does nothing", 8, 0, "", 0, "\r", "", "", std::nullopt},
      {"ESC on an empty line cancels", 8, 0, "", 0, "\x1b", "", "", std::nullopt},
      {"ESC cancels a typed line", 8, 0, "", 0, "abc\x1b", "", "", std::nullopt},
      {"other control codes do nothing", 8, 0, "", 0,
       "a\x02\n\x0b\x0c"
       "b",
       "ab", "", "ab"},
      // limits, with each kind of character
      {"eight ASCII fill 8 bytes", 8, 0, "", 0, "abcdefgh", "abcdefgh", "", "abcdefgh"},
      {"the ninth ASCII shows the notice", 8, 0, "", 0, "abcdefghi", "abcdefgh", lim.c_str(),
       "abcdefgh"},
      {"after seven bytes a double-width character is refused whole, ASCII still fits", 8, 0, "", 0,
       "abcdefg" + sj("ア") + "h", "abcdefgh", lim.c_str(), "abcdefgh"},
      {"31 bytes in a 30-byte field keep 30", 30, 0, "", 0, times(31, "x"), times(30, "x"),
       lim.c_str(), times(30, "x")},
      {"thirty double-width characters fill 60 bytes", 60, 0, "", 0, sj(times(30, "漢") + "字"),
       times(30, "漢"), lim.c_str(), times(30, "漢")},
      {"59 bytes leave no room for a double-width character", 60, 0, "", 0,
       times(59, "x") + sj("漢") + "y", times(59, "x") + "y", lim.c_str(), (times(59, "x") + "y")},
      {"half-width katakana are one byte each", 8, 0, "", 0, sj("ｱｲｳｴｵｶｷｸｹ"), "ｱｲｳｴｵｶｷｸ",
       lim.c_str(), "ｱｲｳｴｵｶｷｸ"},
      // BS
      {"BS after a double-width character takes both bytes", 8, 0, "", 0, "a" + sj("漢") + "\b",
       "a", "", "a"},
      {"BS after ASCII behind a double-width character takes the ASCII", 8, 0, "", 0,
       sj("漢") + "a\b", "漢", "", "漢"},
      {"BS after a character whose second byte looks like a first byte", 8, 0, "", 0,
       sj("ぁ") + "a\b", "ぁ", "", "ぁ"},
      {"BS after half-width katakana takes one byte", 8, 0, "", 0, sj("ｱｲ") + "\b", "ｱ", "", "ｱ"},
      {"BS on an empty line does nothing", 8, 0, "", 0, "\ba", "a", "", "a"},
      {"BS while the notice is shown clears it and takes the last character", 8, 0, "", 0,
       "abcdefghi\b", "abcdefg", "", "abcdefg"},
      {"BS makes room again", 8, 0, "", 0, "abcdefghi\bXY", "abcdefgX", lim.c_str(), "abcdefgX"},
      // HOME/CLR
      {"HOME/CLR empties the line and typing starts over", 8, 0, "", 0,
       "abc" + sj("漢") +
           "\x1a"
           "de",
       "de", "", "de"},
      {"HOME/CLR removes the notice", 8, 0, "", 0, "abcdefghi\x1a", "", "", std::nullopt},
      // defaults and "*"
      {"st 1 starts with the default; RET takes it", 30, 1, "pamu.txt", 1, "", "pamu.txt", "",
       "pamu.txt"},
      {"typing goes on after the default", 30, 1, "pamu", 1, ".txt", "pamu.txt", "", "pamu.txt"},
      {"* in mode 1 replaces what was typed by the default", 30, 1, "pamu.txt", 1,
       "\x1a"
       "ab" +
           sj("漢") + "*",
       "pamu.txt", "", "pamu.txt"},
      {"* in mode 1 removes the notice", 8, 1, "ab", 1, "cdefghi*", "ab", "", "ab"},
      {"* in mode 1 with st 0 brings the default", 30, 1, "pamu.txt", 0, "*", "pamu.txt", "",
       "pamu.txt"},
      {"st 0 starts empty", 30, 1, "pamu.txt", 0, "", "", "", std::nullopt},
      {"* in mode 0 is typed like any character", 8, 0, "x", 0, "a*", "a*", "", "a*"},
      {"a Japanese default", 30, 1, "記録.txt", 1, "", "記録.txt", "", "記録.txt"},
      {"a default longer than the field is kept whole", 30, 1, kLongDef, 1, "x", kLongDef,
       lim.c_str(), kLongDef},
      {"BS shortens a long default, which still leaves no room", 30, 1, kLongDef, 1, "\bx",
       kLongDef.substr(0, 40), lim.c_str(), kLongDef.substr(0, 40)},
      // a character outside CP932
      {"a character outside CP932 is refused with its notice", 8, 0, "", 0,
       std::string("a") + kRefused + "b", "ab", kNotCp932.c_str(), "ab"},
      {"BS removes that notice too", 8, 0, "", 0, std::string("ab") + kRefused + "\b", "a", "",
       "a"},
  };
  // Each case is played twice from a fresh session: first without a final RET, to see the row and
  // the notice while the editor waits, then with it, to see the buffer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string def = sj(c.def);
    const bool cancels = c.keys.find('\x1b') != std::string::npos;
    std::optional<int> r = run(c.length, c.mode, def, c.st, c.keys);
    if (cancels) {
      EXPECT_EQ(r, 0);
      continue;
    }
    // Holds too for the case whose own script is a RET on an empty line: the editor must go on
    // waiting.
    ASSERT_EQ(r, std::nullopt) << "the line ended before RET";
    EXPECT_EQ(row_text(kRow), kPrompt + c.shown);
    EXPECT_EQ(row_text(3), c.notice);

    r = run(c.length, c.mode, def, c.st, c.keys + "\r");
    if (!c.text) {
      EXPECT_EQ(r, std::nullopt) << "RET ended an empty line";
      continue;
    }
    ASSERT_EQ(r, 1);
    const std::string want = sj(*c.text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), want);
    // The NUL is at `want.size()`, so this is the first byte after it. It also covers shortened
    // lines: for a漢 and one BS the NUL is at `buf[1]`, and `buf[2]` must still be 0xEE, with
    // nothing left of the removed character.
    EXPECT_EQ(buf[want.size() + 1], kUnused) << "written past the text and its NUL";
    EXPECT_EQ(row_text(3), "") << "RET leaves the notice";
  }
}

TEST_F(LineEditorTest, ControlBytesOfADefaultAreShownNotObeyed) {
  // A title taken from a log can carry a line end and the host's escape sequences.
  const std::string def = "a\x1b[2Jb\n";
  ASSERT_EQ(run(30, 1, def, 1, "\r"), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), def);
  // An obeyed ESC [2J would have wiped the title, which is why the prompt is printed below one.
  EXPECT_EQ(row_text(2), "[書き込みカット]") << "the screen was cleared";
  // Column 12 is index 11. The cells must hold the 7 bytes of the default themselves, ESC and line
  // end included.
  EXPECT_EQ(row_bytes(kRow).substr(11, def.size()), def);
  EXPECT_EQ(row_text(kRow + 1), "");
}

TEST_F(LineEditorTest, DefaultRunningIntoTheNextRowIsErasedThere) {
  // Columns 12 to 80 take 69 of the 75 letters, and 6 spill over. Ten BS must cross back over the
  // row edge, leaving 65 letters that end in column 76.
  const std::string def(75, 'd');  // from column 12 it ends in column 6 of the next row
  ASSERT_EQ(run(30, 1, def, 1, std::string(10, '\b')), std::nullopt);
  EXPECT_EQ(row_text(kRow), kPrompt + std::string(65, 'd'));
  EXPECT_EQ(row_text(kRow + 1), "");
  // The literal is split because a, b and c are hex digits and would be read as part of the \x1a
  // escape.
  ASSERT_EQ(run(30, 1, def, 1,
                "\x1a"
                "abc"),
            std::nullopt);
  EXPECT_EQ(row_text(kRow), std::string(kPrompt) + "abc");
  EXPECT_EQ(row_text(kRow + 1), "");
}

TEST_F(LineEditorTest, ClockKeepsRunning) {
  test::fresh_session(in);
  clockflg = 1;
  input_set_clock([] { return 1000000L; });
  in.text("ab\r");
  locate(5, 11);
  unsigned char line[9];
  ASSERT_EQ(str_input(line, 8, 0, "", 0), 1);
  input_set_clock(nullptr);
  // Colons three columns apart, as in hh:mm:ss starting at index 23. The digits are not checked.
  EXPECT_EQ(row_bytes(1)[25], ':');
  EXPECT_EQ(row_bytes(1)[28], ':');
}

// The search prompts' editor: RET ends an empty line too, and ↑ and ↓ step through the texts of
// before, newest first, back to the line as it was typed.
TEST_F(LineEditorTest, TheSearchPromptRecallsTextsAndEndsAnEmptyLine) {
  const std::vector<std::string> recall = {sj("新しい"), "old", sj("一番古い")};
  // The same two codes do nothing in `str_input`, as its table shows; only the recalling editor
  // gives them a meaning.
  const std::string up = "\x0b", down = "\n";
  // Unlike a default, a recalled text is cut to the field: 新しい is 6 bytes, so a field of 5 keeps
  // the 4 bytes of 新し. The line as typed has to be kept while stepping, as two ups and two downs
  // must bring ab back. Cases that give no `notice` expect row 3 to be empty.
  const struct {
    const char* name;
    int length;
    std::string keys;
    std::string shown;  // the prompt row before RET (UTF-8)
    std::string text;   // what RET gives (UTF-8)
    const char* notice = "";
  } cases[] = {
      {"RET on an empty line ends it", 60, "", "", ""},
      {"the newest", 60, up, "新しい", "新しい"},
      {"the next older, the shorter text erasing the longer", 60, up + up, "old", "old"},
      {"past the oldest it stays", 60, up + up + up + up, "一番古い", "一番古い"},
      {"down again", 60, up + up + down, "新しい", "新しい"},
      {"past the newest, the line as typed", 60, "ab" + up + up + down + down, "ab", "ab"},
      {"nothing newer than the typed line", 60, "ab" + down, "ab", "ab"},
      {"a recalled text is typed on", 60, up + "x", "新しいx", "新しいx"},
      {"cut to the field, by whole characters", 5, up, "新し", "新し"},
      {"recalling takes the notice away", 3, "abcd" + up + up, "old", "old"},
      {"a full field keeps its notice", 3, "abcd", "abc", "abc", "※これ以上は入力できません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without RET the script must run out, and the screen is checked in the handler; with RET the
    // call must return, and the text is checked. Ending the other way fails the case.
    for (bool ret : {false, true}) {
      test::fresh_session(in);
      clockflg = 0;
      in.idle_limit = 5;
      for (char k : c.keys + (ret ? "\r" : ""))
        in.key(static_cast<unsigned char>(k));
      locate(kRow, 0);
      std_out(sj(kPrompt));
      char line[64];
      std::memset(line, kUnused, sizeof line);
      try {
        const int r = str_input_recall(line, c.length, recall);
        EXPECT_TRUE(ret) << "the line ended before RET";
        EXPECT_EQ(r, 1);
        EXPECT_EQ(test::utf8(line), c.text);
      } catch (const test::ScriptExhausted&) {
        EXPECT_FALSE(ret) << "RET did not end the line";
        EXPECT_EQ(row_text(kRow), kPrompt + c.shown);
        EXPECT_EQ(row_text(3), c.notice);
      }
    }
  }
  // ESC cancels, whatever is recalled.
  test::fresh_session(in);
  in.key(kKeyUp).key(kKeyEsc);
  char line[64];
  EXPECT_EQ(str_input_recall(line, 60, recall), 0);
}

}  // namespace
