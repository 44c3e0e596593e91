// The help screen drawn from the command table: the first page exactly as specified, and the
// pages after it for commands that the first page has no row for.
#include "core/help.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/viewer.h"
#include "session/state.h"
#include "support/file_bytes.h"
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

// H shows exactly the specified screen, drawn from the real command table: nothing on it that
// the original does not have.
TEST_F(HelpTest, FirstPageIsTheSpecifiedScreen) {
  for (int rows : {25, 30}) {
    SCOPED_TRACE(rows);
    start(rows);
    expect_page(viewer_commands(), 0, false, kFirstPage);
  }
}

// The page of "?" holds the later lines of the real table, in table order, and no command has a
// line on both.
TEST_F(HelpTest, TheLaterPageIsTheTablesLaterLines) {
  std::vector<Text> later = kEveryPage;
  int row = 4;
  for (const Command& c : viewer_commands()) {
    bool first = false, on_later = false;
    for (const HelpLine& l : c.help) {
      if (l.row == kLaterPage && l.text) {
        later.push_back({row++, 8, test::utf8(l.text)});
        on_later = true;
      } else if (l.row > 0) {
        first = true;
      }
    }
    EXPECT_FALSE(first && on_later) << "codes[0] " << c.codes[0];
  }
  ASSERT_LE(row, 23) << "the later lines need a second page";
  expect_page(viewer_commands(), 1, false, later);
}

// Every help line fits the 80 columns from column 8.
TEST_F(HelpTest, EveryLineFitsTheScreen) {
  for (const Command& c : viewer_commands())
    for (const HelpLine& l : c.help)
      if (l.text) {
        const size_t cols =
            std::strlen(l.text) + (l.name ? l.name().size() : 0) + (l.end ? std::strlen(l.end) : 0);
        EXPECT_LE(7 + cols, size_t{kCols}) << test::utf8(l.text);
      }
}

TEST_F(HelpTest, ACommandWithoutARowIsOnTheLaterPage) {
  std::vector<Command> table = with_later_lines({"V                  :version"});
  expect_page(table, 0, false, kFirstPage);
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
  EXPECT_EQ(later_help_pages(table), 2);
  std::vector<Text> second = kEveryPage;
  for (int k = 0; k < 19; k++)
    second.push_back({4 + k, 8, names[k]});
  second.push_back(kNextPage);
  expect_page(table, 1, true, second);
  std::vector<Text> third = kEveryPage;
  third.push_back({4, 8, "L20"});
  expect_page(table, 2, false, third);
}

// Any key or click ends H; on the pages of "?", SPACE turns to the next one where there is one.
TEST_F(HelpTest, KeysThatEndTheHelpAndSpaceOnTheLaterPages) {
  const struct {
    const char* name;
    bool later;        // "?" (else H)
    int pages;         // of "?"
    const char* keys;  // all of them taken by the help, the last one ending it
  } cases[] = {
      {"H: space ends it", false, 2, " "},
      {"H: any key ends it", false, 2, "x"},
      {"?: space, then a key on the last page", true, 2, " x"},
      {"?: space, then space on the last page", true, 2, "  "},
      {"?: another key ends at once", true, 2, "x"},
      {"?: space on the only page ends", true, 1, " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    for (int k = 1; k <= (c.pages == 2 ? 20 : 1); k++)
      names.push_back("L" + std::to_string(k));
    std::vector<const char*> lines;
    for (const std::string& n : names)
      lines.push_back(n.c_str());
    std::vector<Command> table = with_later_lines(lines);
    show_view();
    in.text(c.keys);
    in.idle_limit = 3;  // waiting for one more key throws
    in.idle = 0;
    if (c.later)
      later_help_screen_for(table);
    else
      help_screen_for(table);
    expect_view();
    EXPECT_TRUE(in.events.empty());
  }
  // What the space turns to.
  show_view();
  in.key(' ');
  std::vector<std::string> names;
  for (int k = 1; k <= 20; k++)
    names.push_back("L" + std::to_string(k));
  std::vector<const char*> lines;
  for (const std::string& n : names)
    lines.push_back(n.c_str());
  EXPECT_THROW(later_help_screen_for(with_later_lines(lines)), test::ScriptExhausted);
  EXPECT_EQ(test::row_text(4), "       L20");
  EXPECT_EQ(test::row_text(5), "");
}

// The README shows both help screens as the terminal shows them (its clock aside): H's, and that
// of "?", which a new command's line changes.
TEST_F(HelpTest, TheReadmeShowsBothScreens) {
  setenv("SHELL", "/bin/bash", 1);
  const std::string readme = test::repo_file("README.md");
  const size_t section = readme.find("### The help screen");
  ASSERT_NE(section, std::string::npos);
  // The two text blocks of the section: each a screen, row 1 first.
  std::vector<std::vector<std::string>> shots;
  size_t at = section;
  for (int k = 0; k < 2; k++) {
    at = readme.find("```text\n", at);
    ASSERT_NE(at, std::string::npos);
    at += 8;
    const size_t end = readme.find("```", at);
    std::vector<std::string> rows;
    std::istringstream in_rows(readme.substr(at, end - at));
    for (std::string r; std::getline(in_rows, r);) {
      // The terminal draws these double-width characters one column wide and a blank after.
      for (const char* w : {"→", "←", "↑", "↓", "‥"})
        for (size_t p = r.find(std::string(w) + " "); p != std::string::npos;
             p = r.find(std::string(w) + " ", p + 1))
          r.erase(p + std::strlen(w), 1);
      while (!r.empty() && r.back() == ' ')
        r.pop_back();
      rows.push_back(r);
    }
    shots.push_back(rows);
    at = end + 3;
  }
  for (int page = 0; page < 2; page++) {
    SCOPED_TRACE(page == 0 ? "H" : "?");
    std_out("\x1b[2J");
    help(viewer_commands(), page);
    ASSERT_LE(shots[page].size(), 25u);
    shots[page].resize(25);  // blank rows at the end are left out
    for (int r = 2; r <= 25; r++)
      EXPECT_EQ(shots[page][r - 1], test::row_text(r)) << "row " << r;
  }
}

}  // namespace
