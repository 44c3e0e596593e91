// The choice prompt: its answers, where the highlight ends, and the exact labels it draws.
#include "console/choice.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/input.h"
#include "platform/screen.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::cell_attr;
using pamu::test::row_bytes;
using pamu::test::sj;

namespace {

// Its `pointer` moves the mouse in the same poll as a key.
using Input = test::ScriptedInput;

// Columns count from 1. The prompt is 16 columns wide, so Y covers 33 to 40, N covers 41 to 48,
// and 32 columns stay free on either side of an 80-column row.
constexpr int kX = 33, kY = 14;

struct ChoiceTest : ::testing::Test {
  Input in;
  void SetUp() override {
    test::fresh_session(in);
    clockflg = 0;
  }

  // Which option the drawing at (kY, kX) highlights: 'Y', 'N', or '?' for neither or both.
  char highlighted() {
    // Samples the first cell of each option only; LabelsAreExactAndCoverSixteenColumns checks the
    // attribute of all sixteen.
    bool y = cell_attr(kY, kX) == (kAttrReverse | 7);
    bool n = cell_attr(kY, kX + 8) == (kAttrReverse | 7);
    // A highlight that was not cleared when the other option was lit gives '?', which no case
    // expects.
    return y && !n ? 'Y' : n && !y ? 'N' : '?';
  }
};

// A mode of 1 preselects Y and 0 preselects N. The result is 1 for yes, 0 for no and -1 for
// cancel; the highlight is checked separately because a cancel leaves it where it was.
struct Case {
  const char* name;
  int mode;
  std::function<void(Input&)> script;  // what is typed once the prompt is up
  int result;
  char highlight;
  bool mouse = false;
};

TEST_F(ChoiceTest, Answers) {
  const Case cases[] = {
      {"RET takes the preselected Y", 1, [](Input& i) { i.key(kKeyRet); }, 1, 'Y'},
      {"RET takes the preselected N", 0, [](Input& i) { i.key(kKeyRet); }, 0, 'N'},
      {"y answers yes from N", 0, [](Input& i) { i.key('y'); }, 1, 'Y'},
      {"Y answers yes", 0, [](Input& i) { i.key('Y', kModShift); }, 1, 'Y'},
      {"n answers no from Y", 1, [](Input& i) { i.key('n'); }, 0, 'N'},
      {"N answers no", 1, [](Input& i) { i.key('N', kModShift); }, 0, 'N'},
      {"ESC cancels and keeps Y", 1, [](Input& i) { i.key(kKeyEsc); }, -1, 'Y'},
      {"ESC cancels and keeps N", 0, [](Input& i) { i.key(kKeyEsc); }, -1, 'N'},
      {"left then RET", 0, [](Input& i) { i.key(kKeyBs).key(kKeyRet); }, 1, 'Y'},
      {"right then RET", 1, [](Input& i) { i.key(kKeyRight).key(kKeyRet); }, 0, 'N'},
      {"left on Y changes nothing", 1, [](Input& i) { i.key(kKeyBs).key(kKeyBs).key(kKeyRet); }, 1,
       'Y'},
      {"right then ESC keeps N", 1, [](Input& i) { i.key(kKeyRight).key(kKeyEsc); }, -1, 'N'},
      {"other keys do nothing", 1,
       [](Input& i) {
         i.text("4 6xq").key(kKeyDown).key(kKeyUp).key(kKeyHome).gap(2).key(kKeyRet);
       },
       1, 'Y'},
      {"left click takes the highlight", 0, [](Input& i) { i.click(0); }, 0, 'N', true},
      {"left click after moving onto Y", 0, [](Input& i) { i.key(kKeyBs).click(0); }, 1, 'Y', true},
      {"right click cancels", 1, [](Input& i) { i.click(2); }, -1, 'Y', true},
      {"a click without a mouse does nothing", 1, [](Input& i) { i.click(2).key(kKeyRet); }, 1, 'Y',
       false},
      {"mouse to the right moves onto N", 1,
       [](Input& i) { i.move(40, 14).move(41, 14).key(kKeyRet); }, 0, 'N', true},
      {"mouse to the left moves onto Y", 0,
       [](Input& i) { i.move(40, 14).move(39, 14).key(kKeyRet); }, 1, 'Y', true},
      {"moving up or down does nothing", 1,
       [](Input& i) { i.move(40, 14).move(40, 18).key(kKeyRet); }, 1, 'Y', true},
      {"each movement is one step: right, then left", 1,
       [](Input& i) { i.move(40, 14).move(42, 14).move(41, 14).key(kKeyRet); }, 1, 'Y', true},
      {"left key with a rightward movement in one poll: the left rule wins", 0,
       [](Input& i) {
         // The reference point is 320, so 400 is 80 units to the right. From N, the left key moves
         // to Y and the movement is not applied as well, or RET would return 0.
         i.pointer = std::make_pair(400, 200);
         i.key(kKeyBs).key(kKeyRet);
       },
       1, 'Y', true},
      {"n with a leftward movement in one poll: the movement wins and n is lost", 0,
       [](Input& i) {
         // Here 240 is 80 units to the left, which moves from N to Y. Had n been obeyed, the
         // result would be 0; RET in a later poll takes Y instead.
         i.pointer = std::make_pair(240, 200);
         i.key('n').key(kKeyRet);
       },
       1, 'Y', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = 0;
    // One column is 8 units, more than 3, so a single column is enough for a step in these cases.
    mousemove = 3;
    // The program's own flag and the scripted device are switched together; the case of a click
    // without a mouse has both off.
    mouseflg = c.mouse ? 1 : 0;
    in.mouse = c.mouse;
    // The prompt discards input that is already waiting. Without this gap it would swallow the
    // first key of the script.
    in.gap();  // nothing typed before the prompt
    c.script(in);
    // key takes the column before the row, while locate and cell_attr take the row first.
    EXPECT_EQ(key(c.mode, kX, kY, 1), c.result);
    EXPECT_EQ(highlighted(), c.highlight);
  }
}

// One column is 8 mouse units: with a threshold of 8 or 9 (MOUSEMOVE 9 or 10) a slow sideways
// move, one column a poll, steps once its movement has added up past the threshold.
TEST_F(ChoiceTest, SlowMovesAddUpPastTheThreshold) {
  // Columns moved, one per poll, from column 40.
  struct Slow {
    const char* name;
    int mode;
    std::vector<int> steps;
    int result;
    char highlight;
  };
  // A step needs more than the threshold: one column gives 8, which exceeds neither 8 nor 9, and
  // two give 16, which exceeds both. After a step the sum restarts, so {1, 1, -1} ends 8 units
  // left of the new start and stays on N.
  const Slow cases[] = {
      {"two columns right in two polls", 1, {1, 1}, 0, 'N'},
      {"two columns left in two polls", 0, {-1, -1}, 1, 'Y'},
      {"one column is not enough", 1, {1}, 1, 'Y'},
      {"back and forth never adds up", 1, {1, -1, 1, -1, 1, -1}, 1, 'Y'},
      {"after a step the count starts again", 1, {1, 1, -1}, 0, 'N'},
      {"and steps back after two columns", 1, {1, 1, -1, -1}, 1, 'Y'},
  };
  for (int threshold : {8, 9}) {
    for (const Slow& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threshold " + std::to_string(threshold));
      test::fresh_session(in);
      clockflg = 0;
      mousemove = threshold;
      mouseflg = 1;
      in.mouse = true;
      // The first gap meets the discarding of old input; the move then sets a known starting
      // column in a poll of its own, before the counted steps.
      in.gap().move(40, 14).gap();
      // The steps are relative but move takes a column, so x keeps the running position: {1, 1}
      // visits 41 and 42.
      int x = 40;
      for (int d : c.steps)
        in.move(x += d, 14).gap();
      in.key(13);
      EXPECT_EQ(key(c.mode, kX, kY, 1), c.result);
      EXPECT_EQ(highlighted(), c.highlight);
    }
  }
}

TEST_F(ChoiceTest, KeyTypedBeforeThePromptIsDiscarded) {
  // N is preselected so that a surviving y would show as 1. The RET before the gap is dropped too,
  // and the one after it answers.
  in.key('y').key(kKeyRet).gap().key(kKeyRet);
  EXPECT_EQ(key(0, kX, kY, 1), 0);
  EXPECT_EQ(keyc, kKeyRet);
}

TEST_F(ChoiceTest, ClickBeforeThePromptIsDiscarded) {
  mouseflg = 1;
  in.mouse = true;
  // A left click that survived would take the preselected Y and return 1; only the later ESC gives
  // -1.
  in.click(0).gap().key(kKeyEsc);
  EXPECT_EQ(key(1, kX, kY, 1), -1);
}

TEST_F(ChoiceTest, LabelsAreExactAndCoverSixteenColumns) {
  struct Label {
    int a;
    const char* text;  // both renderings show the same characters
  } labels[] = {{1, " Y:確認  N:中止 "}, {2, " Y:上書  N:追加 "}, {3, " Y:実行  N:中止 "}};
  for (const Label& l : labels) {
    for (int mode : {1, 0}) {
      SCOPED_TRACE(std::string(l.text) + (mode ? " Y" : " N"));
      test::fresh_session(in);
      clockflg = 0;
      locate(kY, 0);
      // Filling the row first makes a label that is too long, or drawn in the wrong place,
      // overwrite an x that is checked below.
      std_out(std::string(80, 'x'));
      in.gap().key(kKeyRet);
      EXPECT_EQ(key(mode, kX, kY, l.a), mode);
      std::string row = row_bytes(kY);
      // The string counts from 0, so column 33 is byte 32. The labels are in CP932, where a
      // double-width character is two bytes, so bytes and columns agree.
      EXPECT_EQ(row.substr(kX - 1, 16), sj(l.text));
      EXPECT_EQ(row.substr(0, kX - 1), std::string(kX - 1, 'x'));
      EXPECT_EQ(row.substr(kX + 15), std::string(80 - kX - 15, 'x'));
      for (int col = kX; col < kX + 16; col++) {
        // True in the left half when Y is preselected and in the right half when N is: at column
        // 41 with mode 0 both sides are false, hence lit.
        bool lit = (col < kX + 8) == (mode == 1);
        EXPECT_EQ(cell_attr(kY, col), lit ? (kAttrReverse | 7) : kAttrNormal) << "column " << col;
      }
    }
  }
}

// A question is its box with the label and the options on the box's third row, in the middle
// of the screen or, at start-up, three rows lower.
TEST_F(ChoiceTest, AskPutsTheBoxAndTheOptionsInTheirPlace) {
  struct Ask {
    const char* name;
    Where where;
    int top;  // first row of the box
    // Must fill 16 columns, so a seven-character question carries a blank at each end; with an
    // edge and a blank on both sides the box is 20 wide.
    const char* label;
    int mode, a;
    const char* options;
  } asks[] = {
      {"in the middle, Y first", Where::Middle, 12, "書き込みますか？", 1, kPairConfirm,
       " Y:確認  N:中止 "},
      {"in the middle, N first", Where::Middle, 12, " 終了しますか？ ", 0, kPairConfirm,
       " Y:確認  N:中止 "},
      {"the run pair", Where::Middle, 12, " 記録しますか？ ", 1, kPairRun, " Y:実行  N:中止 "},
      {"at start-up", Where::StartUp, 15, "上書きしますか？", 0, kPairOverwrite,
       " Y:上書  N:追加 "},
  };
  for (const Ask& c : asks) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = 0;
    // Gives the rows around the box a known content, so that drawing outside it shows up.
    for (int r = 2; r <= 24; r++) {
      locate(r, 0);
      std_out(std::string(80, 'x'));
    }
    in.gap().key(kKeyRet);
    EXPECT_EQ(ask(sj(c.label).c_str(), c.mode, c.a, c.where), c.mode);
    const std::string box[] = {"+------------------+", sj(std::string("| ") + c.label + " |"),
                               "|                  |", "+------------------+"};
    for (int r = 2; r <= 24; r++) {
      std::string row = row_bytes(r);
      // Row within the box, 0 to 3; outside that range the x filling must be intact.
      int k = r - c.top;
      if (k < 0 || k > 3) {
        EXPECT_EQ(row, std::string(80, 'x')) << "row " << r;
        continue;
      }
      std::string want = box[k];
      // The options replace the blanks after the edge and one space, so they start at column 33,
      // as kX does.
      if (k == 2)
        want.replace(2, 16, sj(c.options));
      EXPECT_EQ(row.substr(30, 20), want) << "row " << r;
      // Joins the 30 columns left of the box to the 30 right of it and checks them at once.
      EXPECT_EQ(row.substr(0, 30) + row.substr(50), std::string(60, 'x')) << "row " << r;
    }
    int y = c.top + 2;
    EXPECT_EQ(cell_attr(y, 33) == (kAttrReverse | 7), c.mode == 1);
    EXPECT_EQ(cell_attr(y, 41) == (kAttrReverse | 7), c.mode == 0);
  }
}

TEST_F(ChoiceTest, MouseGlobalsKeepTheirLastValues) {
  mouseflg = 1;
  in.mouse = true;
  mousemove = 3;
  // Three columns are 24 units, past the threshold of 3, so the highlight steps from Y to N before
  // the click takes it; the result 0 proves the step.
  in.gap().move(40, 14).move(43, 14).click(0);
  EXPECT_EQ(key(1, kX, kY, 1), 0);
  EXPECT_EQ(mouse, 1);
  // The click ended the prompt, so no key is left in keyc.
  EXPECT_EQ(keyc, -1);
  EXPECT_EQ(mouse_y, 320);  // the pointer went back to the reference point after the step
  EXPECT_EQ(m_updown, 0);
}

}  // namespace
