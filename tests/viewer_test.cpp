// The viewer loop: scrolling steps and their conditions, and the commands that need a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/input.h"
#include "core/viewer.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::row_text;

namespace {

struct ViewerTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override { start(25, 40); }

  // A message of `lines` lines shown from its first line, as the reader leaves it.
  void start(int rows, int lines) {
    test::fresh_session(in, rows);
    clockflg = 0;
    for (int k = 1; k <= lines; k++)
      std::snprintf(buff[k], kBuffCols, "line %d", k);
    top = 1;
    btm = lines + 1;
    for (int r = 2; r <= exline + 24 && r - 1 < btm; r++) {
      locate(r, 0);
      std_out(buff[r - 1]);
    }
    rcount = 1;
    mcount = 1;
  }

  // Every row of the message area shows buff[top + r - 2].
  void expect_area_matches_top() {
    for (int r = 2; r <= exline + 24; r++) {
      SCOPED_TRACE("row " + std::to_string(r));
      int line = top + r - 2;
      std::string want = line < btm ? buff[line] : "";
      EXPECT_EQ(row_text(r), want);
    }
  }

  void press(int code, int mods = 0) {
    in.key(code, mods);
    viewer_pass();
  }
};

struct ScrollCase {
  const char* name;
  int lines;  // lines of the message
  int top0;   // top before
  int code;   // key
  int mods;   // modifiers with it
  int top1;   // top after
};

TEST_F(ViewerTest, ScrollSteps) {
  const ScrollCase cases[] = {
      {"down one", 40, 1, kKeyDown, 0, 2},
      {"2 is down", 40, 1, '2', 0, 2},
      {"shift down two", 40, 1, kKeyDown, kModShift, 3},
      {"ctrl down four", 40, 1, kKeyDown, kModCtrl, 5},
      {"shift and ctrl together give one", 40, 1, kKeyDown, kModShift | kModCtrl, 2},
      {"shift with another key of the group gives one", 40, 1, kKeyDown, kModShift | kModAlt, 2},
      {"ctrl with too few lines left for four gives one", 40, 15, kKeyDown, kModCtrl, 16},
      {"shift with too few lines left for two gives one", 40, 17, kKeyDown, kModShift, 18},
      {"never past the last line", 40, 18, kKeyDown, 0, 18},
      {"a message that fits does not scroll", 23, 1, kKeyDown, 0, 1},
      {"24 lines scroll once", 24, 1, kKeyDown, 0, 2},
      {"up one", 40, 5, kKeyUp, 0, 4},
      {"8 is up", 40, 5, '8', 0, 4},
      {"up stops at the first line", 40, 1, kKeyUp, 0, 1},
      {"ctrl up four", 40, 5, kKeyUp, kModCtrl, 1},
      {"ctrl up with top 3 gives one", 40, 3, kKeyUp, kModCtrl, 2},
      {"shift up with top 3 gives two", 40, 3, kKeyUp, kModShift, 1},
      {"shift up with top 2 gives one", 40, 2, kKeyUp, kModShift, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(25, c.lines);
    // Bring the view to top0 one row at a time, as the user would.
    while (top < c.top0)
      press(kKeyDown);
    ASSERT_EQ(top, c.top0);
    press(c.code, c.mods);
    EXPECT_EQ(top, c.top1);
    expect_area_matches_top();
  }
}

TEST_F(ViewerTest, TallerScreenScrollsItsWholeArea) {
  start(30, 60);
  press(kKeyDown, kModCtrl);
  EXPECT_EQ(top, 5);
  expect_area_matches_top();
  EXPECT_EQ(row_text(29), "line 32");
  for (int k = 0; k < 40; k++)
    press(kKeyDown);
  EXPECT_EQ(top, 60 - 28 + 1);  // the last line stands on row 29
  expect_area_matches_top();
  press(kKeyUp, kModShift);
  expect_area_matches_top();
}

TEST_F(ViewerTest, MouseStepsScroll) {
  start(25, 40);
  mouseflg = 1;
  in.mouse = true;
  mousemove = 3;
  mouse_set(320, 200);
  in.move(40, 12);
  viewer_pass();  // the first report only sets where the pointer is
  in.move(40, 13);
  viewer_pass();
  EXPECT_EQ(top, 2);
  in.move(40, 14, kModCtrl);
  viewer_pass();
  EXPECT_EQ(top, 6);
  in.move(40, 13, kModShift);
  viewer_pass();
  EXPECT_EQ(top, 4);
  expect_area_matches_top();
}

TEST_F(ViewerTest, OtherKeysDoNothing) {
  start(25, 40);
  press(kKeyDown);
  std::string before = row_text(2);
  for (int code : {int('x'), int('k'), int('y'), 3, 0, 200})
    press(code);
  EXPECT_EQ(top, 2);
  EXPECT_EQ(row_text(2), before);
}

TEST_F(ViewerTest, PagingNeedsMessages) {
  start(25, 40);
  rcount = 0;
  mcount = 0;
  press(kKeyRight);
  press(kKeyBs);
  EXPECT_EQ(rcount, 0);
}

}  // namespace
