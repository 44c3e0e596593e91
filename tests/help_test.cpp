// The help screen drawn from the command table: the first page exactly as specified, and the
// pages after it for commands that the first page has no row for.
#include "core/help.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/viewer.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;
using test::row_bytes;
using test::sj;

namespace {

struct Text {
  int row, col;  // as "\e[%d;%dH" takes them: column 0 is the first
  std::string utf8;
};

// The help screen's texts, row and column.
const std::vector<Text> kFirstPage = {
    {2, 0, "[ぱむちゃん操作ガイド]"},
    {2, 54, "キーかマウスを押して下さい"},
    {4, 8, "→, 6, RET, (Right):次の書き込みに進む"},
    {5, 8, "←, 4, BS , (Left) :前の書き込みに戻る"},
    {6, 8, "↑, 8, (Up)        :書き込みを上へスクロール(23行以上ある場合)"},
    {7, 8, "↓, 2, (Down)      :書き込みを下へスクロール(23行以上ある場合)"},
    {8, 8, "Res                :表示中の書き込み(メール)へお返事を書く"},
    {9, 8, "SHIFT+R            :タイトルを変更してレスポンス"},
    {10, 8, "Write              :表示中のボードへ新規書き込み"},
    {11, 8, "Move               :表示中の書き込みを他のボードへレスポンス"},
    {12, 8, "Z                  :ボード選択後、メールやボードへ新規書き込み"},
    {13, 8, "Cut                :表示中の書き込みをファイルに落とす"},
    {14, 8, "Print              :表示中の書き込みを印刷(cfgで設定してある場合)"},
    {15, 8, "Internet           :インターネットへメール送信"},
    {16, 8, "Save               :書き込み位置をセーブ"},
    {17, 8, "Jump               :書き込み位置をセーブした場所へジャンプ"},
    {18, 8, "Edit               :アップロードファイルの編集"},
    {19, 8, "Help               :ヘルプの表示"},
    {20, 8, "!                  :shell (shの起動)"},
    {21, 8, "Home-CLR           :ぱにっくもーど(^^;"},
    {22, 8, "ESC                :ぱむちゃんの終了"},
    {23, 52, "カッコ内はマウスの操作です."},
    {24, 38, "コマンドは大文字の部分をタイプして下さい."},
};

const std::vector<Text> kEveryPage = {
    {2, 0, "[ぱむちゃん操作ガイド]"},
    {2, 54, "キーかマウスを押して下さい"},
    {23, 52, "カッコ内はマウスの操作です."},
    {24, 38, "コマンドは大文字の部分をタイプして下さい."},
};

const Text kNextPage = {23, 8, "SPACE              :次のページ"};

void nothing() {}

bool later_line(const Command& c) {
  for (const HelpLine& l : c.help)
    if (l.row == kLaterPage && l.text)
      return true;
  return false;
}

struct HelpTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override {
    start(25);
    setenv("SHELL", "/bin/sh", 1);
  }
  void TearDown() override { unsetenv("SHELL"); }
  void start(int rows) {
    test::fresh_session(in, rows);
    clockflg = 0;
  }

  // Page `page` of `table`, drawn on a clear screen, holds exactly `texts` from row 2 on (every
  // other cell blank), and says whether another page follows.
  void expect_page(std::span<const Command> table,
                   int page,
                   bool more,
                   const std::vector<Text>& texts) {
    std_out("\x1b[2J");
    EXPECT_EQ(help(table, page), more);
    for (int r = 2; r <= exline + 25; r++) {
      std::string want(kCols, ' ');
      for (const Text& t : texts)
        if (t.row == r) {
          std::string b = sj(t.utf8);
          int at = t.col > 0 ? t.col - 1 : 0;
          want.replace(at, b.size(), b);
        }
      std::string got = row_bytes(r);
      for (char& c : got)
        if (c == 0)
          c = ' ';
      EXPECT_EQ(got, want) << "row " << r;
    }
  }

