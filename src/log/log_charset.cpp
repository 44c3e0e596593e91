#include "log/log_charset.h"

#include <unistd.h>

#include <vector>

#include "platform/fdio.h"

namespace pamu {

bool LogCharsetVote::add(std::string_view piece) {
  if (!utf8_.add(piece))
    return false;
  cp932_.add(piece);  // once refused it stays so, and looks at nothing more
  return true;
}

bool LogCharsetVote::utf8() const {
  return utf8_.finish() && !cp932_.finish();
}

bool log_is_utf8(int fd, int64_t from) {
  // A CP932 log is refused in the first small read; a UTF-8 one is read to its end in larger
  // ones.
  std::vector<char> buf(4096);
  LogCharsetVote vote;
  for (int64_t at = from;;) {
    const ssize_t n = pread_full(fd, buf.data(), buf.size(), static_cast<off_t>(at));
    if (n < 0)
      return false;
    if (n == 0)
      return vote.utf8();
    if (!vote.add(std::string_view(buf.data(), static_cast<size_t>(n))))
      return false;
    at += n;
    if (buf.size() < (1u << 20))
      buf.resize(buf.size() * 4);
  }
}

}  // namespace pamu
