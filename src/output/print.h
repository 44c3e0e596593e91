// Printing: the shown message written into the print file and handed to the configured print
// command, which runs on the handed-over terminal; the file is deleted afterwards.
#pragma once

#include <string>

namespace pamu {

// The P command of the viewer; `prtf` is the print file's path.
void printout(const std::string& prtf);

}  // namespace pamu
