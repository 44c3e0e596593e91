// Lines of a text whose lines end in LF, CR LF or a lone CR (an editor that writes CR alone
// means a line end by it, and the host would take it for one too).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace pamu {

// The next line of `data` from `pos`: its bytes and its line end (CR LF, LF, a lone CR, or
// nothing for a last line without one); `pos` moves past it. False at the end. Neither CP932
// nor the user's character sets have CR or LF inside a character.
inline bool next_line(std::string_view data,
                      size_t& pos,
                      std::string_view& bytes,
                      std::string_view& end) {
  if (pos >= data.size())
    return false;
  const char* p = data.data() + pos;
  size_t left = data.size() - pos;
  const void* lf = std::memchr(p, '\n', left);
  size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : left;
  const void* cr = std::memchr(p, '\r', len);
  size_t stop, end_len;
  if (cr) {
    stop = static_cast<size_t>(static_cast<const char*>(cr) - p);
    end_len = stop + 1 == len && lf ? 2 : 1;  // CR LF, else a lone CR
  } else {
    stop = len;
    end_len = lf ? 1 : 0;
  }
  bytes = data.substr(pos, stop);
  end = data.substr(pos + stop, end_len);
  pos += stop + end_len;
  return true;
}

}  // namespace pamu
