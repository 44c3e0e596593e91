// Cut to file: the shown message, every line of it, written into a file whose name the user
// types (DEF_CUTFILE proposed).
#pragma once

#include <string>

namespace pamu {

// The C command of the viewer.
void text_cut();

// Writes the shown message into `path` (file system spelling), created or emptied. False when
// the file cannot be opened or written; a file this call created is then removed again.
bool write_cut_file(const std::string& path);

}  // namespace pamu
