#include "output/cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "console/str_input.h"
#include "messages.h"
#include "output/msgfile.h"
#include "platform/charset.h"
#include "platform/fdio.h"
#include "session/state.h"
#include "session/userfile.h"
#include "session/writer.h"

namespace pamu {

namespace {

constexpr int kNameBytes = 30;

}  // namespace

bool write_cut_file(const std::string& path) {
  // Never one of the session's own files, not even where the upload file or the record file
  // is still to be made: the next entry or record would follow the message.
  if (names_session_file(path))
    return false;
  const std::string bytes = user_file_bytes(message_lines());
  // A new file or an existing one replaced without a question, but whole: until the new text is
  // on the disk the old one stays, so a full disk never leaves the user's file cut short. Nor,
  // under any other name, a file the session has (its log, upload file, record file, working
  // files) or another reader's working file: the writer checks what it has opened.
  return write_whole(path, FileRole::Named, [&bytes](const PutBytes& put) { return put(bytes); });
}

void text_cut() {
  prompt_area(msg::CUT_BANNER);
  std_out("           ______________________________\n");
  std_out(msg::CUT_PROMPT);
  std_out("\x1b[>5l");

  // The default is a path as the file system spells it; the line editor works in CP932.
  const std::string def = from_user(d_cutf);
  std::vector<unsigned char> cutfile(std::max<size_t>(kNameBytes, def.size()) + 1);
  if (str_input(cutfile.data(), kNameBytes, 1, def.c_str(), 1) == 0) {
    std_out("\x1b[>5h");
    restore_screen();
    return;
  }
  const std::string typed(reinterpret_cast<const char*>(cutfile.data()));
  // The default taken as it is keeps its own spelling, also where CP932 lacks a character.
  const std::string path = typed == def ? d_cutf : to_user(typed);
  if (!write_cut_file(path)) {
    notice_start();
    std_out_with_name(msg::CUT_OPEN_FAIL, path);
    std_out("\x1b[>5h");
    notice_end();
    return;
  }
  restore_screen();
  std_out("\x1b[>5h");
}

}  // namespace pamu
