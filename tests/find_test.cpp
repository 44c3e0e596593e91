// Searching from the viewer: "/" with the line editor, "n" and "N" within a message and across
// messages, the notices at the ends of the log, the marks of the matches on the screen (and
// how they follow the rows as the view scrolls), ESC at the prompt, and the progress and ESC of
// a search that runs long.
#include "core/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "core/viewer.h"
#include "log/reader.h"
#include "session/state.h"
#include "support/file_bytes.h"
#include "support/log_files.h"
#include "support/log_text.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::marked_row;
using test::row_text;
using test::sj;

namespace {

// The bar's columns 23 to 32 without the clock and without a notice.
const char* const kFiller = " ‥‥‥‥ ";

// The bar's columns 23 to 32: the clock's place.
std::string notice() {
  return test::utf8(test::row_bytes(1).substr(22, 10));
}

// Message 4's forty body lines, the thirtieth holding the text.
std::string long_body() {
  std::string b;
  for (int k = 1; k <= 40; k++)
    b += k == 30 ? sj("ここに目印\r\n") : sj("行 ") + std::to_string(k) + "\r\n";
  return b;
}

// 1: the text twice on one row and once on another; 2: not at all; 3: a mail with it in its
// title; 4: forty lines, the text on the thirtieth; 5: "ｃA" (0x82 0x83 0x41, which holds the
// bytes of "ア" across a character boundary) and ASCII of mixed case.
std::string the_log() {
  using test::board_message;
  return test::session_log(
      board_message(1, sj("一行目\r\n目印がここに\r\n三行目 目印 と 目印\r\n")) +
      board_message(2, sj("なにもない\r\n")) +
      test::mail_message(sj("目印のメール"), sj("本文\r\n")) + board_message(4, long_body()) +
      board_message(5, sj("ｃAの行\r\nmixed Case Text\r\n")));
}

// Each step: the key, then the message shown, the view's top and the bar's notice. Messages 1, 3
// and 4 hold the text: the place of the shown one among them follows each jump.
struct Step {
  const char* key;
  int rcount, top;
  const char* notice;
};

struct FindTest : ::testing::Test {
  test::ScriptedInput in;
  test::LogFiles files;

  void SetUp() override { start(25); }
  void TearDown() override {
    set_find_settings({});
    test::LogFiles::close();
  }
  void start(int rows) {
    test::LogFiles::close();
    test::fresh_session(in, rows);
    find_reset();
    set_find_settings({});
    clockflg = 0;
    files.index(the_log());
    rcount = 0;
    locate(0, 0);
    menu("log");
  }

  void press(int code) {
    in.key(code);
    viewer_pass();
  }
  void run_steps(std::span<const Step> steps) {
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(s.key) + " to message " + std::to_string(s.rcount));
      if (s.key[0] == '/')
        search("目印");
      else
        press(s.key[0]);
      EXPECT_EQ(rcount, s.rcount);
      EXPECT_EQ(top, s.top);
      std::string want = sj(s.notice);  // a CP932 byte is a column
      want.resize(10, ' ');
      EXPECT_EQ(notice(), test::utf8(want));
    }
  }
  // "/", the text typed, RET.
  void search(const std::string& utf8) {
    in.key('/').text(sj(utf8)).key(kKeyRet);
    viewer_pass();
  }
  // Screen row r shows buff[top + r - 2] as it is (the marks change no character), and only
  // the rows listed carry marks, as given.
  void expect_area(const std::vector<std::pair<int, std::string>>& marked) {
    for (int r = 2; r <= exline + 24; r++) {
      SCOPED_TRACE("row " + std::to_string(r));
      const int line = top + r - 2;
      EXPECT_EQ(test::row_bytes(r).substr(0, std::strlen(line < btm ? buff[line] : "")),
                line < btm ? std::string(buff[line]) : std::string());
      std::string want = row_text(r);
      for (const auto& [row, text] : marked)
        if (row == r)
          want = text;
      EXPECT_EQ(marked_row(r), want);
    }
  }
};

TEST_F(FindTest, FoundFromTheStartWhenNothingIsShown) {
  search("目印");
  EXPECT_EQ(rcount, 1);
  EXPECT_EQ(top, 1);
  expect_area({{5, "[目印]がここに"}, {6, "三行目 [目印] と [目印]"}});
  EXPECT_EQ(notice(), " 1/3      ");  // the first of the three messages that hold it
}

