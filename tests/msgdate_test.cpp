// The date of a message from its header lines: the hosts' layouts, and headers that hold no
// date (or only things that look like one).
#include "log/msgdate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pamu;

namespace {

// One row of the table below: header lines as the host sends them, in its own bytes, and the date
// expected from them. With ok false the numbers and flags are only filler, since the loop stops
// before comparing them.
struct DateCase {
  const char* name;
  std::vector<std::string> lines;
  bool ok;
  int y, mo, d, h, mi, s;
  // These tell a missing time from midnight. A bare 94/12/18 gives 0:00:00 with time false; 21:05
  // after it sets time but leaves seconds false, and 21:00:00 sets both.
  bool time, seconds;
};

// The table runs through read_header_date one row at a time. Candidates are tried in order: in
// "99/02/29 99/03/01" the first is no real day, so 1 March is taken, and in "25:00 23:59" the
// second time is. Of two valid dates, 69/01/01 and 70/01/01, the first wins.
TEST(HeaderDate, TheLayoutsOfTheHostsAndHeadersWithoutADate) {
  // The "02:" here is a trap: two digits and a colon as in a time, but a two-byte character
  // follows instead of minutes. The date-only case must therefore come out with time false, while
  // "21:05" put in front of the same line is found.
  const std::string kBoard2 = "\x91\xe8\x96\xbc: news                      02:\x8eG\x92k";  // 題名:
  const DateCase cases[] = {
      {"board message, date only",
       {"Message  #  12 94/12/18 SORA0001 sora", kBoard2},
       true,
       1994,
       12,
       18,
       0,
       0,
       0,
       false,
       false},
      {"board message, its time on the second line",
       {"Message  #  12 94/12/18 SORA0001 sora", "   21:05 " + kBoard2},
       true,
       1994,
       12,
       18,
       21,
       5,
       0,
       true,
       false},
      {"the sample's mail",
       {"Private Message   From : SORA0001  94/12/19 22:10", "  To : X", "T"},
       true,
       1994,
       12,
       19,
       22,
       10,
       0,
       true,
       false},
      {"date before the sender, time with seconds on the second line",
       {"Private Message 93/05/02 XYZ00000 \x82\xa9\x82\xe7",  // から
        "(93/05/02 21:00:00) \x8e\xf3\x90\x4d", "Title:x"},    // 受信
       true,
       1993,
       5,
       2,
       21,
       0,
       0,
       true,
       true},
      {"sample board layout with the time",
       {"From : SORA0001  94/12/18 09:30", "x"},
       true,
       1994,
       12,
       18,
       9,
       30,
       0,
       true,
       false},
      {"four-digit year",
       {"Message  #   1 1994/12/18 A b", ""},
       true,
       1994,
       12,
       18,
       0,
       0,
       0,
       false,
       false},
      {"year 69 is 2069, 70 is 1970",
       {"Message  #   1 69/01/01 70/01/01", ""},
       true,
       2069,
       1,
       1,
       0,
       0,
       0,
       false,
       false},
      {"00 is 2000, a leap year", {"x 00/02/29", ""}, true, 2000, 2, 29, 0, 0, 0, false, false},
      {"a one-digit hour", {"x 94/12/18  9:05", ""}, true, 1994, 12, 18, 9, 5, 0, true, false},
      {"the time before the date is not its time",
       {"22:10 94/12/19", ""},
       true,
       1994,
       12,
       19,
       0,
       0,
       0,
       false,
       false},
      {"a board number and name after it is no time",
       {"Message  #  12 94/12/18 A b", "\x91\xe8\x96\xbc: x   02:30\x91\xe3"},
       true,
       1994,
       12,
       18,
       0,
       0,
       0,
       false,
       false},
      {"a time out of range is passed over",
       {"x 94/12/18 25:00 23:59", ""},
       true,
       1994,
       12,
       18,
       23,
       59,
       0,
       true,
       false},
      {"a day that is none is passed over",
       {"x 99/02/29 99/03/01", ""},
       true,
       1999,
       3,
       1,
       0,
       0,
       0,
       false,
       false},
      {"no date", {"Message  #   1", "nothing here"}, false, 0, 0, 0, 0, 0, 0, false, false},
      {"month 13", {"Message  #   1 94/13/01 A b", ""}, false, 0, 0, 0, 0, 0, 0, false, false},
      {"day 0", {"x 94/12/00", ""}, false, 0, 0, 0, 0, 0, 0, false, false},
      {"part of a longer number",
       {"x 1994/12/189 3/94/12/18 994/12/18", ""},
       false,
       0,
       0,
       0,
       0,
       0,
       0,
       false,
       false},
      {"a fraction", {"x 1/2", "12/25"}, false, 0, 0, 0, 0, 0, 0, false, false},
      {"not digits", {"x 9a/12/19 22:10", ""}, false, 0, 0, 0, 0, 0, 0, false, false},
      {"no lines", {}, false, 0, 0, 0, 0, 0, 0, false, false},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Views into the strings of the case, which must outlive them; the table does, as it lasts for
    // the whole test.
    std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
    HeaderDate d;
    // ASSERT, not EXPECT: after a wrong verdict d may hold no date, and comparing its fields would
    // only add noise. It also ends the test, so later rows are not run.
    ASSERT_EQ(read_header_date(lines, d), c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(d.year, c.y);
    EXPECT_EQ(d.month, c.mo);
    EXPECT_EQ(d.day, c.d);
    EXPECT_EQ(d.hour, c.h);
    EXPECT_EQ(d.minute, c.mi);
    EXPECT_EQ(d.second, c.s);
    EXPECT_EQ(d.time, c.time);
    EXPECT_EQ(d.seconds, c.seconds);
  }
}

// The host's clock is nine hours (32400 seconds) ahead of UTC, whatever the zone of the machine
// running the test. So 15 * 3600 lands on 24:00, which is 0:00 of the next day, and -1 becomes
// 32399, or 8:59:59 still on 1 January 1970.
TEST(HeaderDate, TheHostsClockOfAFilesTime) {
  struct Case {
    int64_t unix_seconds;
    int y, mo, d, h, mi, s;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 9, 0, 0},
      {15 * 3600, 1970, 1, 2, 0, 0, 0},     // midnight in Japan
      {787320000, 1994, 12, 13, 21, 0, 0},  // 1994-12-13 12:00 UTC
      {951782400, 2000, 2, 29, 9, 0, 0},    // a leap day
      {-1, 1970, 1, 1, 8, 59, 59},          // before 1970
      {1798761599, 2027, 1, 1, 8, 59, 59},  // 2026-12-31 23:59:59 UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix_seconds);
    // Only the six numbers are compared here, not the time and seconds flags.
    const HeaderDate d = host_date_of(c.unix_seconds);
    EXPECT_EQ(d.year, c.y);
    EXPECT_EQ(d.month, c.mo);
    EXPECT_EQ(d.day, c.d);
    EXPECT_EQ(d.hour, c.h);
    EXPECT_EQ(d.minute, c.mi);
    EXPECT_EQ(d.second, c.s);
  }
  // Days count from Sunday as 0, so the Tuesday below is 2 and the Thursday 4.
  EXPECT_EQ(weekday_of(1994, 12, 18), 0);  // a Sunday
  EXPECT_EQ(weekday_of(2000, 2, 29), 2);
  EXPECT_EQ(weekday_of(1970, 1, 1), 4);
}

}  // namespace
