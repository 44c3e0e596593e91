// Whether the terminal reports the mouse: the compiled terminfo entry of $TERM (both formats,
// both directory layouts, the search order of the database) and the terminal types known to
// send SGR reports where no entry is found.
#include "platform/terminfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/log_files.h"
#include "support/temp_dir.h"

using namespace pamu;

namespace {

constexpr int kKmous = 355;
constexpr int kAbsent = -1;
constexpr int kCancelled = -2;

// A compiled entry built by hand. `strings` maps a capability index to its text; `marks` to
// an offset of its own (absent, cancelled, or one that points anywhere).
struct Entry {
  bool extended = false;
  std::string names = "pmtest|pamu test";
  int bools = 1;
  int nums = 1;
  int str_count = kKmous + 1;
  std::map<int, std::string> strings;
  std::map<int, int> marks;

  std::string bytes() const {
    std::string out;
    auto put16 = [&](int v) {
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
    };
    std::string table;
    std::vector<int> offsets(static_cast<size_t>(str_count), kAbsent);
    for (const auto& [k, s] : strings) {
      offsets[static_cast<size_t>(k)] = static_cast<int>(table.size());
      table += s;
      table += '\0';
    }
    for (const auto& [k, off] : marks)
      offsets[static_cast<size_t>(k)] = off;
    put16(extended ? 01036 : 0432);
    put16(static_cast<int>(names.size()) + 1);
    put16(bools);
    put16(nums);
    put16(str_count);
    put16(static_cast<int>(table.size()));
    out += names;
    out += '\0';
    out.append(static_cast<size_t>(bools), '\1');
    if (out.size() % 2)
      out += '\0';
    for (int k = 0; k < nums; k++) {
      put16(80);
      if (extended)
        put16(0);
    }
    for (int off : offsets)
      put16(off);
    return out + table;
  }
};

Entry with_kmous(std::string text = "\x1b[<") {
  Entry e;
  e.strings[kKmous] = std::move(text);
  e.strings[0] = "\x1b[Z";  // another string before it in the table
  return e;
}

void put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TerminfoEntry, MouseCapabilityIsKmousPresentAndNotEmpty) {
  struct Case {
    const char* what;
    Entry entry;
    bool mouse;
  };
  Entry legacy = with_kmous();
  Entry extended = with_kmous();
  extended.extended = true;
  Entry odd = with_kmous();  // names and booleans of an even length: no padding byte
  odd.names = "pmtestx|pamu";
  Entry absent = with_kmous();
  absent.marks[kKmous] = kAbsent;
  Entry cancelled = with_kmous();
  cancelled.marks[kKmous] = kCancelled;
  Entry empty = with_kmous("");
  Entry short_list;  // fewer strings than kmous's index, as in an entry of an old compiler
  short_list.str_count = 300;
  short_list.strings[1] = "x";
  Entry past_table = with_kmous();
  past_table.marks[kKmous] = 500;
  Entry unterminated = with_kmous();
  unterminated.marks[kKmous] = 3;  // the last byte of the table is its NUL: "\0" only
  const Case cases[] = {
      {"legacy format", legacy, true},
      {"extended-number format", extended, true},
      {"no padding byte", odd, true},
      {"kmous absent", absent, false},
      {"kmous cancelled", cancelled, false},
      {"kmous empty", empty, false},
      {"string list shorter than kmous's index", short_list, false},
      {"offset past the table", past_table, false},
      {"offset at the table's last NUL", unterminated, false},
  };
  for (const Case& c : cases) {
    std::optional<bool> got = terminfo_has_mouse(c.entry.bytes());
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.mouse) << c.what;
  }
}

TEST(TerminfoEntry, BytesThatAreNoEntryAreRefused) {
  std::string good = with_kmous().bytes();
  std::string bad_magic = good;
  bad_magic[0] = 0x1B;
  std::string negative = good;
  negative[9] = static_cast<char>(0x80);  // a string count below zero
  std::string huge_table = good;
  huge_table[11] = 0x7F;
  const std::pair<const char*, std::string> cases[] = {
      {"nothing", ""},
      {"half a header", good.substr(0, 6)},
      {"the header alone", good.substr(0, 12)},
      {"cut in the offsets", good.substr(0, 400)},
      {"cut in the table", good.substr(0, good.size() - 1)},
      {"another magic", bad_magic},
      {"a negative size", negative},
      {"a table larger than the file", huge_table},
      {"text", "xterm|xterm terminal emulator,\n\tkmous=\\E[<,\n"},
  };
  for (const auto& [what, bytes] : cases)
    EXPECT_FALSE(terminfo_has_mouse(bytes).has_value()) << what;
}

