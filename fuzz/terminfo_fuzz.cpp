// The terminfo entry reader on any bytes (a file found in $TERMINFO or ~/.terminfo is anyone's):
// it never reads outside the bytes, and what follows a whole entry (the section of user-defined
// capabilities, or anything else) does not change its answer.
#include <string>
#include <string_view>

#include "fuzz.h"
#include "platform/terminfo.h"

using namespace pamu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input, in a buffer of its own size, so that a read past it is seen.
  std::string entry(reinterpret_cast<const char*>(data), size);
  std::optional<bool> got = terminfo_has_mouse(entry);
  if (got) {
    FUZZ_CHECK(terminfo_has_mouse(entry + std::string(64, '\xff')) == got);
    FUZZ_CHECK(terminfo_has_mouse(entry + std::string(3, '\0')) == got);
  }
  return 0;
}