TEST_F(FindTest, NextAndPreviousWithinAndAcrossMessages) {
  const Step steps[] = {
      {"/", 1, 1, " 1/3"},         // the first match, row 4
      {"n", 1, 1, " 1/3"},         // the second, on row 5
      {"n", 1, 1, " 1/3"},         // the third, on row 5 too
      {"n", 3, 1, " 2/3"},         // the mail's title
      {"n", 4, 20, " 3/3"},        // line 30 of message 4: buff row 32, the view at its end
      {"n", 4, 20, " 以降なし "},  // nothing after it: the view stays
      {"n", 4, 20, " 以降なし "}, {"N", 3, 1, " 2/3"},
      {"N", 1, 1, " 1/3"},                              // the third match of message 1
      {"N", 1, 1, " 1/3"},        {"N", 1, 1, " 1/3"},  // the first
      {"N", 1, 1, " 以前なし "},  {"n", 1, 1, " 1/3"},  // the second again
      {"n", 1, 1, " 1/3"},        {"n", 3, 1, " 2/3"},
  };
  // Without the wrap, as the original's habit: the ends stop the search.
  srch_wrap = 0;
  run_steps(steps);
}

// With SEARCH_WRAP (the default), past an end the search goes on from the other one and says so
// in the clock's place; the count comes back with the next jump.
TEST_F(FindTest, PastAnEndTheSearchWraps) {
  ASSERT_EQ(srch_wrap, 1);
  const Step steps[] = {
      {"/", 1, 1, " 1/3"},        {"n", 1, 1, " 1/3"},  {"n", 1, 1, " 1/3"},
      {"n", 3, 1, " 2/3"},        {"n", 4, 20, " 3/3"}, {"n", 1, 1, " 先頭から "},
      {"N", 4, 20, " 末尾から "}, {"N", 3, 1, " 2/3"},  {"n", 4, 20, " 3/3"},
      {"n", 1, 1, " 先頭から "},  {"n", 1, 1, " 1/3"},
  };
  run_steps(steps);
  // "N" before anything is shown starts from the end.
  start(25);
  find_set_text(sj("目印").c_str());
  press('N');
  EXPECT_EQ(rcount, 4);
  EXPECT_EQ(notice(), " 末尾から ");
}

// A text that only one message holds, once: "n" wraps to that match itself.
TEST_F(FindTest, TheOnlyMatchWrapsToItself) {
  message_jump(3);
  search("メール");
  EXPECT_EQ(rcount, 3);
  EXPECT_EQ(notice(), " 1/1      ");
  press('n');
  EXPECT_EQ(rcount, 3);
  EXPECT_EQ(notice(), " 先頭から ");
  press('N');
  EXPECT_EQ(notice(), " 末尾から ");
}

// A pager's habit: a search starts from the top row shown. One message of sixty lines with the
// text on lines 3, 30 and 55 (buff rows 5, 32 and 57), then the log's other messages.
TEST_F(FindTest, ASearchStartsFromTheTopRowShown) {
  std::string body;
  for (int k = 1; k <= 60; k++)
    body += (k == 3 || k == 30 || k == 55 ? sj("目印 ") : sj("行 ")) + std::to_string(k) + "\r\n";
  files.index(test::session_log(test::board_message(1, body) + test::board_message(2, "x\r\n")));
  search("目印");
  ASSERT_EQ(rcount, 1);
  EXPECT_EQ(top, 1);
  // Scrolled down past the second match (row 32 above the screen), "n" finds the one below,
  // row 57, which is on the screen already: the view stays.
  while (top < 35)
    press(kKeyDown);
  press('n');
  EXPECT_EQ(top, 35);
  EXPECT_EQ(marked_row(57 - top + 2), "[目印] 55");
  // From the match shown, "N" goes to the one before it.
  press('N');
  EXPECT_EQ(top, 32);
  // Scrolled back to the top, the match shown (row 32) is off the screen: "n" starts from the
  // top row, and finds the first match again.
  while (top > 1)
    press(kKeyUp);
  press('n');
  EXPECT_EQ(top, 1);
  EXPECT_EQ(notice(), " 1/1      ");
  // "/" with a text typed anew starts from the top row too: at the bottom, the last match.
  while (top < btm - 23)
    press(kKeyDown);
  search("目印");
  EXPECT_EQ(rcount, 1);
  EXPECT_EQ(top, btm - 23);
  EXPECT_EQ(marked_row(57 - top + 2), "[目印] 55");
}

