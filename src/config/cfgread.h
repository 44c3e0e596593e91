// The configuration reader: pamu.cfg, its 22 settings and the OUT_FILE block, and the settings
// beyond them, which a file may leave out.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pamu {

inline constexpr int kCfgSettings = 22;  // every required setting must be present exactly once
inline constexpr int kOutFilePairs = 20;

// What a setting's value is read as.
enum class CfgKind {
  Text,    // stored as written
  Pair,    // OUT_FILE: a log name prefix and an upload file
  Number,  // a decimal number, read as atoi reads it, then brought into its limits
  Switch,  // a number that must lie within its limits; any other value is replaced
};

// One setting: the one table from which the reader parses the file and against which the
// README's table and the manual's list are checked. The required settings are the 22 of the
// original, tested in this order and counted; the others come after them, optional, never
// counted (so a file with them still has its 22 for the original, which takes their lines for
// comments: no optional key begins with a required one), and they hold their default until a
// line sets them.
struct CfgSetting {
  const char* key;  // with its "="
  CfgKind kind;
  bool required;
  // A number's or a switch's limits. A required setting's own rule for a value outside them
  // (clamped, or replaced by a fixed value) is the reader's; an optional number is clamped into
  // them and an optional switch outside them takes its default.
  long long lo = 0, hi = 0;
  long long def = 0;     // an optional setting's value when the file gives none
  int* value = nullptr;  // where an optional setting is kept
};
std::span<const CfgSetting> cfg_settings();

// What one reading of the file gave: how many settings were recognised (the OUT_FILE block
// counts once) and whether that is the full set.
struct CfgResult {
  int count = 0;
  bool ok = false;
  bool utf8 = false;  // the file was taken as UTF-8 (its screen texts converted to CP932)
  // The first setting whose text may not go into the upload file (not text of the file's
  // character set, or holding a CR or NUL): its line (from 1) and key without "=". 0 when none.
  int bad_line = 0;
  std::string bad_key;
};

// Reads the settings from the bytes of a configuration file into the configuration globals.
// Never ends the program; the caller decides what a short count means.
CfgResult parse_cfg(std::string_view file_bytes);

// True when the bytes are to be taken as UTF-8: a UTF-8 byte-order mark, or valid UTF-8 that
// holds at least one non-ASCII character. Anything else is CP932.
bool cfg_is_utf8(std::string_view file_bytes);

// Looks for pamu.cfg in the current directory, then in each PATH directory, then in
// $XDG_CONFIG_HOME/pamu (default ~/.config/pamu). Empty when there is none.
std::string find_cfg();

// Finds and reads the configuration file; on any failure it shows its message on a cleared
// screen and ends the program.
void cfgread();

}  // namespace pamu
