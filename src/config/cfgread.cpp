#include "config/cfgread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/eexit.h"
#include "messages.h"
#include "platform/charset.h"
#include "session/state.h"
#include "session/userfile.h"

namespace pamu {

namespace {

// The settings, in the order in which every line is tested against them: the required ones
// first, each its own rule in store(), then the optional ones, which the table alone describes.
enum Key {
  kEditor,
  kQuotation,
  kOutFile,
  kDefaultf,
  kLogdir,
  kLogexp,
  kMousemove,
  kMousewait,
  kTopcolor,
  kMousecolor,
  kPrintor,
  kPrintProg,
  kLogSize,
  kDefCutfile,
  kQuickEnd,
  kGraphics,
  kEditParam,
  kClock,
  kMemoryfile,
  kLogratio,
  kMovetitle,
  kRestitle,
  kRequired,  // the first optional setting
};

using K = CfgKind;
const CfgSetting kSettings[] = {
    {"EDITOR=", K::Text, true},
    {"QUOTATION=", K::Text, true},
    {"OUT_FILE=", K::Pair, true},
    {"DEFAULTF=", K::Text, true},
    {"LOGDIR=", K::Text, true},
    {"LOGEXP=", K::Text, true},
    {"MOUSEMOVE=", K::Number, true, 0, 10},
    {"MOUSEWAIT=", K::Number, true, 0, 50},
    {"TOPCOLOR=", K::Number, true, 1, 7},
    {"MOUSECOLOR=", K::Number, true, 1, 7},
    {"PRINTOR=", K::Switch, true, 0, 1},
    {"PRINT_PROG=", K::Text, true},
    {"LOG_SIZE=", K::Switch, true, 0, 1},
    {"DEF_CUTFILE=", K::Text, true},
    {"QUICK_END=", K::Switch, true, 0, 1},
    {"GRAPHICS=", K::Switch, true, 0, 1},
    {"EDIT_PARAM=", K::Text, true},
    {"CLOCK=", K::Switch, true, 0, 1},
    {"MEMORYFILE=", K::Text, true},
    {"LOGRATIO=", K::Switch, true, 0, 1},
    {"MOVETITLE=", K::Text, true},
    {"RESHED=", K::Text, true},
    // Beyond the original's settings.
    {"SEARCH_WRAP=", K::Switch, false, 0, 1, 1, &srch_wrap},
    {"SEARCH_HISTORY=", K::Number, false, 0, 1000, 50, &srch_hist},
    {"LOG_COLOUR=", K::Switch, false, 0, 1, 1, &log_col},
};
constexpr int kAllSettings = static_cast<int>(std::size(kSettings));
static_assert(kRequired == kCfgSettings);

constexpr std::string_view kBom = "\xef\xbb\xbf";

bool begins(std::string_view line, std::string_view key) {
  return line.substr(0, key.size()) == key;
}

// A decimal number as atoi reads it: leading blanks, an optional sign, the digits up to the
// first other byte; no digits give 0. Very long digit runs stop growing, so nothing overflows.
long long cfg_number(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
    i++;
  bool neg = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-'))
    neg = v[i++] == '-';
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; i++)
    if (n < 1000000000000LL)
      n = n * 10 + (v[i] - '0');
  return neg ? -n : n;
}

int cfg_switch(std::string_view v, int bad) {
  long long n = cfg_number(v);
  return n == 0 || n == 1 ? static_cast<int>(n) : bad;
}

int cfg_color(std::string_view v) {
  long long n = cfg_number(v);
  return n < 1 || n > 7 ? 7 : static_cast<int>(n);
}

// One OUT_FILE= value: the log name prefix is the text up to the first blank after a
// non-blank byte, the upload file the text after the last blank. Blanks after the upload
// name are dropped (they would leave it empty); a value without a blank names no upload
// file and gives no pair. Pairs beyond the table are not kept.
void add_pair(std::string_view v) {
  while (!v.empty() && v.back() == ' ')
    v.remove_suffix(1);
  size_t last = v.rfind(' ');
  if (last == std::string_view::npos || cfgb >= kOutFilePairs)
    return;
  size_t end = v.size();
  for (size_t k = 1; k < v.size(); k++) {
    if (v[k] == ' ' && v[k - 1] != ' ') {
      end = k;
      break;
    }
  }
  i_name[cfgb] = std::string(v.substr(0, end));
  o_name[cfgb] = std::string(v.substr(last + 1));
  cfgb++;
}

void store(int key, std::string_view v, bool utf8) {
  // Texts that reach the screen or the upload file are CP932 inside.
  // A character CP932 has no form for becomes one "?", so that the user sees it was not taken.
  auto text = [&](std::string_view t) {
    return utf8 ? to_cp932(t, UserCharset::Utf8, nullptr, '?') : std::string(t);
  };
  switch (key) {
    case kEditor:
      editor = std::string(v);
      break;
    case kQuotation:
      quot = text(v);
      break;
    case kDefaultf:
      defname = std::string(v);
      break;
    case kLogdir:
      logdir = std::string(v);
      break;
    case kLogexp:
      logexp = std::string(v);
      break;
    case kMousemove: {
      // Negative values count as 0, the smallest threshold.
      long long m = std::clamp(cfg_number(v), 0LL, 10LL);
      if (m == 0)
        m = 1;
      mousemove = static_cast<int>(m - 1);
      break;
    }
    case kMousewait:
      // Negative values count as 0: no delay.
      mousewait = static_cast<long>(std::clamp(cfg_number(v), 0LL, 50LL) * 1000);
      break;
    case kTopcolor:
      tcol = cfg_color(v);
      break;
    case kMousecolor:
      mcol = cfg_color(v);
      break;
    case kPrintor:
      print.prt_flg = cfg_switch(v, 0);
      break;
    case kPrintProg:
      print.prt_prg = std::string(v);
      break;
    case kLogSize:
      sizeflg = cfg_switch(v, 0);
      break;
    case kDefCutfile:
      d_cutf = std::string(v);
      break;
    case kQuickEnd:
      quick_e = cfg_switch(v, 0);
      break;
    case kGraphics:
      break;  // the panic screen has no graphics plane to switch off: counted, not kept
    case kEditParam: {
      std::memset(edit.e_param, 0, sizeof edit.e_param);
      std::string_view p = v.substr(0, 10);
      std::memcpy(edit.e_param, p.data(), p.size());
      edit.edit_flg = begins(v, "*") ? 0 : 1;
      break;
    }
    case kClock:
      clockflg = cfg_switch(v, 0);
      break;
    case kMemoryfile:
      memoryf = std::string(v);
      break;
    case kLogratio:
      logratio = cfg_switch(v, 1);
      break;
    case kMovetitle:
      movetitle = text(v);
      break;
    case kRestitle:
      restitle = text(v);
      break;
    default: {
      const CfgSetting& c = kSettings[key];
      const long long n = cfg_number(v);
      if (c.kind == CfgKind::Switch)
        *c.value = static_cast<int>(n >= c.lo && n <= c.hi ? n : c.def);
      else
        *c.value = static_cast<int>(std::clamp(n, c.lo, c.hi));
      break;
    }
  }
}

// The lines of the file without their line ends (CR LF or a bare LF; a last line may have
// none). A Ctrl-Z ends the text, as in any text file of the host's side.
std::vector<std::string_view> split_lines(std::string_view bytes) {
  if (size_t z = bytes.find('\x1a'); z != std::string_view::npos)
    bytes = bytes.substr(0, z);
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
  }
  return lines;
}

