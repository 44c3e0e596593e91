// The configuration reader: which files are accepted, what every setting stores, the OUT_FILE
// block, the character set of the file, and the two fatal messages.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/cfgread.h"
#include "console/console.h"
#include "session/state.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

using Lines = std::vector<std::string>;

// A complete file: all 22 settings in the order of the table, two OUT_FILE pairs.
Lines base() {
  return {
      "EDITOR=vi",
      "QUOTATION=> ",
      "OUT_FILE=KT KTUP.TXT",
      "OUT_FILE=ABC ABC_UP.TXT",
      "DEFAULTF=UPLOAD.TXT",
      "LOGDIR=./log/",
      "LOGEXP=LOG",
      "MOUSEMOVE=3",
      "MOUSEWAIT=10",
      "TOPCOLOR=6",
      "MOUSECOLOR=3",
      "PRINTOR=1",
      "PRINT_PROG=lpr -P lp0",
      "LOG_SIZE=1",
      "DEF_CUTFILE=CUT.TXT",
      "QUICK_END=1",
      "GRAPHICS=1",
      "EDIT_PARAM=-X",
      "CLOCK=0",
      "MEMORYFILE=PAMU.MEM",
      "LOGRATIO=0",
      "MOVETITLE=$b:$n $h",
      "RESHED=" + sj("$hさんへ"),
  };
}

std::string join(const Lines& lines, const std::string& eol = "\r\n") {
  std::string s;
  for (const auto& l : lines)
    s += l + eol;
  return s;
}

size_t find_key(const Lines& l, const std::string& key) {
  for (size_t i = 0; i < l.size(); i++)
    if (l[i].rfind(key, 0) == 0)
      return i;
  ADD_FAILURE() << "no line " << key;
  return 0;
}

void set(Lines& l, const std::string& key, const std::string& value) {
  l[find_key(l, key)] = key + value;
}

void drop(Lines& l, const std::string& key) {
  l.erase(l.begin() + find_key(l, key));
}

// Moves the line of `key` so that it directly follows the OUT_FILE block.
void after_block(Lines& l, const std::string& key) {
  std::string line = l[find_key(l, key)];
  drop(l, key);
  size_t end = find_key(l, "OUT_FILE=");
  while (end < l.size() && l[end].rfind("OUT_FILE=", 0) == 0)
    end++;
  l.insert(l.begin() + end, line);
}

struct CfgTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override { test::fresh_session(in); }
};

TEST_F(CfgTest, CompleteFileSetsEverySetting) {
  CfgResult r = parse_cfg(join(base()));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 22);
  EXPECT_FALSE(r.utf8);
  EXPECT_EQ(editor, "vi");
  EXPECT_EQ(quot, "> ");  // trailing blank kept
  EXPECT_EQ(cfgb, 2);
  EXPECT_EQ(i_name[0], "KT");
  EXPECT_EQ(o_name[0], "KTUP.TXT");
  EXPECT_EQ(i_name[1], "ABC");
  EXPECT_EQ(o_name[1], "ABC_UP.TXT");
  EXPECT_EQ(defname, "UPLOAD.TXT");
  EXPECT_EQ(logdir, "./log/");
  EXPECT_EQ(logexp, "LOG");
  EXPECT_EQ(mousemove, 2);
  EXPECT_EQ(mousewait, 10000);
  EXPECT_EQ(tcol, 6);
  EXPECT_EQ(mcol, 3);
  EXPECT_EQ(print.prt_flg, 1);
  EXPECT_EQ(print.prt_prg, "lpr -P lp0");
  EXPECT_EQ(sizeflg, 1);
  EXPECT_EQ(d_cutf, "CUT.TXT");
  EXPECT_EQ(quick_e, 1);
  EXPECT_STREQ(edit.e_param, "-X");
  EXPECT_EQ(edit.edit_flg, 1);
  EXPECT_EQ(clockflg, 0);
  EXPECT_EQ(memoryf, "PAMU.MEM");
  EXPECT_EQ(logratio, 0);
  EXPECT_EQ(movetitle, "$b:$n $h");
  EXPECT_EQ(restitle, sj("$hさんへ"));  // a CP932 file's text is taken as it is
}