// The layout built by hand is the one the terminfo compiler writes: entries compiled from
// source, in both formats (a number above 32767 makes the extended one).
TEST(TerminfoEntry, EntriesCompiledByTic) {
  if (std::system("command -v tic >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tic is not installed";
  test::TempDir tmp;
  struct Case {
    const char* name;
    const char* caps;
    bool mouse;
    int magic_low;
  };
  const Case cases[] = {
      {"pmmouse", "am, cols#80, kmous=\\E[<,", true, 0x1A},
      {"pmmousebig", "cols#100000, kcub1=\\E[D, kmous=\\E[M,", true, 0x1E},
      {"pmplain", "am, cols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, kcub1=\\E[D,", false, 0x1A},
      {"pmcancel", "kmous@, use=pmmouse,", false, 0x1A},
      // User-defined capabilities in a section after the string table.
      {"pmuser", "kmous=\\E[<, XM=\\E[?1006;1000%?%p1%{1}%=%th%el%;, Tc,", true, 0x1A},
  };
  std::string src;
  for (const Case& c : cases)
    src += std::string(c.name) + "|test entry,\n\t" + c.caps + "\n";
  put(tmp.path("src.ti"), src);
  std::string cmd = "tic -x -o " + tmp.path("db") + " " + tmp.path("src.ti") + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const Case& c : cases) {
    std::string bytes = test::file_bytes(tmp.path("db") + "/p/" + c.name);
    if (bytes.empty())  // a compiler that writes the hexadecimal layout
      bytes = test::file_bytes(tmp.path("db") + "/70/" + c.name);
    ASSERT_FALSE(bytes.empty()) << c.name;
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), c.magic_low) << c.name;
    std::optional<bool> got = terminfo_has_mouse(bytes);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.mouse) << c.name;
  }
}

TEST(TerminfoDirs, SearchOrder) {
  const std::vector<std::string> sys = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  auto with_sys = [&](std::vector<std::string> v) {
    v.insert(v.end(), sys.begin(), sys.end());
    return v;
  };
  EXPECT_EQ(terminfo_dirs(nullptr, nullptr, nullptr), sys);
  EXPECT_EQ(terminfo_dirs("", "", ""), sys);
  EXPECT_EQ(terminfo_dirs("/ti", "/home/u", "/a:/b"),
            with_sys({"/ti", "/home/u/.terminfo", "/a", "/b"}));
  // Empty elements stand for the system's directory, which is searched at the end anyway.
  EXPECT_EQ(terminfo_dirs(nullptr, "/h", ":/a::/b:"), with_sys({"/h/.terminfo", "/a", "/b"}));
}

struct TerminfoFindTest : ::testing::Test {
  test::TempDir tmp;
  std::string mouse = with_kmous().bytes();
  std::string plain = Entry().bytes();
  std::vector<std::string> dirs = {tmp.path("first"), tmp.path("second")};
};

TEST_F(TerminfoFindTest, LetterAndHexLayouts) {
  put(tmp.path("second/p/pmletter"), mouse);
  put(tmp.path("second/70/pmhex"), mouse);
  put(tmp.path("second/41/Apm"), plain);  // "A": 0x41, upper case in the name
  EXPECT_EQ(terminfo_find("pmletter", dirs), mouse);
  EXPECT_EQ(terminfo_find("pmhex", dirs), mouse);
  EXPECT_EQ(terminfo_find("Apm", dirs), plain);
  EXPECT_FALSE(terminfo_find("pmmissing", dirs).has_value());
}

TEST_F(TerminfoFindTest, TheFirstDirectoryWithAnEntryWins) {
  put(tmp.path("first/p/pmboth"), plain);
  put(tmp.path("second/p/pmboth"), mouse);
  EXPECT_EQ(terminfo_find("pmboth", dirs), plain);
}

