#include "session/state.h"

#include "messages.h"
#include "session/textfile.h"
#include "session/workfiles.h"

#include <cstring>

namespace pamu {

int exline = 0;
int top = 1;
int btm = 1;
uint8_t v1[25 * 80];
uint8_t v2[25 * 80];
const int color[7] = {31, 32, 33, 34, 35, 36, 37};
int tcol = 0;
int mcol = 0;

int mcount = 0;
int rcount = 0;
int jump = 0;
int mess_flg = 0;
char buff[kBuffRows][kBuffCols];
char tmp[81];
char mess_no[82];
char id[82];
char handle[82];
char b_no[82];
char title[82];
int inet = 0;
char address[82];
char etc[82];
BOARD_LIST blist;

int keyc = 0;
int mouse = 0;
int mouseflg = 0;
int mouse_y = 0;
int m_updown = 0;
long wait = 0;

TextFile* log = nullptr;
TextFile* wri = nullptr;
TextFile* pnt = nullptr;
TextFile* upf = nullptr;
TextFile* edt = nullptr;
TextFile* dat = nullptr;
int open_flg = 0;
std::string logfile;

std::string editor;
std::string quot;
std::string i_name[20];
std::string o_name[20];
int cfgb = 0;
std::string defname;
std::string logdir;
std::string logexp;
int mousemove = 0;
long mousewait = 0;
PRINTOR print;
int sizeflg = 0;
std::string d_cutf;
int quick_e = 0;
int graph_flg = 0;
EDIT edit;
int clockflg = 1;
std::string memoryf;
int logratio = 0;
std::string movetitle;
std::string restitle;

char mes1[12];
char mes2[16];
char cut0[22];
char cut1[23];
char cut2[22];
char cut3[22];
char cut4[44];
char cut5[44];
char cut6[44];
char cut7[44];

int pnt_digits = 7;
StartValues sv;

void fill_patterns() {
  std::strcpy(mes1, "Message  #");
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
  exline = 0;
  top = btm = 1;
  std::memset(v1, 0, sizeof v1);
  std::memset(v2, 0, sizeof v2);
  tcol = mcol = 0;
  mcount = rcount = jump = mess_flg = 0;
  std::memset(buff, 0, sizeof buff);
  tmp[0] = mess_no[0] = id[0] = handle[0] = b_no[0] = title[0] = address[0] = etc[0] = 0;
  inet = 0;
  blist = BOARD_LIST{};
  keyc = mouse = mouseflg = mouse_y = m_updown = 0;
  wait = 0;
  log = wri = pnt = upf = edt = dat = nullptr;
  open_flg = 0;
  logfile.clear();
  editor.clear();
  quot.clear();
  for (auto& s : i_name)
    s.clear();
  for (auto& s : o_name)
    s.clear();
  cfgb = 0;
  defname.clear();
  logdir.clear();
  logexp.clear();
  mousemove = 0;
  mousewait = 0;
  print = PRINTOR{};
  sizeflg = 0;
  d_cutf.clear();
  quick_e = graph_flg = 0;
  edit = EDIT{};
  clockflg = 1;
  memoryf.clear();
  logratio = 0;
  movetitle.clear();
  restitle.clear();
  pnt_digits = 7;
  sv = StartValues{};
  fill_patterns();
}

void close_all_streams() {
  for (TextFile** f : {&log, &wri, &pnt, &upf, &edt, &dat}) {
    delete *f;
    *f = nullptr;
  }
}

}  // namespace pamu
