// The configuration reader: pamu.cfg, its 22 settings and the OUT_FILE block.
#pragma once

#include <string>
#include <string_view>

namespace pamu {

inline constexpr int kCfgSettings = 22;  // every setting must be present exactly once
inline constexpr int kOutFilePairs = 20;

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