// Which files are accepted: every case starts from the complete file.
TEST_F(CfgTest, AcceptedAndRejectedFiles) {
  struct Case {
    const char* name;
    std::function<void(Lines&)> edit;
    int count;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"any order, comments and blank lines",
       [](Lines& l) {
         Lines block = {l[2], l[3]};
         l.erase(l.begin() + 2, l.begin() + 4);
         std::reverse(l.begin(), l.end());
         Lines out = {sj("# ぱむちゃんの設定"), ""};
         for (auto& s : l)
           out.insert(out.end(), {s, "; comment", ""});
         out.insert(out.end(), block.begin(), block.end());  // the block ends the file
         l = out;
       },
       22, [] { EXPECT_EQ(cfgb, 2); }},
      {"GRAPHICS counted, whatever its value", [](Lines& l) { set(l, "GRAPHICS=", "x"); }, 22,
       nullptr},
      {"lower-case key", [](Lines& l) { l[0] = "editor=vi"; }, 21, nullptr},
      {"blank before the key", [](Lines& l) { l[0] = " EDITOR=vi"; }, 21, nullptr},
      {"blank before =", [](Lines& l) { l[0] = "EDITOR =vi"; }, 21, nullptr},
      {"key given twice", [](Lines& l) { l.push_back("LOGEXP=TX"); }, 23, nullptr},
      {"twice while another is missing: the later line wins whole",
       [](Lines& l) {
         drop(l, "CLOCK=");
         l.push_back("LOGEXP=TX");
       },
       22,
       [] {
         EXPECT_EQ(logexp, "TX");
         EXPECT_EQ(clockflg, 1);  // start-up value
       }},
      {"no OUT_FILE",
       [](Lines& l) {
         drop(l, "OUT_FILE=");
         drop(l, "OUT_FILE=");
       },
       21, nullptr},
      {"second block neither read nor counted",
       [](Lines& l) {
         l.insert(l.end(), {"OUT_FILE=ZZ ZZ.TXT", "OUT_FILE=YY YY.TXT", "CLOCK=1"});
         drop(l, "CLOCK=");  // the first CLOCK= goes, the one after the second block stays
       },
       22,
       [] {
         EXPECT_EQ(cfgb, 2);
         EXPECT_EQ(i_name[2], "");
         EXPECT_EQ(clockflg, 1);  // the line after a second block is tested against every key
       }},
      {"EDITOR= directly after the block", [](Lines& l) { after_block(l, "EDITOR="); }, 21,
       nullptr},
      {"QUOTATION= directly after the block", [](Lines& l) { after_block(l, "QUOTATION="); }, 21,
       nullptr},
      {"RESHED= directly after the block", [](Lines& l) { after_block(l, "RESHED="); }, 22,
       nullptr},
      {"EDITOR= on the second line after the block",
       [](Lines& l) {
         after_block(l, "EDITOR=");
         after_block(l, "DEFAULTF=");
       },
       22, [] { EXPECT_EQ(editor, "vi"); }},
      {"a single-line block", [](Lines& l) { drop(l, "OUT_FILE=ABC"); }, 22,
       [] { EXPECT_EQ(cfgb, 1); }},
      {"text after a Ctrl-Z is not read", [](Lines& l) { l.insert(l.end() - 1, "\x1a"); }, 21,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    Lines l = base();
    c.edit(l);
    CfgResult r = parse_cfg(join(l));
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.ok, c.count == 22);
    if (c.check)
      c.check();
  }
}

