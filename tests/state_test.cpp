// The session state: the reset for tests puts every kind of global back to its start-up value.
#include <gtest/gtest.h>

#include <cstring>

#include "session/state.h"
#include "session/textfile.h"

using namespace pamu;

namespace {

TEST(StateTest, ResetGivesBackTheStartUpValues) {
  reset_state();
  top = 5;
  clockflg = 0;
  pnt_digits = 9;
  std::strcpy(buff[300], "last line");
  v2[25 * 80 - 1] = 7;
  i_name[19] = "KT";
  blist.max_blist = 3;
  print.prt_prg = "lpr";
  sv.upfil = "UP.TXT";
  sv.i = 2;
  std::strcpy(mes1, "changed");
  TextFile* held = TextFile::open("/dev/null", "r").release();
  ASSERT_NE(held, nullptr);
  log = held;

  reset_state();
  EXPECT_EQ(top, 1);
  EXPECT_EQ(clockflg, 1);
  EXPECT_EQ(pnt_digits, 7);
  EXPECT_STREQ(buff[300], "");
  EXPECT_EQ(v2[25 * 80 - 1], 0);
  EXPECT_EQ(i_name[19], "");
  EXPECT_EQ(blist.max_blist, 0);
  EXPECT_EQ(print.prt_prg, "");
  EXPECT_EQ(sv.upfil, "");
  EXPECT_EQ(sv.i, 0);
  EXPECT_STREQ(mes1, "Message  #");  // the patterns are filled again
  EXPECT_EQ(log, nullptr);           // forgotten, not closed: the test that opened it closes it
  delete held;
}

TEST(StateTest, CloseAllStreamsClosesEachStreamOnce) {
  reset_state();
  wri = TextFile::open("/dev/null", "r").release();
  pnt = TextFile::open("/dev/null", "r").release();
  ASSERT_TRUE(wri && pnt);
  close_all_streams();
  EXPECT_EQ(log, nullptr);
  EXPECT_EQ(wri, nullptr);
  EXPECT_EQ(pnt, nullptr);
  close_all_streams();  // nothing left: no double close
}

}  // namespace
