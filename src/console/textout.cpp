/*
 * Splits outside text into runs of ordinary bytes, written through std_out, and control bytes,
 * each put straight into a screen cell so that none acts as a console control.
 */
#include "console/textout.h"

#include <string>

#include "console/console.h"

namespace pamu {

void text_out(std::string_view bytes) {
  size_t run = 0;
  // The extra pass at i == size writes out the last run.
  for (size_t i = 0; i <= bytes.size(); i++) {
    bool end = i == bytes.size();
    unsigned char b = end ? 0 : static_cast<unsigned char>(bytes[i]);
    if (end || b < 0x20 || b == 0x7F) {
      if (i > run)
        std_out(bytes.substr(run, i - run));
      if (!end)
        screen().put_char(b, -1, true);
      run = i + 1;
    }
  }
}

void text_out_fmt(const char* fmt, std::string_view text) {
  std::string_view f(fmt);
  size_t at = f.find("%s");
  if (at == std::string_view::npos) {
    std_out(f);
    return;
  }
  std_out(f.substr(0, at));
  text_out(text);
  std_out(f.substr(at + 2));
}

}  // namespace pamu
