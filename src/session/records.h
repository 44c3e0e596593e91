// Record types shared by the configuration, the indexer and the composers.
#pragma once

#include <string>

namespace pamu {

// Boards seen in the log; row 0 is the mail entry.
struct BOARD_LIST {
  int max_blist = 0;
  int board_no[100] = {};
  char board_str[100][40] = {};
};

// Printing switch and print command.
struct PRINTOR {
  int prt_flg = 0;
  std::string prt_prg;
};

// Extra editor argument used when the upload file itself is edited.
struct EDIT {
  char e_param[16] = {};
  int edit_flg = 0;
};

}  // namespace pamu
