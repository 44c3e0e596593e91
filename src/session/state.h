// The session state: the globals through which the parts of the reader share their data, under
// the reader's own names, each living for the whole run. Each is listed once, in
// PAMU_SESSION_STATE below, with its type and start-up value; its declaration, its definition,
// its reset for tests and, for a stream, its closing at the end are all made from that line, so
// adding one is adding a line. State that only one module uses (the selector's file list, the
// mouse buttons and the clock of the input, the terminal of the hand-over, ...) is kept in that
// module, not here. Widths that only limited memory on the original machine (paths, counters)
// are plain strings and ints here.
#pragma once

#include <cstdint>
#include <string>

#include "session/records.h"

namespace pamu {

class TextFile;

inline constexpr int kBuffRows = 301;
inline constexpr int kBuffCols = 81;
inline constexpr const char* kVersion = "1.08";

// Colour codes; a colour setting n (1 to 7) selects color[n - 1].
inline constexpr int color[7] = {31, 32, 33, 34, 35, 36, 37};

// Start-up values kept by main, handed to the commands.
struct StartValues {
  std::string menu_f;  // log name without its directory
  std::string upfil;   // upload file
  std::string w_tmp;   // message file
  std::string point;   // pointer file
  std::string editf;   // edit file
  std::string prntf;   // print file
  int i = 0;           // matching OUT_FILE pair, or cfgb
};

// X(type, name, array dimensions or nothing, start-up value)
// clang-format off
#define PAMU_SESSION_STATE(X)                                                                      \
  /* Screen and view position. */                                                                  \
  X(int, exline, , 0)                   /* text rows beyond 25 */                                  \
  X(int, top, , 1)                      /* index in buff of the line on screen row 2 */            \
  X(int, btm, , 1)                      /* one past the last line of the shown message */          \
  X(uint8_t, v1, [25 * 80], {})         /* saved character plane of rows 1..25 */                  \
  X(uint16_t, v2, [25 * 80], {})        /* saved attribute plane of rows 1..25 */                  \
  X(int, tcol, , 0)                     /* TOPCOLOR */                                             \
  X(int, mcol, , 0)                     /* MOUSECOLOR */                                           \
  /* Message counters and the shown message. */                                                    \
  X(int, mcount, , 0)                   /* messages found in the log */                            \
  X(int, rcount, , 0)                   /* number of the message on screen, 0 before the first */  \
  X(int, jump, , 0)                     /* saved reading position found at start-up */             \
  X(int, mess_flg, , 0)                 /* 1 board message, 2 private mail */                      \
  X(char, buff, [kBuffRows][kBuffCols], {}) /* lines of the shown message */                       \
  X(char, mess_no, [82], {})                                                                       \
  X(char, id, [82], {})                                                                            \
  X(char, handle, [82], {})                                                                        \
  X(char, b_no, [82], {})                                                                          \
  X(char, title, [82], {})              /* keeps its line end */                                   \
  X(int, inet, , 0)                     /* 1: the mail came through the Internet gateway */        \
  X(char, address, [82], {})                                                                       \
  X(BOARD_LIST, blist, , {})            /* boards seen in the log; entry 0 stands for mail */      \
  /* Input state. */                                                                               \
  X(int, keyc, , 0)                                                                                \
  X(int, mouse, , 0)                                                                               \
  X(int, mouseflg, , 0)                                                                            \
  X(int, mouse_y, , 0)                                                                             \
  X(int, m_updown, , 0)                                                                            \
  /* Files. */                                                                                     \
  X(TextFile*, log, , nullptr)          /* the captured log, open until the indexer has read it */ \
  X(TextFile*, wri, , nullptr)          /* the message file */                                     \
  X(TextFile*, pnt, , nullptr)          /* the pointer file */                                     \
  X(int, open_flg, , 0)                 /* an entry went to the upload file in this run */         \
  X(std::string, logfile, , {})                                                                    \
  /* Configuration values. */                                                                      \
  X(std::string, editor, , {})                                                                     \
  X(std::string, quot, , {})                                                                       \
  X(std::string, i_name, [20], {})                                                                 \
  X(std::string, o_name, [20], {})                                                                 \
  X(int, cfgb, , 0)                                                                                \
  X(std::string, defname, , {})                                                                    \
  X(std::string, logdir, , {})                                                                     \
  X(std::string, logexp, , {})                                                                     \
  X(int, mousemove, , 0)                                                                           \
  X(long, mousewait, , 0)                                                                          \
  X(PRINTOR, print, , {})                                                                          \
  X(int, sizeflg, , 0)                                                                             \
  X(std::string, d_cutf, , {})                                                                     \
  X(int, quick_e, , 0)                                                                             \
  X(EDIT, edit, , {})                                                                              \
  X(int, clockflg, , 1)                                                                            \
  X(std::string, memoryf, , {})                                                                    \
  X(int, logratio, , 0)                                                                            \
  X(std::string, movetitle, , {})                                                                  \
  X(std::string, restitle, , {})                                                                   \
  /* Settings beyond the original's 22: optional, with these defaults. */                          \
  X(int, srch_wrap, , 1)                /* SEARCH_WRAP: a search goes on from the other end */     \
  X(int, srch_hist, , 50)               /* SEARCH_HISTORY: texts kept for the prompts' recall */   \
  X(int, log_col, , 1)                  /* LOG_COLOUR: a log's escape sequences as colours */  \
  /* Header and end patterns of the log (fill_patterns). */                                        \
  X(char, mes1, [12], {})                                                                          \
  X(char, mes2, [16], {})                                                                          \
  X(char, cut0, [22], {})                                                                          \
  X(char, cut1, [23], {})                                                                          \
  X(char, cut2, [22], {})                                                                          \
  X(char, cut3, [22], {})                                                                          \
  X(char, cut4, [44], {})                                                                          \
  X(char, cut5, [44], {})                                                                          \
  X(char, cut6, [44], {})                                                                          \
  X(char, cut7, [44], {})                                                                          \
  /* Width of the offset digits of one pointer record: 7 as on the host side's original tools, */ \
  /* wider only for logs too large for seven digits. */                                            \
  X(int, pnt_digits, , 7)                                                                          \
  X(StartValues, sv, , {})
// clang-format on

#define PAMU_DECLARE_STATE(type, name, dims, init) extern type name dims;
PAMU_SESSION_STATE(PAMU_DECLARE_STATE)
#undef PAMU_DECLARE_STATE

// Copies the ten header and end patterns into their buffers (the first start-up step).
void fill_patterns();

// Closes every open stream (eexit and the ways of quitting).
void close_all_streams();

// Puts every global back to its start-up value (for tests that run several sessions).
void reset_state();

}  // namespace pamu
