// Start-up of one run: patterns, screen, configuration, the log and its upload file, the
// working files, the title screen, and the indexing of the log.
#pragma once

#include <string>

namespace pamu {

// The log's name without its directory: the text after the last "\" or "/".
std::string base_name(const std::string& path);

// Picks the upload file for the log name `menu_f` from the OUT_FILE pairs (case-insensitive
// prefix, first match wins), else DEFAULTF. Returns the index of the pair, or cfgb.
int choose_upload(const std::string& menu_f, std::string& upfil);

// Builds the four working file names from the TMP directory (which must end with a separator;
// null or empty means the current directory). False when TMP does not end with one.
bool working_names(const char* tmp_dir);

// Whether the upload file can be the session's upload file: when it is there, a regular file
// and not the log (open as `log_fd`); and, there or still to be made, none of the working files
// and not the record file, symbolic links followed.
bool upload_file_usable(const std::string& upfil, int log_fd);

// Whether the record file (MEMORYFILE) is none of the working files, there or still to be made,
// symbolic links followed.
bool record_file_usable();

// Opens the log, the message file and the pointer file; each failure is fatal, and so is an
// upload file that is not usable (the upload file's open message) and a record file that is not
// (the record file's open message).
void open_files();

// The title screen, and the question about an upload file that is already there. When the
// answer is to overwrite it and it cannot be deleted, the run ends with the upload file's open
// message: appending to the old file instead would go against the answer.
void title_screen();
void ask_upload_overwrite();

// For tests: the call that deletes the upload file on that answer (unlink unless set; null puts
// it back).
using UnlinkCall = int (*)(const char* path);
void set_upload_unlink(UnlinkCall call);

// Start-up steps from the patterns to the indexing; the viewer loop comes next.
void startup(int argc, char** argv);

}  // namespace pamu
