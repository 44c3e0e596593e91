// The list widget: the selection under the keys, the mouse steps, the wheel and the clicks; the
// three views and what they draw; and a row source asked only for the rows that are drawn.
#include "console/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/input.h"
#include "platform/screen.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;
using test::row_text;

namespace {

int g_sleeps = 0;
void count_sleep(long) {
  g_sleeps++;
}

struct ListTest : ::testing::Test {
  test::ScriptedInput in;
  std::vector<size_t> fetched;
  ListRows rows = [this](size_t i) {
    fetched.push_back(i);
    return "row " + std::to_string(i);
  };
  void SetUp() override {
    test::fresh_session(in);
    clockflg = 0;
  }
  void TearDown() override { input_set_sleep(nullptr); }
  void with_mouse() {
    in.mouse = true;
    mouseflg = 1;
    mousemove = 3;
    mousewait = 0;
  }
  // Page rows top..top+n-1 show list rows first.. (blank past the end), `sel` highlighted.
  void expect_page(int top, int n, size_t first, size_t sel, size_t count) {
    for (int k = 0; k < n; k++) {
      size_t i = first + static_cast<size_t>(k);
      SCOPED_TRACE("screen row " + std::to_string(top + k));
      EXPECT_EQ(row_text(top + k), i < count ? "row " + std::to_string(i) : "");
      EXPECT_EQ(test::cell_attr(top + k, 1),
                i == sel && i < count ? kAttrReverse | 7 : kAttrNormal);
    }
  }
};

TEST_F(ListTest, PagedMoves) {
  // A page of 5 rows (screen rows 3 to 7) over 12 list rows.
  const struct {
    const char* name;
    std::vector<int> keys;
    size_t sel, first;
  } cases[] = {
      {"starts on the first row", {}, 0, 0},
      {"down within the page", {kKeyDown, kKeyDown, kKeyDown, kKeyDown}, 4, 0},
      {"down past the page scrolls one row",
       {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown},
       5,
       1},
      {"up past the page scrolls back",
       {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyUp},
       0,
       0},
      {"up on the first row", {kKeyUp}, 0, 0},
      {"page down keeps the place on the page", {kKeyDown, kKeyDown, kKeyPageDown}, 7, 5},
      {"page down stops at the last page", {kKeyPageDown, kKeyPageDown}, 10, 7},
      {"page down on the last page takes the last row",
       {kKeyPageDown, kKeyPageDown, kKeyPageDown},
       11,
       7},
      {"page up", {kKeyPageDown, kKeyPageDown, kKeyPageUp}, 5, 2},
      {"page up stops at the first row", {kKeyDown, kKeyPageUp}, 0, 0},
      {"end", {kKeyEnd}, 11, 7},
      {"down on the last row", {kKeyEnd, kKeyDown}, 11, 7},
      {"home", {kKeyEnd, kKeyUp, kKeyHome}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = 0;
    for (int k : c.keys)
      in.key(k);
    in.key(kKeyRet);
    PageView view(3, 5);
    List list(12, rows, view);
    EXPECT_EQ(list.run({.paging = true}), c.sel);
    EXPECT_EQ(view.first(), c.first);
    expect_page(3, 5, c.first, c.sel, 12);
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(row_text(8), "");
  }
}

TEST_F(ListTest, ShortListsAndTheEmptyOne) {
  const struct {
    const char* name;
    size_t count;
    std::vector<int> keys;
    std::optional<size_t> result;
  } cases[] = {
      {"fewer rows than the page", 3, {kKeyPageDown}, 2},
      {"fewer rows than the page, end", 3, {kKeyEnd, kKeyUp}, 1},
      {"one row: nothing moves", 1, {kKeyDown, kKeyPageDown, kKeyEnd, kKeyUp}, 0},
      {"empty: RET takes nothing, ESC leaves", 0, {kKeyDown, kKeyRet, kKeyEsc}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = 0;
    fetched.clear();
    for (int k : c.keys)
      in.key(k);
    if (c.result)
      in.key(kKeyRet);
    PageView view(3, 5);
    List list(c.count, rows, view);
    EXPECT_EQ(list.run({.paging = true}), c.result);
    expect_page(3, 5, 0, c.result.value_or(0), c.count);
    EXPECT_TRUE(std::all_of(fetched.begin(), fetched.end(), [&](size_t i) { return i < c.count; }));
  }
}

TEST_F(ListTest, StartsOnAGivenRow) {
  const struct {
    size_t start, sel, first;
  } cases[] = {{3, 3, 0}, {6, 6, 6}, {9, 9, 7}, {99, 11, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    test::fresh_session(in);
    clockflg = 0;
    PageView view(3, 5);
    List list(12, rows, view);
    list.select(c.start);
    list.show();
    EXPECT_EQ(list.selected(), c.sel);
    EXPECT_EQ(view.first(), c.first);
    expect_page(3, 5, c.first, c.sel, 12);
  }
}

TEST_F(ListTest, PageKeysOnlyOnAListThatPages) {
  in.key(kKeyPageDown).key(kKeyEnd).key(kKeyHome).key(kKeyDown).key(kKeyRet);
  PageView view(3, 5);
  List list(12, rows, view);
  EXPECT_EQ(list.run(), 1u);
}

TEST_F(ListTest, RowsFetchedOnlyWhenDrawn) {
  // A list as long as the messages of a big log: only what is drawn is asked for.
  constexpr size_t kRows = 1500000;
  in.key(kKeyDown).key(kKeyEnd).key(kKeyUp).key(kKeyPageUp).key(kKeyRet);
  PageView view(2, 23);
  List list(kRows, rows, view);
  std::optional<size_t> got = list.run({.paging = true});
  EXPECT_EQ(got, kRows - 2 - 23);
  // The first page (23), a step on it (2), the last page (23), a step on it (2), the page above
  // (23).
  EXPECT_EQ(fetched.size(), 73u);
  EXPECT_TRUE(std::all_of(fetched.begin(), fetched.end(), [](size_t i) { return i < kRows; }));
  expect_page(2, 23, view.first(), *got, kRows);
}

TEST_F(ListTest, AStepPastThePageCopiesRows) {
  in.key(kKeyDown).key(kKeyDown).key(kKeyDown).key(kKeyUp).key(kKeyUp).key(kKeyUp).key(kKeyRet);
  PageView view(3, 3);
  List list(10, rows, view);
  list.show();
  fetched.clear();
  screen().moves.clear();
  EXPECT_EQ(list.choose(), 0u);
  // Each step redraws two rows; the ones past the page copy the other rows along first.
  EXPECT_EQ(fetched, (std::vector<size_t>{0, 1, 1, 2, 2, 3, 3, 2, 2, 1, 1, 0}));
  ASSERT_EQ(screen().moves.size(), 2u);
  EXPECT_EQ(screen().moves[0].src, 3);
  EXPECT_EQ(screen().moves[0].dst, 2);
  EXPECT_EQ(screen().moves[0].n, 2);
  EXPECT_EQ(screen().moves[1].src, 2);
  EXPECT_EQ(screen().moves[1].dst, 3);
  expect_page(3, 3, 0, 0, 10);
}

TEST_F(ListTest, BarViewRedrawsThreeRowsPerStep) {
  in.key(kKeyDown).key(kKeyDown).key(kKeyUp).key(kKeyRet);
  BarView view(2, 13, 24);
  List list(30, rows, view);
  list.show();
  // Row r shows list row r - 13: the rows from the bar down.
  EXPECT_EQ(fetched.size(), 12u);
  EXPECT_EQ(row_text(12), "");
  EXPECT_EQ(row_text(13), "row 0");
  EXPECT_EQ(test::cell_attr(13, 1), kAttrReverse | 7);
  EXPECT_EQ(row_text(24), "row 11");
  fetched.clear();
  screen().moves.clear();
  EXPECT_EQ(list.choose(), 1u);
  // Down: rows 12, 13 and 24; down; up: rows 13, 14 and 2 (blank, nothing to fetch).
  EXPECT_EQ(fetched, (std::vector<size_t>{0, 1, 12, 1, 2, 13, 1, 2}));
  EXPECT_EQ(screen().moves.size(), 3u);
  for (int r = 2; r <= 24; r++) {
    int i = r - 13 + 1;
    SCOPED_TRACE(r);
    EXPECT_EQ(row_text(r), i >= 0 ? "row " + std::to_string(i) : "");
  }
}

TEST_F(ListTest, FieldViewShowsTheSelectedRowOnly) {
  locate(4, 0);
  std_out("prompt>");
  in.key(kKeyDown).key(kKeyDown).key(kKeyRet);
  FieldView view(4, 32);
  List list(
      3, [](size_t i) { return i == 1 ? std::string("long row one") : "r" + std::to_string(i); },
      view);
  EXPECT_EQ(list.run(), 2u);
  // The longer row 1 was cleared before row 2 was drawn; the prompt before the field stays.
  EXPECT_EQ(row_text(4), "prompt>" + std::string(24, ' ') + "r2");
}

TEST_F(ListTest, MouseStepsWheelAndClicks) {
  const struct {
    const char* name;
    void (*script)(test::ScriptedInput&);
    std::optional<size_t> result;
    int sleeps;  // pauses after a step (MOUSEWAIT)
  } cases[] = {
      {"a left click takes the selected row", [](test::ScriptedInput& i) { i.click(0); }, 0, 0},
      {"a right click leaves", [](test::ScriptedInput& i) { i.key(kKeyDown).click(2); },
       std::nullopt, 0},
      {"one row down and one up, one step each",
       [](test::ScriptedInput& i) {
         i.move(40, 12).move(40, 13).move(40, 14).move(40, 13).click(0);
       },
       1, 3},
      {"a movement within MOUSEMOVE is no step",
       [](test::ScriptedInput& i) { i.move(40, 12).move(40, 12).click(0); }, 0, 0},
      {"the wheel steps",
       [](test::ScriptedInput& i) { i.wheel(1).wheel(1).wheel(1).wheel(0).click(0); }, 2, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = 0;
    with_mouse();
    mousewait = 1000;
    g_sleeps = 0;
    input_set_sleep(count_sleep);
    c.script(in);
    PageView view(3, 5);
    List list(5, rows, view);
    EXPECT_EQ(list.run(), c.result);
    EXPECT_EQ(g_sleeps, c.sleeps);
  }
}

TEST_F(ListTest, ClicksMeanNothingWithoutAMouse) {
  in.click(2).click(0).key(kKeyDown).key(kKeyRet);
  PageView view(3, 5);
  List list(5, rows, view);
  EXPECT_EQ(list.run(), 1u);
}

TEST_F(ListTest, KeyAndHeldButtonInOnePoll) {
  // The right button went down while the keys typed before the list were thrown away; RET then
  // comes in the poll that first sees the button.
  for (bool cancel_first : {false, true}) {
    SCOPED_TRACE(cancel_first);
    test::fresh_session(in);
    with_mouse();
    in.press(2).gap().key(kKeyRet);
    PageView view(3, 5);
    List list(5, rows, view);
    list.show();
    kcls();
    std::optional<size_t> got = list.choose({.cancel_first = cancel_first});
    EXPECT_EQ(got.has_value(), !cancel_first);
  }
}

TEST_F(ListTest, CallersKeysRunAndAreNamedInTheFooter) {
  // A list of 6 rows whose own key D takes the selected row out (the rows after it move up)
  // and whose key X ends the list; the footer on row 25 names the list's keys, then D and X.
  std::vector<std::string> items = {"a", "b", "c", "d", "e", "f"};
  std::vector<size_t> dropped;
  PageView view(3, 4);
  List list(
      items.size(), [&](size_t i) { return items[i]; }, view);
  list.set_footer(25, "RET:take");
  list.add_key({{'D', 'd'}, "D:drop", [&](List& l) {
                  dropped.push_back(l.selected());
                  items.erase(items.begin() + static_cast<std::ptrdiff_t>(l.selected()));
                  l.set_count(items.size());
                  l.show();
                  return ListAfter::Stay;
                }});
  list.add_key({{'X'}, "X:leave", [](List&) { return ListAfter::Leave; }});
  // d on "b"; D on the last row twice: the selection stays on the (new) last row.
  in.key(kKeyDown).key('d').key(kKeyEnd).key('D').key('D');
  in.key('x');  // no key of the list's: X is upper case only
  in.key(kKeyUp).key(kKeyRet);
  EXPECT_EQ(list.run({.paging = true}), 1u);
  EXPECT_EQ(dropped, (std::vector<size_t>{1, 4, 3}));
  EXPECT_EQ(items, (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(list.count(), 3u);
  EXPECT_EQ(row_text(3), "a");
  EXPECT_EQ(row_text(5), "d");
  EXPECT_EQ(row_text(6), "");  // the page holds the three rows left
  const std::string bar = "[ RET:take , D:drop , X:leave ]";
  EXPECT_EQ(row_text(25), std::string((80 - bar.size()) / 2, ' ') + bar);
  EXPECT_EQ(test::cell_attr(25, 1) & kAttrReverse, kAttrReverse);
  EXPECT_EQ(test::cell_attr(25, 80) & kAttrReverse, kAttrReverse);

  // A key that leaves ends the list with nothing taken.
  in.key('X');
  EXPECT_EQ(list.choose(), std::nullopt);
}

TEST_F(ListTest, ACountThatChangesKeepsTheSelectionWithinTheList) {
  const struct {
    size_t count, select, next, sel;
  } cases[] = {{10, 4, 20, 4}, {10, 4, 5, 4}, {10, 4, 4, 3}, {10, 9, 1, 0}, {10, 4, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " -> " + std::to_string(c.next));
    PageView view(3, 5);
    List list(c.count, rows, view);
    list.select(c.select);
    list.set_count(c.next);
    EXPECT_EQ(list.count(), c.next);
    EXPECT_EQ(list.selected(), c.sel);
  }
  // Emptied: RET takes nothing.
  PageView view(3, 5);
  List list(3, rows, view);
  list.set_count(0);
  in.key(kKeyRet).key(kKeyDown).key(kKeyEsc);
  EXPECT_EQ(list.run(), std::nullopt);
}

}  // namespace
