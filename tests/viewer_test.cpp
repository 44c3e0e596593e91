// The viewer loop: scrolling steps and their conditions, and which command each key, click and
// mouse step starts in which state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/find.h"
#include "core/viewer.h"
#include "session/state.h"
#include "session/workfiles.h"
#include "session/writer.h"
#include "support/temp_dir.h"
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

// The command table with every handler replaced by one that notes which row ran, so that what
// runs is decided by the rows alone: their keys, clicks and steps, and their preconditions.
int ran = -1;             // the row whose handler ran, or -1
bool edit_there = false;  // whether the edit file was still there when it ran

template <int N>
void record() {
  ran = N;
  edit_there = access(sv.editf.c_str(), F_OK) == 0;
}

template <int... N>
constexpr std::array<void (*)(), sizeof...(N)> recorders(std::integer_sequence<int, N...>) {
  return {record<N>...};
}

enum class Give { Key, LeftClick, RightClick, StepUp, StepDown };

struct Input {
  const char* name;
  Give how;
  int code = 0;
};

struct State {
  const char* name;
  void (*set)();
};

// Every state differs from one board message shown, the second of three, from its first line;
// printing off, QUICK_END 0, no saved position.
const State kStates[] = {
    {"no message shown", [] { rcount = 0; }},
    {"a board message", [] {}},
    {"a mail", [] { mess_flg = 2; }},
    {"the first message", [] { rcount = 1; }},
    {"the last message", [] { rcount = 3; }},
    {"no messages in the log",
     [] {
       rcount = 0;
       mcount = 0;
     }},
    {"scrolled down", [] { top = 3; }},
    {"printing on", [] { print.prt_flg = 1; }},
    {"printing on, no message shown",
     [] {
       print.prt_flg = 1;
       rcount = 0;
     }},
    {"QUICK_END 1", [] { quick_e = 1; }},
    {"jump within the log", [] { jump = 3; }},
    {"jump beyond mcount", [] { jump = 4; }},
    {"jump, no message shown",
     [] {
       jump = 1;
       rcount = 0;
     }},
    {"a text searched for", [] { find_set_text("x"); }},
    {"a match marked",
     [] {
       set_row_marks({{2, 0, 4}});
     }},
};

// The precondition matrix: one row per command, keyed by the command's first key code, saying in
// which states it runs. The inputs of a row are those of the command itself: each of its key
// codes, and its click or mouse step.
struct Row {
  int key;
  const char* runs;  // per state, in the order above: Y it runs, . it does nothing
  bool fresh_edit = false;
};

// clang-format off
const Row kRows[] = {
    //                 board    print  jump    text
    //               none mail last scr  none  quick in  over none | marks
    {kKeyUp,          "......Y........"},
    {kKeyDown,        "YYYYYYYYYYYYYYY"},
    {kKeyRight,       "YYYY..YYYYYYYYY"},
    {kKeyBs,          ".YY.Y.YY.YYY.YY"},
    {'j',             "..........Y.Y.."},
    {'s',             ".YYYY.YY.YYY.YY"},
    {'h',             "YYYYYYYYYYYYYYY"},
    {'r',             ".YYYY.YY.YYY.YY"},
    {'w',             ".Y.YY.YY.YYY.YY", true},
    {'z',             "YYYYYYYYYYYYYYY", true},
    {'m',             ".YYYY.YY.YYY.YY", true},
    {'I',             "YYYYYYYYYYYYYYY", true},
    {'c',             ".YYYY.YY.YYY.YY"},
    {'p',             ".......Y......."},
    {'E',             "YYYYYYYYYYYYYYY"},
    {'q',             ".........Y....."},
    {kKeyEsc,         "YYYYYYYYYYYYYYY"},
    {kKeyHome,        "YYYYYYYYYYYYYYY"},
    {'!',             "YYYYYYYYYYYYYYY"},
    {'/',             "YYYYY.YYYYYYYYY"},
    {'n',             ".............Y."},
    {'N',             ".............Y."},
    {'l',             "YYYYY.YYYYYYYYY"},
    {'&',             "YYYYY.YYYYYYYYY"},
    {'-',             "..............Y"},
    {'U',             "YYYYYYYYYYYYYYY"},
    {'?',             "YYYYYYYYYYYYYYY"},
};
// clang-format on

