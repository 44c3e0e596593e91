// Start-up: the upload file for a log, the log's base name, the working file names.
#include <gtest/gtest.h>

#include "core/startup.h"
#include "session/state.h"
#include "support/test_console.h"

using namespace pamu;

namespace {

struct StartupTest : ::testing::Test {
  test::ScriptedInput in;
  void SetUp() override { test::fresh_session(in); }
};

TEST_F(StartupTest, BaseName) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\LOG\\KT0101.LOG", "KT0101.LOG"}, {"KT0101.LOG", "KT0101.LOG"},
      {"A:KT0101.LOG", "A:KT0101.LOG"},      {"logs/kt/KT0101.LOG", "KT0101.LOG"},
      {"/abs\\mixed/KT.LOG", "KT.LOG"},
  };
  for (auto [path, base] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(base_name(path), base);
  }
}

TEST_F(StartupTest, UploadFileChoice) {
  struct Case {
    const char* log;
    const char* upload;
    int index;
  };
  cfgb = 3;
  i_name[0] = "kt";
  o_name[0] = "KTUP.TXT";
  i_name[1] = "KT01";
  o_name[1] = "X.TXT";
  i_name[2] = "ABC";
  o_name[2] = "ABC_UP.TXT";
  defname = "DEFAULT.TXT";
  const Case cases[] = {
      {"KT0101.LOG", "KTUP.TXT", 0},  // case ignored, first match wins
      {"kt0101.log", "KTUP.TXT", 0}, {"aBc.LOG", "ABC_UP.TXT", 2},
      {"XYZ.LOG", "DEFAULT.TXT", 3}, {"K", "DEFAULT.TXT", 3},  // shorter than the prefix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    std::string up;
    EXPECT_EQ(choose_upload(c.log, up), c.index);
    EXPECT_EQ(up, c.upload);
  }
}

TEST_F(StartupTest, EmptyPrefixMatchesEveryName) {
  cfgb = 2;
  i_name[0] = "";
  o_name[0] = "ALL.TXT";
  i_name[1] = "KT";
  o_name[1] = "KT.TXT";
  std::string up;
  EXPECT_EQ(choose_upload("KT0101.LOG", up), 0);
  EXPECT_EQ(up, "ALL.TXT");
}

TEST_F(StartupTest, WorkingFileNames) {
  ASSERT_TRUE(working_names(nullptr));
  EXPECT_EQ(sv.w_tmp, "pamu_w.tmp");
  EXPECT_EQ(sv.point, "pamu_p.tmp");
  EXPECT_EQ(sv.editf, "pamu_e.tmp");
  EXPECT_EQ(sv.prntf, "pamu_o.tmp");
  ASSERT_TRUE(working_names("C:\\TMP\\"));
  EXPECT_EQ(sv.w_tmp, "C:/TMP/pamu_w.tmp");
  ASSERT_TRUE(working_names("/tmp/"));
  EXPECT_EQ(sv.prntf, "/tmp/pamu_o.tmp");
  ASSERT_TRUE(working_names(""));  // an empty TMP is no TMP
  EXPECT_EQ(sv.editf, "pamu_e.tmp");
  EXPECT_FALSE(working_names("C:\\TMP"));
  EXPECT_FALSE(working_names("/tmp"));
}

}  // namespace
