#include "output/msgfile.h"

#include "session/state.h"
#include "session/workfiles.h"

namespace pamu {

std::vector<std::string> message_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < btm && i < kBuffRows; i++)
    lines.emplace_back(buff[i]);
  return lines;
}

bool names_session_file(const std::string& path) {
  // The working files too: a cut file at the edit file's or the print file's place would be
  // taken over, emptied and deleted by the next reply or print.
  for (const std::string* f : {&logfile, &sv.upfil, &memoryf})
    if (same_file_or_place(path, *f))
      return true;
  return names_working_file(path);
}

}  // namespace pamu
