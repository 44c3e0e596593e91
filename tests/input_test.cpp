// The input layer: the clock, the mouse as the screens see it, the modifier answers, the waits,
// and the terminal source that turns bytes into key events.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/input.h"
#include "platform/charset.h"
#include "platform/display.h"
#include "platform/renderer.h"
#include "platform/screen.h"
#include "platform/term_input.h"
#include "session/state.h"
#include "support/fake_terminal.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::row_text;

namespace {

long g_fake_time = 0;
long fake_now() {
  return g_fake_time;
}

// 10:20:30 UTC on the first day of the epoch.
constexpr long kTenTwentyThirty = 10 * 3600 + 20 * 60 + 30;

struct InputTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    test::fresh_session(in);
    tcol = 4;
    g_fake_time = kTenTwentyThirty;
    input_set_clock(fake_now);
  }
  void TearDown() override { input_set_clock(nullptr); }

  void blank_clock() {
    locate(1, 24);
    std_out("\x1b[m        ");
  }
  // Columns 24 to 31 of the status bar.
  std::string clock_text() {
    std::string r = row_text(1);
    r.resize(31, ' ');
    return r.substr(23, 8);
  }
};

TEST_F(InputTest, ClockDrawnOncePerSecondWithoutRedraw) {
  locate(5, 7);
  key_input(1, 0);
  EXPECT_EQ(clock_text(), "10:20:30");
  EXPECT_EQ(test::cell_attr(1, 24), kAttrReverse | 4);
  EXPECT_EQ(test::cell_attr(1, 32), kAttrNormal);
  // The interrupted output goes on where it was, with its attribute.
  EXPECT_EQ(screen().row, 4);
  EXPECT_EQ(screen().col, 6);
  EXPECT_EQ(screen().attr, kAttrNormal);

  blank_clock();
  for (int i = 0; i < 5; i++)
    key_input(1, 0);
  EXPECT_EQ(clock_text(), "        ");  // same second: not written again
  g_fake_time++;
  key_input(1, 0);
  EXPECT_EQ(clock_text(), "10:20:31");
}

// The wait ends just past the next second, and the clock then shows that second at once, on the
// real clock of the system: each second is shown, none a second late.
TEST_F(InputTest, ClockShowsEachNewSecondRightAfterTheWait) {
  struct RealWait : InputSource {
    bool next(InputEvent&, int timeout_ms) override {
      ::poll(nullptr, 0, timeout_ms);
      return false;
    }
    bool has_mouse() override { return false; }
  } wait;
  input_set_clock(nullptr);
  input_set_source(&wait);
  auto second_now = [] {
    auto t = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(t).count());
  };
  key_input(1, 0);  // to just past the next second
  for (int k = 0; k < 3; k++) {
    time_t expected = second_now();
    char hms[9];
    std::strftime(hms, sizeof hms, "%H:%M:%S", std::gmtime(&expected));
    key_input(1, 0);
    EXPECT_EQ(clock_text(), hms) << "wait " << k;
  }
  input_set_source(&in);
}

TEST_F(InputTest, ClockRedrawnOnEveryCallWithM1) {
  key_input(1, 1);
  for (int i = 0; i < 3; i++) {
    blank_clock();
    key_input(1, 1);
    EXPECT_EQ(clock_text(), "10:20:30");
  }
}

