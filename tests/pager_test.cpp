// The pager: the viewer's scroll keys and steps (one row, two with SHIFT, four with CTRL, only
// as far as the text goes), the page keys, the mouse, and leaving by ESC or the right button;
// a scroll moves the screen's rows and asks only for the rows it uncovers.
#include "console/pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;
using test::row_text;

namespace {

struct PagerTest : ::testing::Test {
  test::ScriptedInput in;
  std::vector<size_t> fetched;
  PagerRows rows = [this](size_t i) {
    fetched.push_back(i);
    return "r" + std::to_string(i);
  };
  void SetUp() override {
    test::fresh_session(in);
    clockflg = 0;
  }
  // Screen rows 3 to 12 show the rows from `top`, blank past the end.
  void expect_from(size_t top, size_t count) {
    for (int r = 3; r <= 12; r++) {
      SCOPED_TRACE("screen row " + std::to_string(r));
      const size_t i = top + static_cast<size_t>(r - 3);
      EXPECT_EQ(row_text(r), i < count ? "r" + std::to_string(i) : "");
    }
  }
};

TEST_F(PagerTest, ScrollsAsTheViewerDoes) {
  struct Key {
    int code, mods;
  };
  // Ten screen rows over 30 rows of text: the last top is 20.
  const struct {
    const char* name;
    std::vector<Key> keys;
    size_t top;
  } cases[] = {
      {"nothing", {}, 0},
      {"down, 2", {{kKeyDown, 0}, {'2', 0}}, 2},
      {"up at the start", {{kKeyUp, 0}, {'8', 0}}, 0},
      {"down, up", {{kKeyDown, 0}, {kKeyDown, 0}, {kKeyUp, 0}}, 1},
      {"SHIFT two, CTRL four", {{kKeyDown, kModShift}, {kKeyDown, kModCtrl}}, 6},
      {"SHIFT and CTRL together one", {{kKeyDown, kModShift | kModCtrl}}, 1},
      {"CTRL up with too little room above is one row",
       {{kKeyDown, kModShift}, {kKeyDown, 0}, {kKeyUp, kModCtrl}},
       2},
      {"page down, page up", {{kKeyPageDown, 0}, {kKeyPageDown, 0}, {kKeyPageUp, 0}}, 10},
      {"end, then down does nothing", {{kKeyEnd, 0}, {kKeyDown, 0}, {kKeyDown, kModCtrl}}, 20},
      {"CTRL down near the end is one row",
       {{kKeyEnd, 0}, {kKeyUp, kModShift}, {kKeyDown, kModCtrl}},
       19},
      {"home", {{kKeyEnd, 0}, {kKeyHome, 0}}, 0},
      {"other keys are nothing", {{'x', 0}, {kKeyRet, 0}, {kKeyRight, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = 0;
    for (const Key& k : c.keys)
      in.key(k.code, k.mods);
    in.key(kKeyEsc);
    page_rows(30, rows, 3, 12);
    EXPECT_TRUE(in.events.empty());
    expect_from(c.top, 30);
  }
}

TEST_F(PagerTest, AStepMovesRowsAndDrawsOnlyTheNewOnes) {
  in.key(kKeyDown, kModCtrl).key(kKeyUp).key(kKeyEsc);
  locate(2, 0);
  std_out("head");
  page_rows(30, rows, 3, 12);
  // The page, then 10 to 13 at the bottom, then 3 at the top; rows outside stay.
  std::vector<size_t> want;
  for (size_t i = 0; i < 10; i++)
    want.push_back(i);
  want.insert(want.end(), {10, 11, 12, 13, 3});
  EXPECT_EQ(fetched, want);
  ASSERT_EQ(screen().moves.size(), 2u);
  EXPECT_EQ(screen().moves[0].src, 6);
  EXPECT_EQ(screen().moves[0].dst, 2);
  EXPECT_EQ(screen().moves[0].n, 6);
  expect_from(3, 30);
  EXPECT_EQ(row_text(2), "head");
}

TEST_F(PagerTest, AShortTextDoesNotScroll) {
  in.key(kKeyDown).key(kKeyPageDown).key(kKeyEnd).key(kKeyEsc);
  page_rows(4, rows, 3, 12);
  expect_from(0, 4);
}

TEST_F(PagerTest, TheMouse) {
  in.mouse = true;
  mouseflg = 1;
  mousemove = 3;
  mousewait = 0;
  // The wheel down twice and up once, a step down; a left click is nothing, a right click
  // leaves.
  in.wheel(1).wheel(1).wheel(0).move(40, 12).move(40, 13).click(0).press(2);
  page_rows(30, rows, 3, 12);
  EXPECT_TRUE(in.events.empty());
  expect_from(2, 30);
}

}  // namespace
