// The byte-string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clib_m.h"

using namespace pamu;

namespace {

TEST(ClibM, BeginsNocase) {
  struct Case {
    const char* s;
    const char* prefix;
    bool want;
  } cases[] = {
      {"KT0101.LOG", "kt", true},      {"kt0101.log", "KT01", true},
      {"KT0101.LOG", "", true},        {"KT", "KT0", false},
      {"KX0101.LOG", "KT", false},     {"@A", "`a", false},
      {"\x82\xa0", "\x82\x80", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.prefix);
    EXPECT_EQ(begins_nocase(c.s, c.prefix), c.want);
  }
}

TEST(ClibM, Spstrwcpy) {
  struct Case {
    const char* src;
    int s, e;
    const char* want;
  };
  const Case cases[] = {
      {"abcdefg", 3, 6, "cde"},      // bytes 3 to 5
      {"abcdefg", 3, 20, "cdefg"},   // past the end: the rest
      {"abcdefg", 3, 3, ""},         // e = s
      {"abcdefg", 5, 2, ""},         // e < s
      {"abcdefg", 1, 8, "abcdefg"},  // the whole string
      {"abcdefg", 8, 20, ""},        // starts on the NUL
      {"abcdefg", 30, 40, ""},       // starts beyond it
      {"abcdefg", 0, 3, "ab"},       // a position before the first counts as the first
      {"", 1, 5, ""},
      {"\x82\xa0\x82\xa2", 2, 4, "\xa0\x82"},  // knows nothing of double-width characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " " + std::to_string(c.s) + "," + std::to_string(c.e));
    char out[64];
    std::memset(out, 'x', sizeof out);
    spstrwcpy(out, c.src, c.s, c.e);
    EXPECT_STREQ(out, c.want);
  }
}

TEST(ClibM, SpstrwcpyTakesTheHandleOutOfAHeaderField) {
  const char id[] = "AB01";
  const char t[] = "AB01 handle\n";
  char handle[82];
  spstrwcpy(handle, t, std::strlen(id) + 2, std::strlen(t));
  EXPECT_STREQ(handle, "handle");
}

TEST(ClibM, SpstrwcpyInPlace) {
  char buf[16] = "abcdefg";
  spstrwcpy(buf, buf, 3, 6);
  EXPECT_STREQ(buf, "cde");
}

TEST(ClibM, SpstrwcpyLongSourceIsCutAtTheWorkArea) {
  std::string src(400, 'a');
  src[254] = 'B';  // position 255, the last one the work area holds
  src[255] = 'C';
  char out[400];
  spstrwcpy(out, src.c_str(), 250, 400);
  EXPECT_STREQ(out, "aaaaaB");  // positions 250 to 255; the C at 256 is not seen
  spstrwcpy(out, src.c_str(), 1, 1000);
  EXPECT_EQ(std::strlen(out), 255u);
}

}  // namespace