// "/" and RET on an empty line: the search again, as "n"; in a run that has searched nothing
// yet, for the newest text kept from before. With no text at all it does nothing.
TEST_F(FindTest, AnEmptyTextSearchesAgain) {
  in.key('/').key(kKeyRet);
  viewer_pass();
  EXPECT_EQ(rcount, 0);
  EXPECT_EQ(notice(), kFiller);
  search("目印");
  in.key('/').key(kKeyRet);
  viewer_pass();
  EXPECT_EQ(rcount, 1);
  EXPECT_EQ(marked_row(5), "[目印]がここに");
  in.key('/').key(kKeyRet);
  viewer_pass();
  in.key('/').key(kKeyRet);
  viewer_pass();
  EXPECT_EQ(rcount, 3);
  EXPECT_EQ(notice(), " 2/3      ");
}

// The prompt's ↑ brings back what an earlier run searched for, from the history file; RET on an
// empty line searches for it.
TEST_F(FindTest, TheTextsOfARunBefore) {
  test::TempDir state;
  setenv("XDG_STATE_HOME", state.path("").c_str(), 1);
  ::mkdir(state.path("pamu").c_str(), 0700);
  std::ofstream(state.path("pamu/search-history")) << "ｃA\n目印\n";
  for (bool up : {false, true}) {
    SCOPED_TRACE(up ? "up" : "empty");
    start(25);
    srch_hist = 50;
    in.key('/');
    if (up)
      in.key(kKeyUp).key(kKeyUp);  // the older one, "ｃA" (the newest is "目印")
    in.key(kKeyRet);
    viewer_pass();
    EXPECT_EQ(rcount, up ? 5 : 1);
  }
  // The text searched last is the newest in the file, its last line.
  EXPECT_EQ(test::file_bytes(state.path("pamu/search-history")), "目印\nｃA\n");
  unsetenv("XDG_STATE_HOME");
}

// "-" takes the marks away (the view and the match stay); the next search marks again.
TEST_F(FindTest, MarksOffUntilTheNextSearch) {
  search("目印");
  EXPECT_TRUE(marks_shown());
  press('-');
  EXPECT_FALSE(marks_shown());
  expect_area({});
  EXPECT_EQ(rcount, 1);
  press('n');
  EXPECT_EQ(rcount, 1);
  expect_area({{5, "[目印]がここに"}, {6, "三行目 [目印] と [目印]"}});
  // They stay off on the screen as it scrolls and comes back.
  press('-');
  in.key('h').key('x');
  viewer_pass();
  expect_area({});
}

TEST_F(FindTest, AnotherMessageShownSinceTheMatch) {
  search("目印");
  ASSERT_EQ(rcount, 1);
  // "n" starts at the start of the message shown, "N" looks before it.
  message_jump(2);
  press('n');
  EXPECT_EQ(rcount, 3);
  message_jump(2);
  press('N');
  EXPECT_EQ(rcount, 1);
  // The message of the match shown again: "n" goes on from the match.
  message_jump(4);
  press('N');
  EXPECT_EQ(rcount, 3);
  message_jump(3);
  press('n');
  EXPECT_EQ(rcount, 4);
}

TEST_F(FindTest, MarksFollowTheRowsAsTheViewScrolls) {
  for (int rows : {25, 30}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    start(rows);
    message_jump(4);
    search("目印");
    ASSERT_EQ(rcount, 4);
    ASSERT_EQ(btm, 43);
    const int last_top = btm - (exline + 23);
    EXPECT_EQ(top, last_top);
    // buff row 32 is line 30: screen row 32 - top + 2 while it is in the area.
    auto expect_mark = [&] {
      const int r = 32 - top + 2;
      if (r >= 2 && r <= exline + 24)
        expect_area({{r, "ここに[目印]"}});
      else
        expect_area({});
    };
    expect_mark();
    // Up by one and by four rows, past the match and back; the rows drawn anew at the top
    // and at the bottom get their marks, the rows moved keep theirs.
    while (top > 1) {
      press(kKeyUp);
      expect_mark();
    }
    while (top < last_top) {
      in.key(kKeyDown, kModCtrl);
      viewer_pass();
      expect_mark();
    }
    // The help screen over it and back: the marks come back with the rows.
    in.key('h').key('x');
    viewer_pass();
    expect_mark();
  }
}

