/*
 * Expands the PAMU_SESSION_STATE list into the globals' definitions, into an assignment of each
 * start-up value, and into a close for each stream. Overloads chosen by an entry's type tell
 * arrays and streams from the rest.
 */
#include "session/state.h"

#include <cstring>
#include <type_traits>

#include "messages.h"
#include "session/textfile.h"
#include "session/workfiles.h"

namespace pamu {

#define PAMU_DEFINE_STATE(type, name, dims, init) type name dims = init;
PAMU_SESSION_STATE(PAMU_DEFINE_STATE)
#undef PAMU_DEFINE_STATE

namespace {

template <class T>
void put_back(T& v, const T& start) {
  v = start;
}
template <class T, size_t N>
void put_back(T (&v)[N], const T (&start)[N]) {
  for (size_t k = 0; k < N; k++)
    put_back(v[k], start[k]);
}

template <class T>
void close_if_stream(T&) {}
// A plain function wins over the template, so this catches the TextFile* entries; close_file
// leaves them null.
void close_if_stream(TextFile*& f) {
  close_file(f);
}

}  // namespace

void fill_patterns() {
  std::strcpy(mes1, "Message  #");
  // strcpy checks no size: this text and its terminator fill the 16 bytes of mes2 exactly.
  std::strcpy(mes2, "Private Message");
  std::strcpy(cut0, msg::PAT_CUT0);
  std::strcpy(cut1, msg::PAT_CUT1);
  std::strcpy(cut2, msg::PAT_CUT2);
  std::strcpy(cut3, msg::PAT_CUT3);
  std::strcpy(cut4, "[RET]:next");
  std::strcpy(cut5, msg::PAT_CUT5);
  std::strcpy(cut6, "MAIN (A,B,");
  std::strcpy(cut7, "*CH");
}

void reset_state() {
  working_files_reset();
  // Each global gets the value it had at start-up; a stream is only forgotten, not closed.
#define PAMU_RESET_STATE(type, name, dims, init)               \
  {                                                            \
    static const std::type_identity_t<type> start dims = init; \
    put_back(name, start);                                     \
  }
  // Empties mes1 to cut7 too, so fill_patterns has to come after it.
  PAMU_SESSION_STATE(PAMU_RESET_STATE)
#undef PAMU_RESET_STATE
  fill_patterns();
}

void close_all_streams() {
#define PAMU_CLOSE_STREAM(type, name, dims, init) close_if_stream(name);
  PAMU_SESSION_STATE(PAMU_CLOSE_STREAM)
#undef PAMU_CLOSE_STREAM
}

}  // namespace pamu