  // The viewer's commands of the first page and, after them, one command for each of `lines`
  // with that line on a later page.
  std::vector<Command> with_later_lines(const std::vector<const char*>& lines) {
    std::vector<Command> t;
    for (const Command& c : viewer_commands())
      if (!later_line(c))
        t.push_back(c);
    for (const char* l : lines)
      t.push_back({.codes = {'v'}, .run = nothing, .help = {{kLaterPage, l}}});
    return t;
  }

  void show_view() {
    std_out("\x1b[2J");
    for (int r = 1; r <= 24; r++) {
      locate(r, 0);
      std_out("view row " + std::to_string(r));
    }
  }
  void expect_view() {
    for (int r = 1; r <= 24; r++)
      EXPECT_EQ(test::row_text(r), "view row " + std::to_string(r)) << "row " << r;
  }
};

// Nothing announces a later page while no command has its line there.
TEST_F(HelpTest, FirstPageIsTheSpecifiedScreen) {
  bool later = false;
  for (const Command& c : viewer_commands())
    later = later || later_line(c);
  std::vector<Text> first = kFirstPage;
  if (later)
    first.push_back(kNextPage);
  for (int rows : {25, 30}) {
    SCOPED_TRACE(rows);
    start(rows);
    expect_page(viewer_commands(), 0, later, first);
  }
}

// The commands beyond the original's keys are on the second page, in table order.
TEST_F(HelpTest, TheViewersSecondPageHasSearchListAndQueue) {
  std::vector<Text> second = kEveryPage;
  second.push_back({4, 8, "/                  :文字列を検索(表示中の書き込みから後ろへ)"});
  second.push_back({5, 8, "n                  :次の検索結果へ"});
  second.push_back({6, 8, "SHIFT+N            :前の検索結果へ"});
  second.push_back({7, 8, "List               :書き込みの一覧(RET,(Left):表示  ESC,(Right):戻る)"});
  second.push_back(
      {8, 8, "Upload             :UPLOADファイルの書き込み一覧(RET:表示 D:削除 E:編集)"});
  expect_page(viewer_commands(), 1, false, second);
}

TEST_F(HelpTest, ACommandWithoutARowIsOnTheNextPage) {
  std::vector<Command> table = with_later_lines({"V                  :version"});
  std::vector<Text> first = kFirstPage;
  first.push_back(kNextPage);
  expect_page(table, 0, true, first);
  std::vector<Text> second = kEveryPage;
  second.push_back({4, 8, "V                  :version"});
  expect_page(table, 1, false, second);
}

TEST_F(HelpTest, LaterLinesFillAPageThenTheNext) {
  std::vector<std::string> names;
  for (int k = 1; k <= 20; k++)
    names.push_back("L" + std::to_string(k));
  std::vector<const char*> lines;
  for (const std::string& n : names)
    lines.push_back(n.c_str());
  std::vector<Command> table = with_later_lines(lines);
  std::vector<Text> second = kEveryPage;
  for (int k = 0; k < 19; k++)
    second.push_back({4 + k, 8, names[k]});
  second.push_back(kNextPage);
  expect_page(table, 1, true, second);
  std::vector<Text> third = kEveryPage;
  third.push_back({4, 8, "L20"});
  expect_page(table, 2, false, third);
}

TEST_F(HelpTest, SpaceTurnsThePageOnlyWhenOneFollows) {
  const struct {
    const char* name;
    bool later;        // a command on a later page
    const char* keys;  // all of them taken by the help, the last one ending it
  } cases[] = {
      {"space, then a key on the last page", true, " x"},
      {"space, then space on the last page", true, "  "},
      {"another key ends at once", true, "x"},
      {"space on the only page ends", false, " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Command> table =
        with_later_lines(c.later ? std::vector{"V : v"} : std::vector<const char*>{});
    show_view();
    in.text(c.keys);
    in.idle_limit = 3;  // waiting for one more key throws
    in.idle = 0;
    help_screen_for(table);
    expect_view();
    EXPECT_TRUE(in.events.empty());
  }
  // What the space turns to.
  show_view();
  in.key(' ');
  EXPECT_THROW(help_screen_for(with_later_lines({"V : v"})), test::ScriptExhausted);
  EXPECT_EQ(test::row_text(4), "       V : v");
  EXPECT_EQ(test::row_text(5), "");
}

}  // namespace