bool regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `b` is well-formed UTF-8; `longest` gets the length of its longest character.
bool utf8_valid(std::string_view b, size_t& longest) {
  longest = b.empty() ? 0 : 1;
  for (size_t i = 0; i < b.size();) {
    unsigned char c = b[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t n = lead_length(UserCharset::Utf8, c);
    if (n == 1 || i + n > b.size())
      return false;
    unsigned char c1 = b[i + 1];
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xbf;
    if (c == 0xe0)
      lo = 0xa0;
    if (c == 0xed)
      hi = 0x9f;
    if (c == 0xf0)
      lo = 0x90;
    if (c == 0xf4)
      hi = 0x8f;
    if (c1 < lo || c1 > hi)
      return false;
    for (size_t k = 2; k < n; k++)
      if ((static_cast<unsigned char>(b[i + k]) & 0xc0) != 0x80)
        return false;
    longest = std::max(longest, n);
    i += n;
  }
  return true;
}

// A setting that goes into the upload file must be text of the file's character set that can
// stand on one line: no CR or NUL (the host would end the line there). In a file taken as UTF-8
// it must be UTF-8. In a file taken as CP932,
// a value that is UTF-8 with characters of three bytes or more (kana and kanji) is UTF-8 mixed
// into it: as CP932 it would reach the host as other characters.
bool upload_text_ok(std::string_view v, bool utf8) {
  if (v.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
    return false;
  size_t longest = 0;
  // A file taken as UTF-8 by its byte-order mark alone may still hold CP932: such a value would
  // reach the host as "?" marks.
  if (utf8)
    return utf8_valid(v, longest);
  if (utf8_valid(v, longest) && longest >= 3)
    return false;
  return is_cp932_text(v);
}

}  // namespace

std::span<const CfgSetting> cfg_settings() {
  return kSettings;
}

bool cfg_is_utf8(std::string_view b) {
  if (begins(b, kBom))
    return true;
  size_t longest = 0;
  return utf8_valid(b, longest) && longest > 1;
}

CfgResult parse_cfg(std::string_view bytes) {
  CfgResult r;
  r.utf8 = cfg_is_utf8(bytes);
  if (begins(bytes, kBom))
    bytes.remove_prefix(kBom.size());
  std::vector<std::string_view> lines = split_lines(bytes);

  cfgb = 0;
  for (int k = kRequired; k < kAllSettings; k++)
    *kSettings[k].value = static_cast<int>(kSettings[k].def);
  bool block_read = false;
  for (size_t i = 0; i < lines.size(); i++) {
    std::string_view line = lines[i];
    for (int k = 0; k < kAllSettings; k++) {
      std::string_view key = kSettings[k].key;
      if (!begins(line, key))
        continue;
      if (k != kOutFile) {
        std::string_view v = line.substr(key.size());
        bool to_host = k == kQuotation || k == kMovetitle || k == kRestitle;
        if (to_host && !upload_text_ok(v, r.utf8)) {
          if (r.bad_line == 0) {
            r.bad_line = static_cast<int>(i) + 1;
            r.bad_key = std::string(key.substr(0, key.size() - 1));
          }
        } else {
          store(k, v, r.utf8);
        }
        if (kSettings[k].required)
          r.count++;
        continue;
      }
      if (block_read)
        continue;  // a second block is neither read nor counted
      block_read = true;
      r.count++;
      add_pair(line.substr(key.size()));
      while (i + 1 < lines.size() && begins(lines[i + 1], key))
        add_pair(lines[++i].substr(key.size()));
      if (i + 1 >= lines.size())
        break;
      // The line that ended the block is tested only against the keys after OUT_FILE=.
      line = lines[++i];
    }
  }
  r.ok = r.count == kCfgSettings && r.bad_line == 0;
  return r;
}

std::string find_cfg() {
  const std::string name = "pamu.cfg";
  if (std::string found = find_on_path(name); !found.empty())
    return found;
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && xdg[0] == '/')
    base = xdg;
  else if (home && home[0])
    base = std::string(home) + "/.config";
  if (!base.empty()) {
    std::string p = base + "/pamu/" + name;
    if (regular_file(p))
      return p;
  }
  return {};
}

void cfgread() {
  std::string path = find_cfg();
  std::string bytes;
  // Read without waiting and checked again once open: a FIFO or a device put in the file's
  // place after it was found must not hang the start.
  if (path.empty() || !read_regular_file(path, bytes))
    fatal(msg::CFG_OPEN_FAIL);
  CfgResult r = parse_cfg(bytes);
  if (r.bad_line != 0) {
    fatal([&r] {
      std_printf(msg::CFG_BAD_TEXT, r.bad_line, r.bad_key.c_str());
      std_out(msg::CFG_ONE_CHARSET);
    });
  }
  if (!r.ok) {
    fatal([] {
      std_out(msg::CFG_BROKEN);
      std_out(msg::CFG_USE_NEWEST);
    });
  }
}

}  // namespace pamu
