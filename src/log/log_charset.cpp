#include "log/log_charset.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/fdio.h"

namespace pamu {

bool LogCharsetVote::add(std::string_view piece) {
  if (!utf8_.add(piece))
    return false;
  cp932_.add(piece);  // once refused it stays so, and looks at nothing more
  return true;
}

bool LogCharsetVote::utf8() {
  return utf8_.finish() && utf8_.bad() * kWidePerBad <= utf8_.wide() && !cp932_.finish();
}

bool log_is_utf8(int fd, int64_t from) {
  // A CP932 log is refused in the first small reads; a UTF-8 one is read on in larger ones.
  std::vector<char> buf(4096);
  LogCharsetVote vote;
  const int64_t stop = from + kLogVoteBytes;
  for (int64_t at = from;;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(buf.size(), stop - at));
    const ssize_t n = pread_full(fd, buf.data(), want, static_cast<off_t>(at));
    if (n < 0)
      return false;
    if (n == 0)
      return vote.utf8();
    std::string_view piece(buf.data(), static_cast<size_t>(n));
    at += n;
    if (at >= stop) {
      // What is looked at ends with its last line end, so that no character is cut there.
      const size_t nl = piece.rfind('\n');
      if (nl != std::string_view::npos)
        piece = piece.substr(0, nl + 1);
      return vote.add(piece) && vote.utf8();
    }
    if (!vote.add(piece))
      return false;
    if (buf.size() < (1u << 20))
      buf.resize(buf.size() * 4);
  }
}

}  // namespace pamu