TEST_F(FindTest, AMatchAcrossARowCutIsMarkedOnBothRows) {
  // 77 bytes, then the text: its first character ends the row of 79 bytes, the second starts
  // the next row.
  files.index(
      test::session_log(test::board_message(1, std::string(77, 'x') + sj("目印") + " end\r\n")));
  search("目印");
  ASSERT_EQ(rcount, 1);
  expect_area({{4, std::string(77, 'x') + "[目]"}, {5, "[印] end"}});
}

TEST_F(FindTest, WholeCharactersAndAsciiInEitherCase) {
  message_jump(5);
  // "ア" is 0x83 0x41; "ｃA" is 0x82 0x83 0x41: no match across the boundary.
  search("ア");
  EXPECT_EQ(rcount, 5);
  EXPECT_EQ(notice(), " 以降なし ");
  expect_area({});
  search("CASE");
  EXPECT_EQ(rcount, 5);
  EXPECT_EQ(notice(), " 1/1      ");
  expect_area({{5, "mixed [Case] Text"}});
}

// Marked cells of a screen row (1-based columns), each run as its first column and its width.
std::vector<std::pair<int, int>> marked_cells(int row) {
  std::vector<std::pair<int, int>> out;
  for (int c = 1; c <= kCols; c++) {
    if (test::cell_attr(row, c) != (kAttrReverse | 7))
      continue;
    if (!out.empty() && out.back().first + out.back().second == c)
      out.back().second++;
    else
      out.push_back({c, 1});
  }
  return out;
}