// What is no usable entry is passed over for the next place: a file that holds no entry, a
// directory, a FIFO (which must not block the start), a file larger than any entry.
TEST_F(TerminfoFindTest, UnusableFilesArePassedOver) {
  put(tmp.path("first/p/pmjunk"), "not an entry at all");
  put(tmp.path("second/p/pmjunk"), mouse);
  std::filesystem::create_directories(tmp.path("first/p/pmdir"));
  put(tmp.path("second/p/pmdir"), mouse);
  ASSERT_EQ(::mkfifo(tmp.path("first/p/pmfifo").c_str(), 0600), 0);
  put(tmp.path("first/70/pmfifo"), mouse);
  std::string big = mouse + std::string(40000, '\0');
  put(tmp.path("first/p/pmbig"), big);
  put(tmp.path("second/p/pmbig"), plain);
  EXPECT_EQ(terminfo_find("pmjunk", dirs), mouse);
  EXPECT_EQ(terminfo_find("pmdir", dirs), mouse);
  EXPECT_EQ(terminfo_find("pmfifo", dirs), mouse);
  EXPECT_EQ(terminfo_find("pmbig", dirs), plain);
}

// A terminal name is no path: nothing outside the database's layout is read for it, even
// where the name would lead to an entry.
TEST_F(TerminfoFindTest, NamesThatAreNoFileNamesAreRefused) {
  put(tmp.path("first/p/pmx"), mouse);
  std::filesystem::create_directories(tmp.path("first/p/p"));  // first/p/p/../pmx is first/p/pmx
  put(tmp.path("first/pmx"), mouse);                           // first/././pmx
  EXPECT_TRUE(terminfo_find("pmx", dirs).has_value());
  for (const char* name : {"", ".", "..", "p/../pmx", "./pmx", "pmx/"})
    EXPECT_FALSE(terminfo_find(name, dirs).has_value()) << name;
}

TEST(KnownSgrMouseTerminal, FamiliesByName) {
  for (const char* t :
       {"xterm", "xterm-256color", "xterm-kitty", "tmux", "tmux-256color", "vte-256color",
        "konsole", "alacritty", "foot-extra", "wezterm", "st", "st-256color"})
    EXPECT_TRUE(known_sgr_mouse_terminal(t)) << t;
  for (const char* t : {"", "vt100", "vt220", "dumb", "linux", "screen", "screen-256color",
                        "screen.xterm-256color", "xterms", "stterm", "ansi", "sun"})
    EXPECT_FALSE(known_sgr_mouse_terminal(t)) << t;
}

// The whole decision with the environment: an entry found says it; without one the name does.
class TerminalReportsMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"TERMINFO", "HOME", "TERMINFO_DIRS"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("TERMINFO", tmp.path("ti").c_str(), 1);
    setenv("HOME", tmp.path("home").c_str(), 1);
    unsetenv("TERMINFO_DIRS");
  }
  void TearDown() override {
    for (const auto& [v, old] : saved_) {
      if (old)
        setenv(v.c_str(), old->c_str(), 1);
      else
        unsetenv(v.c_str());
    }
  }
  test::TempDir tmp;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TerminalReportsMouse, EntryElseKnownName) {
  put(tmp.path("ti/p/pm-mouse"), with_kmous().bytes());
  put(tmp.path("home/.terminfo/p/pm-plain"), Entry().bytes());
  // An xterm whose entry has no mouse capability (as the X11R6 one) is taken at its word.
  put(tmp.path("ti/x/xterm-pm-nomouse"), Entry().bytes());
  setenv("TERMINFO_DIRS", tmp.path("more").c_str(), 1);
  put(tmp.path("more/70/pm-more"), with_kmous("\x1b[M").bytes());
  EXPECT_TRUE(terminal_reports_mouse("pm-mouse"));
  EXPECT_FALSE(terminal_reports_mouse("pm-plain"));
  EXPECT_FALSE(terminal_reports_mouse("xterm-pm-nomouse"));
  EXPECT_TRUE(terminal_reports_mouse("pm-more"));
  // No entry anywhere: the name decides.
  EXPECT_TRUE(terminal_reports_mouse("xterm-pm-unknown"));
  EXPECT_FALSE(terminal_reports_mouse("pm-unknown"));
  EXPECT_FALSE(terminal_reports_mouse(""));
  EXPECT_FALSE(terminal_reports_mouse(nullptr));
}

// The system's own entries (or, where the database is not installed, the names): a VT100 never
// gets mouse reporting, an xterm does.
TEST_F(TerminalReportsMouse, SystemTerminals) {
  EXPECT_FALSE(terminal_reports_mouse("vt100"));
  EXPECT_FALSE(terminal_reports_mouse("dumb"));
  EXPECT_TRUE(terminal_reports_mouse("xterm-256color"));
}

}  // namespace
