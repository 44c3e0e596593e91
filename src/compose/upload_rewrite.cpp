#include "compose/upload_rewrite.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/fdio.h"

namespace pamu {

namespace {

// How the file stands against the text it was read as: 0 the same, 1 the same with more after
// it (`tail`), -1 changed otherwise, -2 unreadable.
int compare_with(const LockedFile& f, std::string_view original, std::string& tail) {
  // Read in blocks and compared as they come: the file need not be held twice.
  std::vector<char> buf(1 << 20);
  off_t at = 0;
  for (;;) {
    ssize_t n = pread_full(f.fd(), buf.data(), buf.size(), at);
    if (n < 0)
      return -2;
    if (n == 0)
      break;
    std::string_view got(buf.data(), static_cast<size_t>(n));
    size_t off = static_cast<size_t>(at);
    // A block past the original's end is all tail.
    size_t common = off < original.size() ? std::min(got.size(), original.size() - off) : 0;
    if (common > 0 && original.substr(off, common) != got.substr(0, common))
      return -1;
    tail.append(got.substr(common));
    at += n;
  }
  if (static_cast<size_t>(at) < original.size())
    return -1;
  return tail.empty() ? 0 : 1;
}

}  // namespace

int read_upload(const std::string& path, std::string& out) {
  LockedFile f;
  if (!f.open(path, LockMode::Shared, false, FileRole::Upload))
    return errno == ENOENT ? 0 : -1;
  return f.read_all(out) ? 1 : -1;
}

Rewritten rewrite_upload(const std::string& path,
                         std::string_view original,
                         const MakeContent& make) {
  LockedFile f;
  if (!f.open(path, LockMode::Exclusive, true, FileRole::Upload))
    return Rewritten::Failed;
  std::string tail;
  int state = compare_with(f, original, tail);
  if (state < 0) {
    f.discard_if_created();
    return state == -1 ? Rewritten::Changed : Rewritten::Failed;
  }
  auto made = [&](const PutBytes& put) { return make(put) && put(tail); };
  if (!replace_locked(f, made)) {
    f.discard_if_created();
    return Rewritten::Failed;
  }
  return tail.empty() ? Rewritten::Written : Rewritten::WrittenWithTail;
}

}  // namespace pamu