// The inputs that start command `c`.
std::vector<Input> inputs_of(const Command& c) {
  std::vector<Input> out;
  for (int code : c.codes)
    if (code != 0)
      out.push_back({"key", Give::Key, code});
  switch (c.mouse) {
    case Mouse::StepUp:
      out.push_back({"step up", Give::StepUp});
      break;
    case Mouse::StepDown:
      out.push_back({"step down", Give::StepDown});
      break;
    case Mouse::LeftClick:
      out.push_back({"left click", Give::LeftClick});
      break;
    case Mouse::RightClick:
      out.push_back({"right click", Give::RightClick});
      break;
    case Mouse::None:
      break;
  }
  return out;
}

struct CommandTableTest : ::testing::Test {
  test::ScriptedInput in;
  test::TempDir tmp;
  std::vector<Command> table;

  void SetUp() override {
    auto run = recorders(std::make_integer_sequence<int, 40>());
    std::span<const Command> commands = viewer_commands();
    ASSERT_LE(commands.size(), run.size());
    table.assign(commands.begin(), commands.end());
    for (size_t k = 0; k < table.size(); k++)
      table[k].run = run[k];
  }

  void set_up(const State& st) {
    in.events.clear();  // a click's release is left over from the case before
    test::fresh_session(in);
    find_reset();
    clockflg = 0;
    mcount = 3;
    rcount = 2;
    mess_flg = 1;
    top = 1;
    btm = 41;
    st.set();
    mouseflg = 1;
    in.mouse = true;
    mousemove = 3;
    mouse_set(320, 200);
    sv.editf = tmp.path("pamu_e.tmp");
    ASSERT_TRUE(write_working_file(sv.editf, ""));
  }

  void give(const Input& i) {
    switch (i.how) {
      case Give::Key:
        in.key(i.code);
        break;
      case Give::LeftClick:
        in.click(0);
        break;
      case Give::RightClick:
        in.click(2);
        break;
      case Give::StepUp:
      case Give::StepDown:
        in.move(40, 12);
        viewer_pass(table);  // the first report only says where the pointer is
        ASSERT_EQ(ran, -1);
        in.move(40, i.how == Give::StepUp ? 11 : 13);
        break;
    }
    viewer_pass(table);
  }
};

// Every command has exactly one row, and every row a command.
TEST_F(CommandTableTest, EveryCommandHasARowOfPreconditions) {
  for (const Command& c : viewer_commands()) {
    const auto n = std::count_if(std::begin(kRows), std::end(kRows),
                                 [&c](const Row& r) { return r.key == c.codes[0]; });
    EXPECT_EQ(n, 1) << "the command of key code " << c.codes[0];
  }
  for (const Row& r : kRows) {
    EXPECT_TRUE(std::any_of(viewer_commands().begin(), viewer_commands().end(),
                            [&r](const Command& c) { return c.codes[0] == r.key; }))
        << "no command of key code " << r.key;
    EXPECT_EQ(std::string(r.runs).size(), std::size(kStates)) << r.key;
  }
}

TEST_F(CommandTableTest, EachInputStartsItsCommandOnlyWhereItApplies) {
  for (size_t k = 0; k < table.size(); k++) {
    const Row* row = nullptr;
    for (const Row& r : kRows)
      if (r.key == table[k].codes[0])
        row = &r;
    if (!row)
      continue;  // the test above fails
    for (const Input& i : inputs_of(viewer_commands()[k])) {
      for (size_t st = 0; st < std::size(kStates); st++) {
        SCOPED_TRACE(std::string(i.name) + " " + std::to_string(i.code) + ", " + kStates[st].name);
        set_up(kStates[st]);
        ran = -1;
        give(i);
        EXPECT_EQ(ran, row->runs[st] == 'Y' ? static_cast<int>(k) : -1);
        if (ran != -1) {
          EXPECT_EQ(edit_there, !row->fresh_edit) << "the edit file deleted before the command";
        }
      }
    }
  }
  // Keys of no command are not taken by any.
  for (int code : {int('x'), int('k'), 0, 200}) {
    for (const State& st : kStates) {
      SCOPED_TRACE(std::to_string(code) + ", " + st.name);
      set_up(st);
      ran = -1;
      give({"key", Give::Key, code});
      EXPECT_EQ(ran, -1);
    }
  }
}

TEST_F(CommandTableTest, WithoutAMouseClicksAndStepsStartNothing) {
  for (const Input& i :
       {Input{"left click", Give::LeftClick}, Input{"right click", Give::RightClick},
        Input{"step up", Give::StepUp}, Input{"step down", Give::StepDown}}) {
    SCOPED_TRACE(i.name);
    set_up({"scrolled down", [] { top = 3; }});
    mouseflg = 0;
    ran = -1;
    give(i);
    EXPECT_EQ(ran, -1);
  }
}

}  // namespace