TEST_F(CfgTest, LineEnds) {
  const std::pair<const char*, std::string> cases[] = {
      {"bare LF", join(base(), "\n")},
      {"last line without a line end", join(base()) + "EDITOR=emacs"},
      {"last line ending in a lone CR", join(base()) + "EDITOR=emacs\r"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    reset_state();
    CfgResult r = parse_cfg(text);
    EXPECT_EQ(r.count, name == std::string("bare LF") ? 22 : 23);
    EXPECT_EQ(editor.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(restitle, sj("$hさんへ"));
  }
}

// Numbers, clamps and switch replacements: one setting changed at a time.
TEST_F(CfgTest, NumberChecks) {
  struct Case {
    const char* key;
    const char* value;
    std::function<long()> got;
    long want;
  };
  auto tc = [] { return long(tcol); };
  auto mc = [] { return long(mcol); };
  auto mm = [] { return long(mousemove); };
  auto mw = [] { return mousewait; };
  const Case cases[] = {
      {"TOPCOLOR=", "0", tc, 7},
      {"TOPCOLOR=", "9", tc, 7},
      {"TOPCOLOR=", "-1", tc, 7},
      {"TOPCOLOR=", "1", tc, 1},
      {"TOPCOLOR=", "7", tc, 7},
      {"TOPCOLOR=", "  4", tc, 4},  // leading blanks
      {"TOPCOLOR=", "+2", tc, 2},
      {"TOPCOLOR=", "3abc", tc, 3},
      {"TOPCOLOR=", "abc", tc, 7},  // no digits: 0
      {"TOPCOLOR=", "99999999999999999999", tc, 7},
      {"MOUSECOLOR=", "0", mc, 7},
      {"MOUSECOLOR=", "5", mc, 5},
      {"MOUSEMOVE=", "0", mm, 0},
      {"MOUSEMOVE=", "1", mm, 0},
      {"MOUSEMOVE=", "2", mm, 1},
      {"MOUSEMOVE=", "10", mm, 9},
      {"MOUSEMOVE=", "25", mm, 9},
      {"MOUSEMOVE=", "-3", mm, 0},
      {"MOUSEWAIT=", "80", mw, 50000},
      {"MOUSEWAIT=", "50", mw, 50000},
      {"MOUSEWAIT=", "0", mw, 0},
      {"MOUSEWAIT=", "-5", mw, 0},
      {"LOGRATIO=", "5", [] { return long(logratio); }, 1},
      {"LOGRATIO=", "-1", [] { return long(logratio); }, 1},
      {"LOGRATIO=", "0", [] { return long(logratio); }, 0},
      {"CLOCK=", "5", [] { return long(clockflg); }, 0},
      {"CLOCK=", "1", [] { return long(clockflg); }, 1},
      {"PRINTOR=", "2", [] { return long(print.prt_flg); }, 0},
      {"LOG_SIZE=", "-1", [] { return long(sizeflg); }, 0},
      {"QUICK_END=", "3", [] { return long(quick_e); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + c.value);
    reset_state();
    Lines l = base();
    set(l, c.key, c.value);
    EXPECT_TRUE(parse_cfg(join(l)).ok);
    EXPECT_EQ(c.got(), c.want);
  }
}

TEST_F(CfgTest, EditParam) {
  struct Case {
    const char* value;
    const char* param;
    int flg;
  };
  const Case cases[] = {
      {"*", "*", 0},   {"*-X", "*-X", 0},
      {"-X", "-X", 1}, {"ABCDEFGHIJKL", "ABCDEFGHIJ", 1},  // first 10 kept
      {"", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    reset_state();
    std::strcpy(edit.e_param, "OLDVALUE");
    Lines l = base();
    set(l, "EDIT_PARAM=", c.value);
    EXPECT_TRUE(parse_cfg(join(l)).ok);
    EXPECT_STREQ(edit.e_param, c.param);
    EXPECT_EQ(edit.edit_flg, c.flg);
  }
}

TEST_F(CfgTest, OutFilePairs) {
  struct Case {
    const char* value;
    int pairs;
    const char* prefix;
    const char* upload;
  };
  const Case cases[] = {
      {"ABC ABC_UP.TXT", 1, "ABC", "ABC_UP.TXT"},
      {"KT   KTUP.TXT", 1, "KT", "KTUP.TXT"},
      {"A B C.TXT", 1, "A", "C.TXT"},
      {"KT KTUP.TXT  ", 1, "KT", "KTUP.TXT"},  // blanks after the name are dropped
      {"KT", 0, "", ""},                       // no upload name: no pair
      {"", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    reset_state();
    Lines l = base();
    drop(l, "OUT_FILE=ABC");
    set(l, "OUT_FILE=", c.value);
    EXPECT_TRUE(parse_cfg(join(l)).ok);  // the block counts even without a pair
    EXPECT_EQ(cfgb, c.pairs);
    EXPECT_EQ(i_name[0], c.prefix);
    EXPECT_EQ(o_name[0], c.upload);
  }
}

TEST_F(CfgTest, MoreThanTwentyPairsKeepTheFirstTwenty) {
  Lines l = base();
  size_t at = find_key(l, "OUT_FILE=");
  for (int k = 0; k < 25; k++)
    l.insert(l.begin() + at + k, "OUT_FILE=P" + std::to_string(k) + " U" + std::to_string(k));
  EXPECT_TRUE(parse_cfg(join(l)).ok);
  EXPECT_EQ(cfgb, 20);
  EXPECT_EQ(i_name[0], "P0");
  EXPECT_EQ(o_name[19], "U19");
}

TEST_F(CfgTest, Utf8FileGivesCp932ScreenTexts) {
  Lines l = base();
  set(l, "QUOTATION=", "＞ ");
  set(l, "RESHED=", "$hさんへ");
  set(l, "MOVETITLE=", "移動:$b 😀");
  set(l, "DEFAULTF=", "アップ.TXT");
  set(l, "LOGDIR=", "./ログ/");
  CfgResult r = parse_cfg(join(l));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.utf8);
  EXPECT_EQ(quot, sj("＞ "));
  EXPECT_EQ(restitle, sj("$hさんへ"));
  EXPECT_EQ(movetitle, sj("移動:$b ") + "?");  // no CP932 form: one "?"
  EXPECT_EQ(defname, "アップ.TXT");            // paths keep the file system's bytes
  EXPECT_EQ(logdir, "./ログ/");
}

TEST_F(CfgTest, CharsetDetection) {
  Lines l = base();
  set(l, "RESHED=", "$h");
  const std::string ascii = join(l);
  struct Case {
    const char* name;
    std::string text;
    bool utf8;
  };
  const Case cases[] = {
      {"ASCII only", ascii, false},
      {"CP932 text", ascii + sj("# コメント\r\n"), false},
      {"UTF-8 text", ascii + "# コメント\r\n", true},
      {"UTF-8 mark, ASCII only", "\xef\xbb\xbf" + ascii, true},
      {"surrogate is no UTF-8", ascii + "\xed\xa0\x80\r\n", false},
      {"overlong is no UTF-8", ascii + "\xc0\xaf\r\n", false},
      {"cut sequence at the end", ascii + "\xe3\x81", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    CfgResult r = parse_cfg(c.text);
    EXPECT_EQ(r.utf8, c.utf8);
    EXPECT_TRUE(r.ok);  // a mark before the first key does not hide it
    EXPECT_EQ(editor, "vi");
  }
}

// QUOTATION, MOVETITLE and RESHED go into the upload file: each must be text of the file's
// character set that stands on one line. Other texts (paths, programs) are bytes as they are.
TEST_F(CfgTest, TextsForTheUploadFileAreTextOfTheFilesCharacterSet) {
  const std::string cp932_comment = sj("# コメント");
  struct Case {
    const char* name;
    const char* key;
    std::string value;
    bool cp932_file;  // a CP932 comment makes the file CP932 whatever the value is
    bool bad;
  } cases[] = {
      {"CP932 text", "RESHED=", sj("$hさんへ"), true, false},
      {"half-width kana pairs", "RESHED=", "\xda\xbd:$h", true, false},  // "ﾚｽ", also UTF-8
      {"controls other than CR and NUL", "QUOTATION=", "\x1b[m\t>", true, false},
      {"UTF-8 file", "MOVETITLE=", "移動:$b", false, false},
      {"UTF-8 path in a CP932 file", "DEFAULTF=", "アップ.TXT", true, false},
      {"UTF-8 RESHED in a CP932 file", "RESHED=", "$hさんへ", true, true},
      {"UTF-8 QUOTATION in a CP932 file", "QUOTATION=", "＞ ", true, true},
      {"UTF-8 that ends in a lead byte", "MOVETITLE=", "移動:$b", true, true},
      {"lead byte at the end", "MOVETITLE=", "$b\x82", true, true},
      {"byte CP932 leaves unused", "RESHED=", "$h\x80", true, true},
      {"CR inside", "RESHED=", "$h\rEW1", true, true},
      {"CR inside in a UTF-8 file", "RESHED=", "$hさん\rEW1", false, true},
      {"NUL inside", "QUOTATION=", std::string("a\0b", 3), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    Lines l = base();
    set(l, "RESHED=", "$h");
    set(l, c.key, c.value);
    if (c.cp932_file)
      l.push_back(cp932_comment);
    CfgResult r = parse_cfg(join(l));
    EXPECT_EQ(r.utf8, !c.cp932_file);
    EXPECT_EQ(r.count, 22);
    EXPECT_EQ(r.ok, !c.bad);
    EXPECT_EQ(r.bad_line, c.bad ? static_cast<int>(find_key(l, c.key)) + 1 : 0);
    EXPECT_EQ(r.bad_key, c.bad ? std::string(c.key, std::strlen(c.key) - 1) : "");
  }

  // The first bad line is named, counted the same after the OUT_FILE block.
  reset_state();
  Lines l = base();
  set(l, "RESHED=", "$h\x80");
  set(l, "MOVETITLE=", "$b\x80");
  after_block(l, "MOVETITLE=");
  CfgResult r = parse_cfg(join(l));
  EXPECT_EQ(r.bad_line, static_cast<int>(find_key(l, "MOVETITLE=")) + 1);
  EXPECT_EQ(r.bad_key, "MOVETITLE");
}

// The settings beyond the original's: optional, with their defaults, never counted, and lines
// that the original takes for comments.
TEST_F(CfgTest, OptionalSettings) {
  struct Case {
    const char* name;
    Lines extra;  // added to the complete file (or, without EDITOR=, to the file without it)
    bool drop_editor;
    int count;
    int wrap, history;
  };
  const Case cases[] = {
      {"the 22 alone: the defaults", {}, false, 22, 1, 50},
      {"with the new keys", {"SEARCH_WRAP=0", "SEARCH_HISTORY=20"}, false, 22, 0, 20},
      {"a new key does not stand in for a missing one", {"SEARCH_WRAP=0"}, true, 21, 0, 50},
      {"given twice: the later wins, nothing counted",
       {"SEARCH_HISTORY=5", "SEARCH_HISTORY=7"},
       false,
       22,
       1,
       7},
      // A bad switch is replaced, as the original's switches are (by the default here); a
      // number is clamped into its limits, as the original's numbers are.
      {"switch out of range", {"SEARCH_WRAP=5"}, false, 22, 1, 50},
      {"switch not a number", {"SEARCH_WRAP=yes"}, false, 22, 0, 50},
      {"number above its limit", {"SEARCH_HISTORY=5000"}, false, 22, 1, 1000},
      {"number below it", {"SEARCH_HISTORY=-3"}, false, 22, 1, 0},
      {"number with text after it", {"SEARCH_HISTORY=12 texts"}, false, 22, 1, 12},
      {"lower case is a comment", {"srch_wrap=0"}, false, 22, 1, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    srch_wrap = 7;  // a parse before this one left other values
    srch_hist = 7;
    Lines l = base();
    if (c.drop_editor)
      drop(l, "EDITOR=");
    l.insert(l.begin() + 1, c.extra.begin(), c.extra.end());
    CfgResult r = parse_cfg(join(l));
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.ok, c.count == 22);
    EXPECT_EQ(srch_wrap, c.wrap);
    EXPECT_EQ(srch_hist, c.history);
  }
  // Directly after the OUT_FILE block, where only the keys after OUT_FILE= are tested.
  reset_state();
  Lines l = base();
  l.insert(l.begin() + static_cast<long>(find_key(l, "DEFAULTF=")), "SEARCH_WRAP=0");
  EXPECT_TRUE(parse_cfg(join(l)).ok);
  EXPECT_EQ(srch_wrap, 0);
  EXPECT_EQ(defname, "UPLOAD.TXT");
}

// The original counts a line toward its 22 when it begins with one of its keys: no optional
// key may, or a file with it would be refused there. Each optional setting has a default within
// its limits; the required ones are exactly the 22.
TEST_F(CfgTest, TheTableOfSettings) {
  int required = 0;
  for (const CfgSetting& s : cfg_settings()) {
    SCOPED_TRACE(s.key);
    const std::string key = s.key;
    EXPECT_EQ(key.back(), '=');
    if (s.required) {
      required++;
      continue;
    }
    EXPECT_TRUE(s.kind == CfgKind::Number || s.kind == CfgKind::Switch);
    EXPECT_NE(s.value, nullptr);
    EXPECT_TRUE(s.def >= s.lo && s.def <= s.hi);
    for (const CfgSetting& r : cfg_settings()) {
      if (r.required) {
        EXPECT_NE(key.rfind(r.key, 0), 0u) << "begins with " << r.key;
      }
    }
  }
  EXPECT_EQ(required, kCfgSettings);
}

// The file search and the fatal ends, in a scratch directory that is the current directory,
// the PATH and the configuration home.
struct CfgFileTest : CfgTest {
  test::TempDir tmp;
  std::filesystem::path dir, old_cwd;
  std::optional<std::string> old_path, old_xdg, old_home;

  static std::optional<std::string> env(const char* n) {
    const char* v = getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* n, const std::optional<std::string>& v) {
    if (v)
      setenv(n, v->c_str(), 1);
    else
      unsetenv(n);
  }

  void SetUp() override {
    CfgTest::SetUp();
    dir = tmp.path("");
    ASSERT_FALSE(dir.empty());
    old_cwd = std::filesystem::current_path();
    old_path = env("PATH");
    old_xdg = env("XDG_CONFIG_HOME");
    old_home = env("HOME");
    for (const char* d : {"cwd", "p1", "p2", "xdg/pamu", "home/.config/pamu"})
      std::filesystem::create_directories(dir / d);
    std::filesystem::current_path(dir / "cwd");
    setenv("PATH", ((dir / "p1").string() + "::" + (dir / "p2").string() + "/").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    restore("PATH", old_path);
    restore("XDG_CONFIG_HOME", old_xdg);
    restore("HOME", old_home);
  }
  void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Runs cfgread and reports whether it ended the program (with status 1).
  bool ended() {
    try {
      cfgread();
    } catch (const test::ExitCalled& e) {
      EXPECT_EQ(e.status, 1);
      return true;
    }
    return false;
  }
};

TEST_F(CfgFileTest, SearchOrder) {
  EXPECT_EQ(find_cfg(), "");
  write(dir / "home/.config/pamu/pamu.cfg", "");
  write(dir / "xdg/pamu/pamu.cfg", "");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(find_cfg(), (dir / "home/.config/pamu/pamu.cfg").string());
  setenv("XDG_CONFIG_HOME", "xdg", 1);  // a relative configuration home is not one
  EXPECT_EQ(find_cfg(), (dir / "home/.config/pamu/pamu.cfg").string());
  setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
  EXPECT_EQ(find_cfg(), (dir / "xdg/pamu/pamu.cfg").string());
  write(dir / "p2/pamu.cfg", "");
  EXPECT_EQ(find_cfg(), (dir / "p2/pamu.cfg").string());
  write(dir / "p1/pamu.cfg", "");
  EXPECT_EQ(find_cfg(), (dir / "p1/pamu.cfg").string());
  write(dir / "cwd/pamu.cfg", "");
  EXPECT_EQ(find_cfg(), "pamu.cfg");
}

TEST_F(CfgFileTest, DirectoryNamedLikeTheFileIsPassedOver) {
  std::filesystem::create_directory(dir / "cwd/pamu.cfg");
  write(dir / "p2/pamu.cfg", "");
  EXPECT_EQ(find_cfg(), (dir / "p2/pamu.cfg").string());
}

TEST_F(CfgFileTest, FifoNamedLikeTheFileIsPassedOver) {
  // Opening a FIFO that nobody writes would hang the start.
  ASSERT_EQ(mkfifo((dir / "cwd/pamu.cfg").c_str(), 0600), 0);
  EXPECT_EQ(find_cfg(), "");
  EXPECT_TRUE(ended());
  EXPECT_EQ(test::row_text(1), "CFGファイルがオープンできにゃい;_;");
}

TEST_F(CfgFileTest, GoodFileIsRead) {
  write(dir / "p2/pamu.cfg", join(base()));
  EXPECT_FALSE(ended());
  EXPECT_EQ(editor, "vi");
  EXPECT_EQ(cfgb, 2);
}

TEST_F(CfgFileTest, MissingFileEndsTheProgram) {
  std_out("\x1b[5;1Hjunk");
  EXPECT_TRUE(ended());
  const std::string msg = sj("CFGファイルがオープンできにゃい;_;");
  EXPECT_EQ(test::row_bytes(1), msg + std::string(80 - msg.size(), ' '));
  EXPECT_EQ(test::row_text(5), "");  // the screen was cleared first
}

TEST_F(CfgFileTest, UnreadableFileEndsTheProgram) {
  // The file is there but its read fails, as on a bad disk: a link to the memory of the
  // process, which has nothing at offset 0. (A file without read permission is no test for
  // root, who may read it all the same.)
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "cwd/pamu.cfg").c_str()), 0);
  ASSERT_EQ(find_cfg(), "pamu.cfg");
  EXPECT_TRUE(ended());
  EXPECT_EQ(test::row_text(1), "CFGファイルがオープンできにゃい;_;");
}

TEST_F(CfgFileTest, IncompleteFileEndsTheProgram) {
  Lines l = base();
  drop(l, "LOGRATIO=");
  write(dir / "cwd/pamu.cfg", join(l));
  EXPECT_TRUE(ended());
  EXPECT_EQ(test::row_text(1), "");
  EXPECT_EQ(test::row_bytes(2).substr(0, 28), sj("CFGファイルがおかしいかも;_;"));
  EXPECT_EQ(test::row_text(2), "CFGファイルがおかしいかも;_;");
  EXPECT_EQ(test::row_text(3), "最新バージョンのCFGファイルを使用して下さい.");
}

TEST_F(CfgFileTest, TextThatCannotGoToTheUploadFileEndsTheProgramNamingItsLine) {
  Lines l = base();
  set(l, "RESHED=", "$hさんへ");  // UTF-8 ...
  l.push_back(sj("# コメント"));  // ... in a CP932 file
  write(dir / "cwd/pamu.cfg", join(l));
  EXPECT_TRUE(ended());
  EXPECT_EQ(test::row_text(1), "");
  EXPECT_EQ(test::row_text(2), "CFGファイルの 23 行目 (RESHED) の文字がおかしいかも;_;");
  EXPECT_EQ(test::row_text(3), "CFGファイルはシフトJISかUTF-8のどちらか一つで書いて下さい.");
}

}  // namespace

namespace {

// Every setting, as the reader left it, one text each.
std::vector<std::string> settings() {
  std::vector<std::string> s = {editor, quot, defname, logdir, logexp};
  for (int k = 0; k < cfgb; k++)
    s.push_back(i_name[k] + " " + o_name[k]);
  for (long n : {long{mousemove}, mousewait, long{tcol}, long{mcol}, long{print.prt_flg},
                 long{sizeflg}, long{quick_e}, long{edit.edit_flg}, long{clockflg}, long{logratio}})
    s.push_back(std::to_string(n));
  for (const std::string& t :
       {print.prt_prg, d_cutf, std::string(edit.e_param), memoryf, movetitle, restitle})
    s.push_back(t);
  return s;
}

std::string sample_cfg() {
  std::string text = test::repo_file("sample/pamu.cfg");
  EXPECT_FALSE(text.empty()) << "sample/pamu.cfg";
  return text;
}

// The sample is UTF-8, so that it reads in the user's terminal; its texts for the screen and the
// upload file reach them in CP932.
TEST_F(CfgTest, SampleFileIsComplete) {
  CfgResult r = parse_cfg(sample_cfg());
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.utf8);
  EXPECT_EQ(editor, "vi");
  EXPECT_EQ(quot, "> ");
  EXPECT_EQ(cfgb, 2);
  EXPECT_EQ(i_name[1], "NET");
  EXPECT_EQ(o_name[1], "NETUP.TXT");
  EXPECT_EQ(logdir, "./");
  EXPECT_EQ(memoryf, "PAMU.MEM");
  EXPECT_EQ(movetitle, sj("Re:$b:$n $hさん"));
  EXPECT_EQ(restitle, sj("$b:$n $hさんへのレスです"));
}

// The keys of the table of settings, without their "=", in its order; and the default of each
// optional one.
std::vector<std::string> table_keys() {
  std::vector<std::string> keys;
  for (const CfgSetting& s : cfg_settings())
    keys.emplace_back(s.key, std::strlen(s.key) - 1);
  return keys;
}

// The README's table of settings has one row for each setting of the table, in its order, each
// with the sample's value (for OUT_FILE, its first pair); the sample has every setting, and the
// row of an optional one gives its default.
TEST_F(CfgTest, ReadmeListsEverySettingWithTheSamplesValue) {
  std::map<std::string, std::string> sample;
  std::istringstream cfg(sample_cfg());
  for (std::string line; std::getline(cfg, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    size_t eq = line.find('=');
    if (line.empty() || line[0] < 'A' || line[0] > 'Z' || eq == std::string::npos)
      continue;
    sample.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  ASSERT_TRUE(parse_cfg(sample_cfg()).ok);
  ASSERT_EQ(sample.size(), cfg_settings().size());

  std::map<std::string, std::string> readme;
  std::vector<std::string> order;
  std::string readme_text = test::repo_file("README.md");
  EXPECT_FALSE(readme_text.empty()) << "README.md";
  std::istringstream in(readme_text);
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| Setting | Sample |", 0) == 0) {
      table = true;
      continue;
    }
    if (!table || line.rfind("|---", 0) == 0)
      continue;
    if (line.rfind("| ", 0) != 0)
      break;
    // | KEY | `value` | what it does |
    size_t key_end = line.find(" |", 2);
    size_t v0 = line.find('`', key_end);
    size_t v1 = v0 == std::string::npos ? v0 : line.find('`', v0 + 1);
    ASSERT_NE(v1, std::string::npos) << line;
    const std::string key = line.substr(2, key_end - 2);
    readme.emplace(key, line.substr(v0 + 1, v1 - v0 - 1));
    order.push_back(key);
    for (const CfgSetting& s : cfg_settings()) {
      if (!s.required && key + "=" == s.key) {
        EXPECT_NE(line.find("optional, default " + std::to_string(s.def)), std::string::npos)
            << line;
      }
    }
  }
  EXPECT_EQ(readme, sample);
  EXPECT_EQ(order, table_keys());
}

// The manual's list of settings names every setting of the table, in its order, and an optional
// one's entry gives its default.
TEST_F(CfgTest, ManualListsEverySetting) {
  std::istringstream in(test::repo_file("doc/pamu.1"));
  std::vector<std::string> keys;
  std::string entry;  // the lines of the entry read last
  auto end_entry = [&] {
    if (keys.empty())
      return;
    for (const CfgSetting& s : cfg_settings()) {
      if (!s.required && keys.back() + "=" == s.key) {
        EXPECT_NE(entry.find("Optional, default " + std::to_string(s.def)), std::string::npos)
            << keys.back();
      }
    }
  };
  bool section = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".Sh ", 0) == 0) {
      if (section)
        break;
      section = line == ".Sh CONFIGURATION";
      continue;
    }
    if (!section)
      continue;
    if (line == ".El") {
      end_entry();
      break;
    }
    if (line.rfind(".It ", 0) == 0) {
      end_entry();
      keys.push_back(line.substr(4));
      entry.clear();
    } else {
      entry += line + "\n";
    }
  }
  EXPECT_EQ(keys, table_keys());
}

// Saved in CP932 with CR LF, as a file of the host's side, the sample gives the same settings.
TEST_F(CfgTest, SampleFileReadsTheSameInCp932) {
  const std::string utf8 = sample_cfg();
  ASSERT_TRUE(parse_cfg(utf8).ok);
  const std::vector<std::string> want = settings();
  std::string cp932;
  for (char c : sj(utf8)) {
    if (c == '\n')
      cp932 += '\r';
    cp932 += c;
  }
  reset_state();
  CfgResult r = parse_cfg(cp932);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.utf8);
  EXPECT_EQ(settings(), want);
}

}  // namespace
