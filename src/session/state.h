// The session state: every global of the reader, in one place that every command can see.
// Names follow the reader's own vocabulary; widths that only limited memory on the original
// machine (paths, counters) are plain strings and ints here.
#pragma once

#include <cstdint>
#include <string>

#include "session/records.h"

namespace pamu {

class TextFile;

inline constexpr int kBuffRows = 301;
inline constexpr int kBuffCols = 81;
inline constexpr const char* kVersion = "1.08";

// Screen and view position.
extern int exline;           // text rows beyond 25
extern int top;              // index in buff of the line on screen row 2
extern int btm;              // one past the last line of the shown message
extern uint8_t v1[25 * 80];  // saved character plane of rows 1..25
extern uint8_t v2[25 * 80];  // saved attribute plane of rows 1..25
extern const int color[7];
extern int tcol;  // TOPCOLOR
extern int mcol;  // MOUSECOLOR

// Message counters and the shown message.
extern int mcount;
extern int rcount;
extern int jump;
extern int mess_flg;  // 1 board message, 2 private mail
extern char buff[kBuffRows][kBuffCols];
extern char tmp[81];
extern char mess_no[82];
extern char id[82];
extern char handle[82];
extern char b_no[82];
extern char title[82];
extern int inet;
extern char address[82];
extern char etc[82];
extern BOARD_LIST blist;

// Input state.
extern int keyc;
extern int mouse;
extern int mouseflg;
extern int mouse_y;
extern int m_updown;
extern long wait;

// Files.
extern TextFile* log;  // the captured log, open until the indexer has read it
extern TextFile* wri;  // the message file
extern TextFile* pnt;  // the pointer file
extern TextFile* upf;
extern TextFile* edt;
extern TextFile* dat;
extern int open_flg;
extern std::string logfile;

// Configuration values.
extern std::string editor;
extern std::string quot;
extern std::string i_name[20];
extern std::string o_name[20];
extern int cfgb;
extern std::string defname;
extern std::string logdir;
extern std::string logexp;
extern int mousemove;
extern long mousewait;
extern PRINTOR print;
extern int sizeflg;
extern std::string d_cutf;
extern int quick_e;
extern int graph_flg;
extern EDIT edit;
extern int clockflg;
extern std::string memoryf;
extern int logratio;
extern std::string movetitle;
extern std::string restitle;

// Header and end patterns of the log.
extern char mes1[12];
extern char mes2[16];
extern char cut0[22];
extern char cut1[23];
extern char cut2[22];
extern char cut3[22];
extern char cut4[44];
extern char cut5[44];
extern char cut6[44];
extern char cut7[44];

// Width of the offset digits of one pointer record: 7 as on the host side's original
// tools, wider only for logs too large for seven digits.
extern int pnt_digits;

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
extern StartValues sv;

// Copies the ten header and end patterns into their buffers (the first start-up step).
void fill_patterns();

// Closes every open stream (eexit and the ways of quitting).
void close_all_streams();

// Puts every global back to its start-up value (for tests that run several sessions).
void reset_state();

}  // namespace pamu