TEST_F(InputTest, NoClockWithClockOffOrS0) {
  struct Case {
    const char* name;
    int clock, s, m;
  } cases[] = {{"CLOCK 0, s 1 m 1", 0, 1, 1},
               {"CLOCK 0, s 1 m 0", 0, 1, 0},
               {"CLOCK 0, s 0 m 1", 0, 0, 1},
               {"s 0 m 0", 1, 0, 0},
               {"s 0 m 1", 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    clockflg = c.clock;
    key_input(c.s, c.m);
    g_fake_time++;
    key_input(c.s, c.m);
    EXPECT_EQ(row_text(1), "");
  }
}

TEST_F(InputTest, KeyCodesAndNothingWaiting) {
  in.key(kKeyRet).gap().key(0).key(200);
  EXPECT_EQ(key_input(0, 0), kKeyRet);
  EXPECT_EQ(key_input(0, 0), -1);
  EXPECT_EQ(key_input(0, 0), -1);  // a 0 byte is no key
  EXPECT_EQ(key_input(0, 0), 200);
}

TEST_F(InputTest, PageKeysOnlyForTheScreensThatAskForThem) {
  for (int code : {kKeyPageUp, kKeyPageDown, kKeyEnd}) {
    SCOPED_TRACE(code);
    in.key(code).key(code);
    EXPECT_EQ(key_input(1, 0), -1);  // a byte code never: nothing takes it for text
    EXPECT_EQ(key_input(1, 0, false, true), code);
  }
}

TEST_F(InputTest, RefusedCharacterIsReportedForOnePoll) {
  InputEvent refused;
  refused.type = InputEvent::Refused;
  in.events.push_back(refused);
  in.key('a');
  EXPECT_EQ(key_input(1, 0), -1);
  EXPECT_TRUE(key_refused());
  EXPECT_EQ(key_input(1, 0), 'a');
  EXPECT_FALSE(key_refused());
}

// One poll of a mouse screen: every listed event goes through key_input, then b_push.
struct Poll {
  std::vector<InputEvent> events;
  int expect;
};

InputEvent button(int b, bool pressed) {
  InputEvent e;
  e.type = InputEvent::MouseButton;
  e.button = b;
  e.pressed = pressed;
  e.x = 40;
  e.y = 12;
  return e;
}
const InputEvent L = button(0, true), l = button(0, false);
const InputEvent R = button(2, true), r = button(2, false);
const InputEvent M = button(1, true);

TEST_F(InputTest, ButtonClicks) {
  struct Case {
    const char* name;
    std::vector<Poll> polls;
  } cases[] = {
      {"held left reported once", {{{L}, 1}, {{}, 0}, {{}, 0}}},
      {"right click", {{{R}, 2}, {{r}, 0}}},
      {"let go, then pressed again", {{{L}, 1}, {{l}, 0}, {{L}, 1}}},
      {"press and release between two polls is one click", {{{L, l}, 1}, {{}, 0}, {{L, l}, 1}}},
      {"both buttons down report nothing", {{{L, R}, 0}, {{}, 0}}},
      {"the one still down is reported after the other is let go",
       {{{L, R}, 0}, {{r}, 1}, {{}, 0}}},
      {"not again when already reported before both were down",
       {{{L}, 1}, {{R}, 0}, {{r}, 0}, {{l}, 0}, {{R}, 2}}},
      {"the middle button is no click", {{{M}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fresh_session(in);
    int n = 0;
    for (const Poll& p : c.polls) {
      SCOPED_TRACE("poll " + std::to_string(++n));
      for (const InputEvent& e : p.events) {
        in.events.push_back(e);
        EXPECT_EQ(key_input(0, 0), -1);
      }
      if (p.events.empty()) {
        in.gap();
        key_input(0, 0);
      }
      EXPECT_EQ(b_push(), p.expect);
    }
  }
}

TEST_F(InputTest, PointerFollowsMotionByCells) {
  mouse_set(320, 200);
  in.move(40, 12);
  key_input(0, 0);  // the first report only says where the pointer is
  EXPECT_EQ(mouselocate(1), 200);
  EXPECT_EQ(mouselocate(0), 320);
  in.move(40, 13);
  key_input(0, 0);
  EXPECT_EQ(mouselocate(1), 216);  // one row is 16 units
  in.move(42, 13);
  key_input(0, 0);
  EXPECT_EQ(mouselocate(0), 336);  // one column is 8
  mouse_set(320, 200);
  in.move(41, 10);
  key_input(0, 0);
  EXPECT_EQ(mouselocate(1), 152);
  EXPECT_EQ(mouselocate(0), 312);

  // A button report says where the mouse is but does not move the pointer.
  mouse_set(320, 200);
  in.click(0, 60, 20).move(60, 21);
  for (int i = 0; i < 3; i++)
    key_input(0, 0);
  EXPECT_EQ(mouselocate(1), 216);
  EXPECT_EQ(mouselocate(0), 320);

  // One wheel notch is one row.
  mouse_set(320, 200);
  in.wheel(1);
  key_input(0, 0);
  EXPECT_EQ(mouselocate(1), 216);
  in.wheel(0).wheel(0);
  key_input(0, 0);
  key_input(0, 0);
  EXPECT_EQ(mouselocate(1), 184);

  // The pointer stays on the grid.
  in.move(60, 1);
  key_input(0, 0);
  EXPECT_EQ(mouselocate(1), 0);
}

TEST_F(InputTest, ModifiersAnswerTheShiftGroup) {
  struct Case {
    const char* name;
    int mods;
    int shift_alone, ctrl_alone;
  } cases[] = {
      {"none", 0, -1, -1},
      {"shift", kModShift, 1, -1},
      {"ctrl", kModCtrl, -1, 1},
      {"shift and ctrl", kModShift | kModCtrl, -1, -1},
      {"shift with alt, another key of the group", kModShift | kModAlt, -1, -1},
      {"ctrl with alt", kModCtrl | kModAlt, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.key(kKeyDown, c.mods);
    key_input(0, 0);
    EXPECT_EQ(bcheck(0x0E, 0x01), c.shift_alone);
    EXPECT_EQ(bcheck(0x0E, 0x10), c.ctrl_alone);
    in.move(40, 12, c.mods);
    key_input(0, 0);
    EXPECT_EQ(bcheck(0x0E, 0x01), c.shift_alone) << "with a mouse report";
    EXPECT_EQ(bcheck(0x0E, 0x10), c.ctrl_alone) << "with a mouse report";
  }
  // The modifiers belong to the poll that read them.
  in.key(kKeyDown, kModShift).gap();
  key_input(0, 0);
  key_input(0, 0);
  EXPECT_EQ(bcheck(0x0E, 0x01), -1);
  EXPECT_EQ(bcheck(0x0E, 0x00), 1);
  // Other groups are never held (function keys are swallowed before they get here).
  in.key('a', kModShift);
  key_input(0, 0);
  EXPECT_EQ(bcheck(0x0C, 0x00), 1);
  EXPECT_EQ(bcheck(0x0D, 0x01), -1);
}

TEST_F(InputTest, RgetchEndsOnKeyOrClick) {
  mouseflg = 1;
  in.mouse = true;
  in.gap(3).click(0);
  EXPECT_EQ(rgetch(), -1);
  in.gap().click(2);
  EXPECT_EQ(rgetch(), -1);
  in.move(41, 12).key(3);
  EXPECT_EQ(rgetch(), 3);  // a control code ends the wait too
}

TEST_F(InputTest, RgetchIgnoresClicksWithoutMouse) {
  mouseflg = 0;
  in.click(0).key('x');
  EXPECT_EQ(rgetch(), 'x');
}

TEST_F(InputTest, DrainThrowsAwayWhatWasTypedBefore) {
  in.key('a').click(0).key('b').gap().key('c');
  input_drain();
  EXPECT_EQ(key_input(0, 0), 'c');
  EXPECT_EQ(b_push(), 0);  // the click was typed before, too
}

TEST_F(InputTest, DrainKeepsButtonsInStep) {
  // A button still held after the drain counts as held.
  in.press(0).gap();
  input_drain();
  in.gap();
  key_input(0, 0);
  EXPECT_EQ(b_push(), 1);
  // Its release is followed even when drained, so that the next press counts.
  in.release(0).gap();
  input_drain();
  in.gap();
  key_input(0, 0);
  EXPECT_EQ(b_push(), 0);
  in.press(0);
  key_input(0, 0);
  EXPECT_EQ(b_push(), 1);
}

TEST_F(InputTest, PressLetGoInAnEarlierPollIsForgotten) {
  // A screen that does not look at the mouse reads a click; the next mouse screen must not
  // take it for a click of its own.
  in.click(0).key('a');
  for (int i = 0; i < 3; i++)
    key_input(0, 0);
  EXPECT_EQ(b_push(), 0);
}

TEST_F(InputTest, MouseIniFollowsTheSource) {
  in.mouse = true;
  EXPECT_EQ(mouseini(), 1);
  in.mouse = false;
  EXPECT_EQ(mouseini(), -1);
}

struct CountingDisplay : Display {
  int presents = 0, invalidates = 0;
  void present(Screen&) override { presents++; }
  void invalidate() override { invalidates++; }
};

TEST_F(InputTest, ScreenShownBeforeWaitingAndRepaintedAfterResize) {
  CountingDisplay d;
  console_set_display(&d);
  InputEvent resize;
  resize.type = InputEvent::Resize;
  in.key('a');
  in.events.push_back(resize);
  in.key('b');
  EXPECT_EQ(key_input(1, 1), 'a');
  EXPECT_EQ(d.presents, 1);
  EXPECT_EQ(key_input(1, 1), -1);
  EXPECT_EQ(d.invalidates, 1);
  EXPECT_EQ(key_input(1, 1), 'b');
  EXPECT_EQ(d.presents, 3);
  console_set_display(nullptr);
}

long g_slept_us = -1;
void fake_sleep(long us) {
  g_slept_us = us;
}

TEST_F(InputTest, MouseWaitScalesWithTheSetting) {
  input_set_sleep(fake_sleep);
  auto slept = [](long w) {
    mousewait = w;
    g_slept_us = -1;
    mouse_wait_delay();
    return g_slept_us;
  };
  EXPECT_EQ(slept(0), -1);  // no pause at all
  EXPECT_EQ(slept(50), 100);
  EXPECT_EQ(slept(50000), 100000);  // the longest: a tenth of a second
  input_set_sleep(nullptr);
}

using test::FakeTerminal;

struct TermInputTest : ::testing::Test {
  FakeTerminal term;
  TermInput src{term, &term.clock};
  void SetUp() override { set_user_charset(UserCharset::Utf8); }
  void TearDown() override { set_user_charset(UserCharset::Utf8); }

  // Every key event ready within `ms`, as "code/mods" words.
  std::vector<std::string> keys(int ms = 0) {
    std::vector<std::string> out;
    InputEvent ev;
    while (src.next(ev, ms)) {
      if (ev.type == InputEvent::Key)
        out.push_back(std::to_string(ev.code) + "/" + std::to_string(ev.mods));
      else
        out.push_back("event " + std::to_string(ev.type));
    }
    return out;
  }
};

TEST_F(TermInputTest, TypedTextBecomesCp932Bytes) {
  struct Case {
    const char* name;
    UserCharset cs;
    std::vector<std::string> reads;
    std::vector<std::string> expect;
  } cases[] = {
      {"ascii; a capital comes with shift", UserCharset::Utf8, {"rR1"}, {"114/0", "82/1", "49/0"}},
      {"utf-8 split across reads", UserCharset::Utf8, {"\xe3\x81", "\x82"}, {"130/0", "160/0"}},
      {"half-width katakana is one byte", UserCharset::Utf8, {"\xef\xbd\xb1"}, {"177/0"}},
      {"a trail byte that looks like a capital has no shift",
       UserCharset::Utf8,
       {"\xe3\x82\xa2"},
       {"131/0", "65/0"}},
      {"a character without CP932 form is refused, not passed on",
       UserCharset::Utf8,
       {"\xf0\x9f\x98\x80", "a"},
       {"event " + std::to_string(InputEvent::Refused), "97/0"}},
      {"a broken character does not swallow the next one",
       UserCharset::Utf8,
       {"\xe3", "b"},
       {"98/0"}},
      {"euc-jp", UserCharset::EucJp, {"\xa4", "\xa2"}, {"130/0", "160/0"}},
      {"shift_jis passes as it is", UserCharset::Cp932, {"\x82", "\xa0"}, {"130/0", "160/0"}},
      {"keys among text keep their order",
       UserCharset::Utf8,
       {"a\x1b[Ab"},
       {"97/0", "11/0", "98/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_user_charset(c.cs);
    for (const std::string& r : c.reads)
      term.add(r);
    EXPECT_EQ(keys(), c.expect);
  }
}

TEST_F(TermInputTest, LoneEscAfterItsTimeout) {
  term.add("\x1b");
  InputEvent ev;
  int64_t t0 = term.clock.now;
  ASSERT_TRUE(src.next(ev, 1000));
  EXPECT_EQ(ev.code, kKeyEsc);
  EXPECT_EQ(term.clock.now - t0, 50);
}

TEST_F(TermInputTest, IncompleteSequenceIsDroppedAfterASecond) {
  term.add("\x1b[1;");
  InputEvent ev;
  EXPECT_FALSE(src.next(ev, 500));
  EXPECT_FALSE(src.next(ev, 600));  // given up on, and nothing comes of it
  term.add("x");                    // typed long after: not part of the sequence
  EXPECT_EQ(keys(), std::vector<std::string>{"120/0"});
}

TEST_F(TermInputTest, DiscardDropsAHalfReadSequenceAndWhatWasTyped) {
  term.add("q\x1b[");
  InputEvent ev;
  ASSERT_TRUE(src.next(ev, 0));  // the q; the start of a sequence stays in the decoder
  term.add("z1;2");
  src.discard();
  term.add("A");  // would have ended the sequence as an arrow
  EXPECT_EQ(keys(), std::vector<std::string>{"65/1"});
}

TEST_F(TermInputTest, EscPendingIsNotGivenOutByAnImmediatePoll) {
  term.add("\x1b");
  InputEvent ev;
  EXPECT_FALSE(src.next(ev, 0));
  term.add("[B");  // the rest of the sequence
  EXPECT_EQ(keys(), std::vector<std::string>{"10/0"});
}

TEST_F(TermInputTest, MouseReportsAndResize) {
  term.add("\x1b[<0;5;6M");
  term.reads.push_back({"", -1, true});  // a read cut short by the window's change
  InputEvent ev;
  ASSERT_TRUE(src.next(ev, 0));
  EXPECT_EQ(ev.type, InputEvent::MouseButton);
  EXPECT_EQ(ev.x, 5);
  EXPECT_EQ(ev.y, 6);
  ASSERT_TRUE(src.next(ev, 0));
  EXPECT_EQ(ev.type, InputEvent::Resize);
  EXPECT_FALSE(src.next(ev, 0));
  term.resized_flag = true;
  ASSERT_TRUE(src.next(ev, 0));
  EXPECT_EQ(ev.type, InputEvent::Resize);
}

TEST_F(TermInputTest, InterruptedReadIsNothing) {
  term.reads.push_back({"", -1, false});
  term.add("x");
  InputEvent ev;
  EXPECT_FALSE(src.next(ev, 100));
  EXPECT_EQ(keys(), std::vector<std::string>{"120/0"});
}

// A window made smaller than the screen shows only the line that says so; until it is large
// enough again no key or click is a command anywhere (but Q of the viewer, where QUICK_END lets
// it end the program), and then the screen comes back whole.
struct TooSmallTest : ::testing::Test {
  test::ScriptedInput unused;
  FakeTerminal term{25};
  TermInput src{term, &term.clock};
  Renderer renderer{term};

  void SetUp() override {
    set_user_charset(UserCharset::Utf8);
    test::fresh_session(unused);
    clockflg = 0;
    input_set_source(&src);
    console_set_display(&renderer);
    locate(5, 0);
    std_out("the view");
    EXPECT_EQ(polls(), std::vector<int>{});
  }
  void TearDown() override {
    console_set_display(nullptr);
    input_set_source(nullptr);
  }
  // The window changes its size: the next read is cut short.
  void resize(int rows, int cols) { term.reads.push_back({"", -1, true, rows, cols}); }
  // The codes key_input gives for all that the terminal has to give.
  std::vector<int> polls(bool takes_quit = false) {
    std::vector<int> got;
    for (int k = 0; k < 30; k++) {
      int c = key_input(1, 0, takes_quit);
      if (c != -1)
        got.push_back(c);
    }
    return got;
  }
  bool view_shown() { return term.row_text(4).rfind("the view", 0) == 0; }
};

TEST_F(TooSmallTest, NothingIsTakenUntilTheWindowIsLargeEnough) {
  ASSERT_TRUE(view_shown());
  resize(25, 79);
  term.add("rY\r\x1b[B\x1b[<2;10;5M\x1b[<2;10;5m");  // keys and a right click
  term.add("\x1b[<0;10;5M");                         // a press held until it has grown
  EXPECT_EQ(polls(), std::vector<int>{});
  EXPECT_NE(term.row_text(0).find("80x25"), std::string::npos) << term.row_text(0);
  EXPECT_FALSE(view_shown());
  EXPECT_EQ(b_push(), 0);

  resize(25, 80);
  term.add("r");
  EXPECT_EQ(polls(), std::vector<int>{'r'});
  EXPECT_TRUE(view_shown());
  EXPECT_EQ(b_push(), 0) << "the press made while too small";
  term.add("\x1b[<0;10;5m");  // let go, and pressed again
  polls();
  EXPECT_EQ(b_push(), 0);
  term.add("\x1b[<0;10;5M");
  polls();
  EXPECT_EQ(b_push(), 1);
}

TEST_F(TooSmallTest, QuitOfTheViewerStillComes) {
  struct Case {
    bool viewer;
    int quick_end;
    const char* keys;
    std::vector<int> taken;
  } cases[] = {
      {true, 1, "Q", {'Q'}}, {true, 1, "q", {'q'}}, {true, 1, "x\x1b", {}},
      {true, 0, "Q", {}},    {false, 1, "Q", {}},   {false, 1, "q", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.viewer ? " viewer" : " elsewhere") + " QUICK_END " +
                 std::to_string(c.quick_end));
    quick_e = c.quick_end;
    resize(25, 60);
    term.add(c.keys);
    EXPECT_EQ(polls(c.viewer), c.taken);
    resize(25, 80);
    EXPECT_EQ(polls(c.viewer), std::vector<int>{});
    EXPECT_TRUE(view_shown());
  }
}

TEST_F(TooSmallTest, AWaitForAKeyGoesOnWaiting) {
  resize(24, 80);
  term.add("x");
  resize(25, 80);
  term.add("y");
  EXPECT_EQ(rgetch(), 'y');
  EXPECT_TRUE(view_shown());
}

TEST(TermInputMouse, PresentUnlessTheTerminalIsDumb) {
  FakeTerminal t;
  TermInput src(t);
  const char* old = std::getenv("TERM");
  std::string saved = old ? old : "";
  setenv("TERM", "xterm-256color", 1);
  EXPECT_TRUE(src.has_mouse());
  setenv("TERM", "dumb", 1);
  EXPECT_FALSE(src.has_mouse());
  unsetenv("TERM");
  EXPECT_FALSE(src.has_mouse());
  if (old)
    setenv("TERM", saved.c_str(), 1);
}

}  // namespace
