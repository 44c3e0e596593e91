// Test support: the text of captured logs, message by message, as the host writes them (CP932,
// CR LF): a board message with its two header lines and the prompt that ends it, a mail with
// its three header lines and the delete question, and the menu lines around a session.
#pragma once

#include <cstdio>
#include <string>

#include "support/test_console.h"

namespace pamu::test {

inline const char* const kBoardEnd = "[RET]:next  [S]:stop\r\n";

// Board message `no` on board `board`, from `sender` (ID, a blank, the handle); `body` is
// CP932 lines with their CR LF.
inline std::string board_message(int no,
                                 const std::string& body,
                                 int board = 1,
                                 const char* sender = "SORA0001 sora") {
  char l1[96], l2[16];
  std::snprintf(l1, sizeof l1, "Message  #%4d 94/12/20 %s\r\n", no, sender);
  std::snprintf(l2, sizeof l2, "%02d:board\r\n", board);
  return l1 + sj("題名: test                      ") + l2 + body + kBoardEnd;
}

// A mail from `from` (an 8-character ID) titled `title` (CP932).
inline std::string mail_message(const std::string& title,
                                const std::string& body,
                                const char* from = "NEKO0123") {
  char l1[96];
  std::snprintf(l1, sizeof l1, "Private Message   From : %-8s  94/12/20 01:02\r\n", from);
  return l1 + std::string("          To : KTBB0002\r\n") + sj("Title:") + title + "\r\n" + body +
         sj("削除しますか？ (Y/N)>N\r\n");
}

// The messages between the menu prompts of a session.
inline std::string session_log(const std::string& messages) {
  return "MAIN (A,B,C)>R\r\n" + messages + "MAIN (A,B,C)>G\r\n";
}

}  // namespace pamu::test
