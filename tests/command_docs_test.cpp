// A command is one unit: each row of the command table has its help (or says it has none), and
// each of its keys is named in --help's list of keys, in the manual's KEYS and in the README's
// table of keys. A row added without them fails here, saying what is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/command.h"
#include "core/viewer.h"
#include "platform/keys.h"
#include "support/file_bytes.h"
#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

// How the documents name a key code (UTF-8); a letter whose other case starts the same command
// is named once, in upper case, as the documents name it.
std::vector<std::string> key_names(const Command& c) {
  std::vector<std::string> names;
  auto has = [&c](int code) { return std::find(std::begin(c.codes), std::end(c.codes), code); };
  for (int code : c.codes) {
    std::string n;
    switch (code) {
      case 0:
        continue;
      case kKeyUp:
        n = "↑";
        break;
      case kKeyDown:
        n = "↓";
        break;
      case kKeyRight:
        n = "→";
        break;
      case kKeyBs:
        n = "BS";
        break;
      case kKeyRet:
        n = "RET";
        break;
      case kKeyEsc:
        n = "ESC";
        break;
      case kKeyHome:
        n = "HOME";
        break;
      default:
        if (code >= 'a' && code <= 'z' && has(code - 32) != std::end(c.codes))
          code -= 32;
        n = std::string(1, static_cast<char>(code));
    }
    if (std::find(names.begin(), names.end(), n) == names.end())
      names.push_back(n);
  }
  return names;
}

// The words of `text`, split at blanks and commas.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char ch : text + " ") {
    if (ch == ' ' || ch == ',' || ch == '\t') {
      if (!w.empty())
        out.push_back(w);
      w.clear();
    } else {
      w += ch;
    }
  }
  return out;
}

// The keys each document names, UTF-8.
struct Named {
  std::vector<std::string> usage, man, readme;
};

bool in(const std::vector<std::string>& v, const std::string& k) {
  return std::find(v.begin(), v.end(), k) != v.end();
}

// --help: the words of its list of keys that stand before a ":" ("r:お返事", "→ 6 RET:...").
std::vector<std::string> usage_keys(const std::string& usage_utf8) {
  std::vector<std::string> keys;
  std::istringstream lines(usage_utf8);
  bool list = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("キー", 0) == 0) {
      list = true;
      continue;
    }
    if (!list)
      continue;
    if (line.empty())
      break;
    // Each entry is "KEYS:text", entries two blanks apart.
    for (size_t at = 0; at < line.size();) {
      size_t colon = line.find(':', at);
      if (colon == std::string::npos)
        break;
      size_t from = line.rfind("  ", colon);
      from = from == std::string::npos || from < at ? at : from + 2;
      for (const std::string& w : words(line.substr(from, colon - from)))
        keys.push_back(w);
      at = line.find("  ", colon);
      if (at == std::string::npos)
        break;
    }
  }
  return keys;
}

// The manual: the items of the list of its KEYS section, its escapes read as characters.
std::vector<std::string> man_keys(const std::string& man) {
  std::vector<std::string> keys;
  std::istringstream lines(man);
  bool section = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".Sh ", 0) == 0) {
      section = line == ".Sh KEYS";
      continue;
    }
    if (!section)
      continue;
    if (line == ".El")
      break;
    if (line.rfind(".It ", 0) != 0)
      continue;
    for (std::string w : words(line.substr(4))) {
      for (auto [esc, ch] : {std::pair{"\\(->", "→"},
                             {"\\(<-", "←"},
                             {"\\(ua", "↑"},
                             {"\\(da", "↓"},
                             {"\\-", "-"},
                             {"\\&", ""}})
        for (size_t p = w.find(esc); p != std::string::npos; p = w.find(esc))
          w.replace(p, std::string(esc).size(), ch);
      keys.push_back(w);
    }
  }
  return keys;
}

// The README: the first column of its table of keys.
std::vector<std::string> readme_keys(const std::string& readme) {
  std::vector<std::string> keys;
  std::istringstream lines(readme.substr(readme.find("## Keys and mouse")));
  bool table = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| Key |", 0) == 0) {
      table = true;
      continue;
    }
    if (!table || line.rfind("|---", 0) == 0)
      continue;
    if (line.rfind("| ", 0) != 0)
      break;
    for (const std::string& w : words(line.substr(2, line.find(" |", 2) - 2)))
      keys.push_back(w);
  }
  return keys;
}

Named documents() {
  return {usage_keys(test::utf8(usage_text())), man_keys(test::repo_file("doc/pamu.1")),
          readme_keys(test::repo_file("README.md"))};
}

// What the documents and the table lack for each command of `table`.
std::vector<std::string> gaps(std::span<const Command> table, const Named& d) {
  std::vector<std::string> out;
  for (const Command& c : table) {
    const std::vector<std::string> names = key_names(c);
    const std::string which = names.empty() ? "?" : names.front();
    bool helped = false;
    for (const HelpLine& l : c.help)
      helped = helped || l.row == kUnlisted || (l.row != 0 && l.text);
    if (!helped)
      out.push_back(which + ": no help line");
    for (const std::string& n : names) {
      if (!in(d.usage, n))
        out.push_back(n + ": not in --help");
      if (!in(d.man, n))
        out.push_back(n + ": not in the manual's KEYS");
      if (!in(d.readme, n))
        out.push_back(n + ": not in the README's keys");
    }
  }
  return out;
}

void nothing() {}

TEST(CommandDocs, EveryCommandHasItsHelpAndItsKeysInTheDocuments) {
  const Named d = documents();
  ASSERT_FALSE(d.usage.empty());
  ASSERT_FALSE(d.man.empty());
  ASSERT_FALSE(d.readme.empty());
  EXPECT_EQ(gaps(viewer_commands(), d), std::vector<std::string>{});
}

// A row added to the table with none of what goes with it, or with its help line only.
TEST(CommandDocs, ARowWithoutItsHelpOrItsKeysFails) {
  const Named d = documents();
  const Command added[] = {{.codes = {'v', 'V'}, .run = nothing}};
  EXPECT_EQ(gaps(added, d), (std::vector<std::string>{"V: no help line", "V: not in --help",
                                                      "V: not in the manual's KEYS",
                                                      "V: not in the README's keys"}));
  Command helped = added[0];
  helped.help[0] = {kLaterPage, "V : v"};
  EXPECT_EQ(gaps(std::span(&helped, 1), d).size(), 3u);
}

}  // namespace