TEST_F(FindTest, TextAfterALoneLeadByteIsFoundWhereItIsShown) {
  // A lead byte before a byte that cannot be its trail is shown as "?", and what follows it as
  // it is: the search finds that.
  const struct {
    const char* name;
    std::string line, text;
    const char* shown;                       // the body's first row
    std::vector<std::pair<int, int>> marks;  // on it
  } cases[] = {
      {"a digit", "\x82" + std::string("12:00 end"), "12:00", "?12:00 end", {{2, 5}}},
      {"a blank", sj("時刻") + "\x82" + " 12:00", " 12", "時刻? 12:00", {{6, 3}}},
      {"after a pair of lead bytes",
       sj("亜") + "\x88" + "1" + sj("目印"),
       "1目印",
       "亜?1目印",
       {{4, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(25);
    files.index(test::session_log(test::board_message(1, c.line + "\r\n")));
    search(c.text);
    EXPECT_EQ(rcount, 1);
    EXPECT_EQ(notice(), " 1/1      ");
    EXPECT_EQ(row_text(4), c.shown);
    EXPECT_EQ(marked_cells(4), c.marks);
  }
}

TEST_F(FindTest, NothingFoundLeavesTheViewAndTheNextKeyEndsTheNotice) {
  setenv("TZ", "UTC", 1);
  tzset();
  const struct {
    int clock;
    const char* field;  // the bar's columns 23 to 32 once the notice has gone
  } cases[] = {{0, kFiller}, {1, " 12:34:56 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    start(25);
    clockflg = c.clock;
    input_set_clock([] { return 45296L; });  // 12:34:56
    locate(0, 0);
    menu("log");
    message_jump(4);
    press(kKeyDown);
    const std::vector<std::string> before = test::screen_planes();
    search("ありません");
    EXPECT_EQ(notice(), " 以降なし ");
    EXPECT_EQ(rcount, 4);
    EXPECT_EQ(top, 2);
    const std::vector<std::string> after = test::screen_planes();
    for (size_t k = 2; k < before.size(); k++)  // row 1 holds the notice
      EXPECT_EQ(after[k], before[k]) << "screen row " << k / 2 + 1;
    // The clock is not drawn over the notice while no key comes...
    viewer_pass();
    viewer_pass();
    EXPECT_EQ(notice(), " 以降なし ");
    // ... and a key that does nothing ends it.
    press('x');
    EXPECT_EQ(notice(), c.field);
    input_set_clock(nullptr);
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(FindTest, ThePromptOnRowTwo) {
  search("目印");
  // While the text is typed: the prompt on row 2, row 3 clear for the editor's notice, the
  // view below them. The field holds 60 bytes: the 61st is refused with the notice.
  in.key('/').text(sj("検索") + std::string(56, 'a') + "b");
  EXPECT_THROW(viewer_pass(), test::ScriptExhausted);
  EXPECT_EQ(row_text(2), "検索する文字列>検索" + std::string(56, 'a'));
  EXPECT_EQ(row_text(3), "※これ以上は入力できません");
  EXPECT_EQ(marked_row(5), "[目印]がここに");
  EXPECT_EQ(marked_row(6), "三行目 [目印] と [目印]");
}

TEST_F(FindTest, EscAtThePromptSearchesNothing) {
  search("目印");
  press('n');
  press('x');  // the count's notice goes
  const std::vector<std::string> before = test::screen_planes();
  in.key('/').text(sj("なにも")).key(kKeyEsc);
  viewer_pass();
  EXPECT_EQ(test::screen_planes(), before);
  EXPECT_EQ(rcount, 1);
  // The text looked for is still the one before, and so is the match.
  press('n');
  press('n');
  EXPECT_EQ(rcount, 3);
}

// A source that notes the bar's notice field each time the search looks for a key.
struct WatchedInput : test::ScriptedInput {
  std::vector<std::string> seen;
  bool next(InputEvent& ev, int timeout_ms) override {
    if (timeout_ms == 0)
      seen.push_back(notice());
    return ScriptedInput::next(ev, timeout_ms);
  }
};

long long g_ms = 0;
long long ticking_clock() {
  return g_ms += 100;
}
long long stopped_clock() {
  return 0;
}

struct SlowFindTest : FindTest {
  WatchedInput watched;
  void SetUp() override {
    FindTest::SetUp();
    input_set_source(&watched);
  }
  // Searches in steps of 64 bytes, the clock moving 100 ms at each look at it.
  void slow(long long (*clock)()) {
    FindSettings s;
    s.search.progress_step = 64;
    s.search.block = 64;
    s.now_ms = clock;
    g_ms = 0;
    set_find_settings(s);
  }
  void search_watched(const std::string& utf8) {
    watched.key('/').text(sj(utf8)).key(kKeyRet);
    viewer_pass();
  }
};

TEST_F(SlowFindTest, ProgressShowsAfterTheFirstFifthOfASecond) {
  slow(ticking_clock);
  search_watched("ありません");
  ASSERT_GE(watched.seen.size(), 4u);
  // The first look comes at 100 ms: nothing shown yet; from 200 ms on, the share searched.
  EXPECT_EQ(watched.seen[0], kFiller);
  EXPECT_EQ(watched.seen[1], kFiller);
  bool shown = false;
  int last = -1;
  for (size_t k = 2; k < watched.seen.size(); k++) {
    const std::string& s = watched.seen[k];
    if (s == kFiller)
      continue;
    shown = true;
    ASSERT_EQ(s.rfind(" 検索", 0), 0u) << s;
    const int pct = std::stoi(s.substr(7, 3));
    EXPECT_GE(pct, last);
    EXPECT_LE(pct, 100);
    last = pct;
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(notice(), " 以降なし ");
}

TEST_F(SlowFindTest, AQuickSearchShowsNoProgress) {
  slow(stopped_clock);
  message_jump(2);
  search_watched("目印");
  EXPECT_EQ(rcount, 3);
  for (const std::string& s : watched.seen)
    EXPECT_EQ(s, kFiller);
  EXPECT_EQ(notice(), " 2/3      ");
}

TEST_F(SlowFindTest, AFoundMatchTakesTheProgressAway) {
  slow(ticking_clock);
  message_jump(2);
  search_watched("ｃA");
  EXPECT_EQ(rcount, 5);
  bool shown = false;
  for (const std::string& s : watched.seen)
    shown = shown || s != kFiller;
  EXPECT_TRUE(shown);
  EXPECT_EQ(notice(), " 1/1      ");
}

// The counting pass runs once for each text: "n" and "N" then look only at the messages they go
// to (a look for ESC every 64 bytes here), and a new text is counted anew.
TEST_F(SlowFindTest, TheCountIsMadeOncePerText) {
  slow(stopped_clock);
  search_watched("目印");
  const size_t counting = watched.seen.size();
  ASSERT_GT(counting, static_cast<size_t>(wri->size() / 64));
  for (int key : {'n', 'n', 'n', 'N', 'n'}) {
    watched.seen.clear();
    watched.key(key);
    viewer_pass();
    EXPECT_LT(watched.seen.size(), counting / 4);
  }
  EXPECT_EQ(rcount, 3);  // the mail, after message 1 and back
  watched.seen.clear();
  search_watched("ｃA");
  EXPECT_GT(watched.seen.size(), static_cast<size_t>(wri->size() / 64));
}

// Matches that the reader does not show, in every message: each one is passed over with the
// stretch it lies in, and meanwhile the progress shows and ESC stops the search, taken by it.
TEST_F(SlowFindTest, MatchesPassedOverShowProgressAndEscStops) {
  // The text past the 79 bytes of each first header line (progress every 64 bytes, every
  // block searched at once), or only past row 298 of each message (progress never due: only
  // the matches passed over bring the looks).
  std::string long_heads, long_bodies;
  for (int k = 1; k <= 60; k++) {
    long_heads += test::board_message(k, sj("本文\r\n"));
    const size_t eol = long_heads.find("\r\n", long_heads.rfind("Message  #"));
    long_heads.insert(eol, std::string(80, 'h') + sj("目印"));
  }
  std::string rows;
  for (int k = 0; k < 300; k++)
    rows += "row\r\n";
  for (int k = 1; k <= 100; k++)
    long_bodies += test::board_message(k, rows + sj("目印\r\n"));
  const struct {
    const char* name;
    std::string log;
    int64_t step;
  } cases[] = {{"past the header row", long_heads, 64}, {"past row 298", long_bodies, 1 << 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int stop : {0, 1}) {
      start(25);
      input_set_source(&watched);
      watched.events.clear();
      files.index(test::session_log(c.log));
      watched.seen.clear();  // the indexer's looks for ESC
      FindSettings s;
      s.search.progress_step = c.step;
      s.now_ms = ticking_clock;
      g_ms = 0;
      set_find_settings(s);
      watched.key('/').text(sj("目印")).key(kKeyRet);
      if (stop)
        watched.gap(2).key(kKeyEsc);
      viewer_pass();
      EXPECT_EQ(rcount, 0);
      if (stop) {
        EXPECT_EQ(watched.seen.size(), 3u);
        EXPECT_EQ(notice(), " 検索中止 ");
        // The ESC was the search's: none is left for the viewer to take as "quit".
        EXPECT_TRUE(std::none_of(watched.events.begin(), watched.events.end(),
                                 [](const InputEvent& e) { return e.type == InputEvent::Key; }));
      } else {
        ASSERT_GE(watched.seen.size(), 3u);
        EXPECT_EQ(watched.seen.back().rfind(" 検索", 0), 0u) << watched.seen.back();
        EXPECT_EQ(notice(), " 以降なし ");
      }
    }
  }
}

TEST_F(SlowFindTest, EscStopsALongSearch) {
  slow(ticking_clock);
  message_jump(2);
  press(kKeyDown);
  const std::vector<std::string> before = test::screen_planes();
  // Two looks find no key, the third finds ESC.
  watched.key('/').text(sj("ありません")).key(kKeyRet).gap(2).key(kKeyEsc);
  viewer_pass();
  EXPECT_EQ(watched.seen.size(), 3u);
  EXPECT_EQ(notice(), " 検索中止 ");
  EXPECT_EQ(rcount, 2);
  const std::vector<std::string> after = test::screen_planes();
  for (size_t k = 2; k < before.size(); k++)
    EXPECT_EQ(after[k], before[k]) << "screen row " << k / 2 + 1;
  // Another key is no ESC: the search goes on.
  watched.seen.clear();
  watched.key('n').key('x');
  viewer_pass();
  EXPECT_GT(watched.seen.size(), 3u);
  EXPECT_EQ(notice(), " 以降なし ");
}

}  // namespace
