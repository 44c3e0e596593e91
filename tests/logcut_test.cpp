// The log indexer: what goes into the message file and the pointer file, the board table, and
// the counts on the title screen.
#include "log/logcut.h"
#include "log/scan_kernels.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "log/reader.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/file_size_limit.h"
#include "support/log_files.h"
#include "support/test_console.h"
#include "support/text_file_open.h"

using namespace pamu;
using test::row_text;
using test::sj;

namespace {

std::string fixture(const char* name) {
  return test::repo_file(std::string("tests/fixtures/") + name);
}

struct LogcutTest : ::testing::Test {
  test::ScriptedInput in;
  test::LogFiles files;
  void SetUp() override { test::fresh_session(in); }
  void TearDown() override { test::LogFiles::close(); }
  void index(const std::string& bytes) { files.index(bytes); }
  std::string messages() { return files.messages(); }
  std::string pointers() { return files.pointers(); }
};

// A message file that cannot be written (here past the file-size limit, which the reader meets
// as a failed write) ends the run with its message on a cleared screen; the scan stops there
// instead of reading the rest of the log for nothing.
TEST_F(LogcutTest, MessageFilePastTheFileSizeLimitEndsTheRun) {
  std::string bytes;
  constexpr int kMessages = 4000;  // about 4 MB: far more than the writes wait for in memory
  for (int k = 1; k <= kMessages; k++) {
    char head[80];
    std::snprintf(head, sizeof head, "Message  #%4d 95/01/05 SYS00001 sorakin\r\n", k);
    bytes += head;
    for (int line = 0; line < 5; line++)
      bytes += std::string(200, 'a' + line) + "\r\n";
    bytes += "[RET]:next\r\n";
  }
  const std::string dir = files.dir();
  std::ofstream(dir + "/log", std::ios::binary) << bytes;
  log = TextFile::open(dir + "/log", "r").release();
  wri = test::open_text(dir + "/w", "w+").release();
  pnt = test::open_text(dir + "/p", "w+").release();
  ASSERT_TRUE(log && wri && pnt);
  sv.w_tmp = "pamu_w.tmp";
  {
    test::FileSizeLimit limit(16 * 1024);
    ASSERT_TRUE(limit.ok());
    EXPECT_THROW(logcut(), test::ExitCalled);
  }
  EXPECT_EQ(row_text(1), "テンポラリファイル pamu_w.tmp に書き込めにゃい;_;");
  EXPECT_LT(mcount, kMessages / 2) << "the scan went on after the failed write";
}

// A log whose reading fails (here the descriptor of a directory, which reads refuse) is not
// taken for a short one: instead of totals, the log's message on row 22 of a cleared screen
// ends the run.
TEST_F(LogcutTest, ALogThatCannotBeReadEndsTheRun) {
  const std::string dir = files.dir();
  logfile = dir + "/KT0101.LOG";
  log = TextFile::from_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), false).release();
  wri = test::open_text(dir + "/w", "w+").release();
  pnt = test::open_text(dir + "/p", "w+").release();
  ASSERT_TRUE(log && wri && pnt);
  EXPECT_THROW(logcut(), test::ExitCalled);
  EXPECT_EQ(row_text(22), "ログファイル " + logfile + " が読めにゃい;_;");
  for (int r = 1; r <= 25; r++)
    EXPECT_EQ(row_text(r).find("メッセージはありませんでした"), std::string::npos) << r;
}

TEST_F(LogcutTest, WorkedExample) {
  index(fixture("worked.log"));
  EXPECT_EQ(pointers(), "W0000000M0000098M0000216");
  EXPECT_EQ(mcount, 3);
  EXPECT_EQ(messages(), sj("Message  #   1 94/12/20 SORA0001 そらきん\r\n"
                           "題名: こんにちは              01:お知らせ\r\n"
                           "本文です。\r\n"
                           "Private Message   From : NEKO0123  94/12/20 01:02\r\n"
                           "          To : KTBB0002\r\n"
                           "Title:はじめまして\r\n"
                           "一通目のメールです。\r\n"
                           "Private Message   From : MIKA0789  94/12/20 02:45\r\n"
                           "          To : KTBB0002\r\n"
                           "Title:本の話\r\n"
                           "二通目のメールです。\r\n"));
  ASSERT_EQ(blist.max_blist, 3);
  EXPECT_EQ(blist.board_no[0], 0);
  EXPECT_EQ(std::string(blist.board_str[0]), sj("メール"));
  EXPECT_EQ(blist.board_no[1], 1);
  EXPECT_EQ(std::string(blist.board_str[1]), sj("お知らせ\n"));
  EXPECT_EQ(blist.board_no[2], 2);
  EXPECT_EQ(std::string(blist.board_str[2]), sj("雑談ボード\n"));

  // Counts, the last board name, the total; the log is closed, the files rewound.
  EXPECT_EQ(row_text(20), "           書き込み :     1  個");
  EXPECT_EQ(row_text(21), "           メール   :     2  通    雑談ボード");
  EXPECT_EQ(row_text(24), std::string(39, ' ') + "合計    3 個の書き込みがありました.");
  EXPECT_EQ(log, nullptr);
  EXPECT_EQ(wri->tell(), 0);
  EXPECT_EQ(pnt->tell(), 0);
  char buf[80];
  ASSERT_TRUE(pnt->gets(buf, 9));
  EXPECT_STREQ(buf, "W0000000");
}

TEST_F(LogcutTest, WhatIsCopied) {
  const std::string H = "Message  #   1 94/12/20 SORA0001 sora\r\n", L2 = "line two\r\n";
  struct Case {
    const char* name;
    std::string log;
    std::string msg;
    std::string ptr;
  };
  const Case cases[] = {
      {"banner and logout left out",
       "hello\r\nMAIN (A,B,\r\n" + H + L2 + "body\r\n[RET]:next\r\nbye\r\n", H + L2 + "body\r\n",
       "W0000000"},
      {"two headers in a row", H + "Message  #   2 x\r\n" + L2, H + "Message  #   2 x\r\n" + L2,
       "W0000000W0000039"},
      {"status text anywhere ends", H + L2 + sj("abc 検索中 def\r\nlost\r\n"), H + L2, "W0000000"},
      {"status text 2 anywhere ends", H + sj("x 未読なし\r\n"), H, "W0000000"},
      {"status text needs its blank", H + sj("x検索中\r\n"), H + sj("x検索中\r\n"), "W0000000"},
      {"prompt in the middle does not end", H + "see [RET]:next\r\n*CH\r\n",
       H + "see [RET]:next\r\n", "W0000000"},
      {"end of log inside a body", H + L2 + "last", H + L2 + "last\r\n", "W0000000"},
      {"header as the last line", "Message  #   1", "Message  #   1\r\n", "W0000000"},
      {"00 line in a body is text", H + "0012           name\r\n", H + "0012           name\r\n",
       "W0000000"},
      {"bare LF lines get CR LF", "Message  #   1\nL2\nPrivate Message\n",
       "Message  #   1\r\nL2\r\nPrivate Message\r\n", "W0000000M0000020"},
      {"lone CR kept", H + "a\rb\r\r\n", H + "a\rb\r\r\n", "W0000000"},
      {"NUL bytes and junk",
       std::string("\0junk\x1b[31m\xff\xfe\r\n", 14) + H + std::string("a\0b\r\n\x81\r\n", 8),
       H + std::string("a\0b\r\n\x81\r\n", 8), "W0000000"},
      {"inner Ctrl-Z is data, trailing one ends",
       H + "a\x1a"
           "b\r\n\x1a\x1a",
       H + "a\x1a"
           "b\r\n",
       "W0000000"},
      {"no messages", "MAIN (A,B,C)>\r\n0001           x\r\n", "", ""},
      {"empty log", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    index(c.log);
    EXPECT_EQ(messages(), c.msg);
    EXPECT_EQ(pointers(), c.ptr);
    EXPECT_EQ(mcount, static_cast<int>(c.ptr.size() / 8));
  }
}

TEST_F(LogcutTest, EveryPromptEndsABody) {
  const std::string H = "Message  #   1\r\n";
  const char* prompts[] = {cut0, cut1, cut4, cut5, cut6, cut7};
  for (const char* p : prompts) {
    SCOPED_TRACE(p);
    index(H + "body\r\n" + p + "tail\r\nafter\r\n");
    EXPECT_EQ(messages(), H + "body\r\n");
  }
}

TEST_F(LogcutTest, LargeCountsKeepTheirColumns) {
  // Counts of more than four digits are shown compact, so that the units stay in their columns.
  std::string log;
  for (int k = 0; k < 12345; k++)
    log += "Message  #\r\n";
  for (int k = 0; k < 10000; k++)
    log += "Private Message\r\n";
  index(log);
  EXPECT_EQ(mcount, 22345);
  EXPECT_EQ(row_text(20), "           書き込み :   12k  個");
  EXPECT_EQ(row_text(21), "           メール   :   10k  通");
  EXPECT_EQ(row_text(24), std::string(39, ' ') + "合計  22k 個の書き込みがありました.");
}

TEST_F(LogcutTest, NoMessagesShowsSoOnTheScreen) {
  index("MAIN (A,B,C)>\r\n");
  EXPECT_EQ(mcount, 0);
  EXPECT_EQ(blist.max_blist, 1);
  EXPECT_EQ(row_text(24), std::string(39, ' ') + "メッセージはありませんでした");
}

TEST_F(LogcutTest, LongLinesAreCopiedWholeAndMatchedAtLineStartsOnly) {
  const std::string H = "Message  #   1\r\n";
  // Prompts and headers standing where a long line is cut into pieces are not line starts.
  std::string big(200000, 'x');
  big.replace(65536, 10, "[RET]:next");
  big.replace(131072, 10, "Message  #");
  big.replace(131072 + 65536, 15, "Private Message");
  std::string long_header = "Message  #   2 " + std::string(100000, 'h');
  index(H + big + "\r\nafter\r\n" + long_header + "\r\nbody\r\n");
  EXPECT_EQ(messages(), H + big + "\r\nafter\r\n" + long_header + "\r\nbody\r\n");
  EXPECT_EQ(pointers(), "W0000000W0200025");

  // A status text far into a long line, or across the cut between two pieces, ends the body:
  // lines that fit in the read buffer and lines far larger than it.
  for (size_t len : {size_t(300000), size_t(2500000)}) {
    for (size_t at : {len - 10, size_t(65536 - 4), size_t(65536 * 2 - 1), size_t(1 << 20) - 3}) {
      if (at + 9 > len)
        continue;
      SCOPED_TRACE(std::to_string(len) + " " + std::to_string(at));
      std::string line(len, 'y');
      line.replace(at, 9, sj(" 未読なし"));
      index(H + "keep\r\n" + line + "\r\n" + "Message  #   2\r\n");
      EXPECT_EQ(messages(), H + "keep\r\nMessage  #   2\r\n");
      EXPECT_EQ(pointers(), "W0000000W0000022");
    }
    // Without one, the line is copied whole; a header inside it is no line start.
    std::string line(len, 'z');
    line.replace(len / 2, 10, "Message  #");
    index(H + line + "\r\n" + "Message  #   2\r\n");
    EXPECT_EQ(messages(), H + line + "\r\nMessage  #   2\r\n");
    EXPECT_EQ(mcount, 2);
  }
  // A huge header line and a huge line between messages.
  std::string huge(3000000, 'h');
  index("Message  #   1" + huge + "\r\nbody\r\n[RET]:next" + huge + "\r\nMessage  #   2\n");
  EXPECT_EQ(messages(), "Message  #   1" + huge + "\r\nbody\r\nMessage  #   2\r\n");
  EXPECT_EQ(mcount, 2);
}

TEST_F(LogcutTest, BoardList) {
  const std::string name33 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // longer than 33
  index("0001    12" + sj("件   お知らせ") +
        "\r\n"
        "009\r\n"                   // too short: fewer than 4 characters
        "007 xxxxxxxxxxxseven\r\n"  // "7" then a blank
        "0005           five\r\n"   // lower than the last one taken
        "0007           again\r\n"  // not greater
        "0012\r\n"                  // taken, but no name
        "0013           " +
        name33 +
        "\r\n"
        "0014           short\r\n"
        "Message  #   1\r\n0020           in a body\r\n[RET]:next\r\n"
        "0001           listed again\r\n"
        "0015           last");  // no line end at the end of the log
  struct Row {
    int no;
    std::string name;
  };
  const Row want[] = {{0, sj("メール")},          {1, sj("お知らせ\n")}, {7, "seven\n"}, {12, ""},
                      {13, name33.substr(0, 33)}, {14, "short\n"},       {15, "last"}};
  ASSERT_EQ(blist.max_blist, 7);
  for (int k = 0; k < 7; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(blist.board_no[k], want[k].no);
    EXPECT_EQ(std::string(blist.board_str[k]), want[k].name);
  }
  // Each name is written over the one before.
  EXPECT_EQ(test::row_bytes(21).substr(35, 33),
            "last"
            "t" +
                name33.substr(5, 28));
}

TEST_F(LogcutTest, ProgressLabel) {
  struct Case {
    int ratio;
    size_t size;
    std::string row20;
  };
  const std::string counts = "           書き込み :     0  個";
  const Case cases[] = {
      {0, 1000, counts},
      {1, 1000, counts + "    ログファイル読み込み状況 :  100 %"},
      {1, 1001, counts + "    ログファイル読み込み状況 :  100 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    close_file(wri);
    close_file(pnt);
    test::fresh_session(in);
    logratio = c.ratio;
    std::string log;
    while (log.size() < c.size)
      log += "0123456789abcdefghi\r\n";
    log.resize(c.size);
    index(log);
    EXPECT_EQ(row_text(20), c.row20);
  }
}

TEST(LogProgress, MarksOfFivePercent) {
  LogProgress p;
  EXPECT_FALSE(p.start(1000));  // small logs show 100 at once, nothing during the scan
  EXPECT_EQ(p.at(1000), -1);

  ASSERT_TRUE(p.start(1001));  // a step of 50 bytes
  EXPECT_EQ(p.at(49), -1);
  EXPECT_EQ(p.at(50), 5);
  EXPECT_EQ(p.at(99), -1);
  // After a long line only one mark is passed per line; the rest catch up.
  EXPECT_EQ(p.at(400), 10);
  EXPECT_EQ(p.at(401), 15);
  EXPECT_EQ(p.at(402), 20);
  int last = 0, shown = 0;
  for (int k = 0; k < 40; k++) {
    int pc = p.at(1001);
    if (pc >= 0) {
      last = pc;
      shown++;
    }
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(shown, 16);
}

TEST_F(LogcutTest, PointerRecordsWidenWhenTheMessageFileOutgrowsSevenDigits) {
  // A bare-LF log under 10 000 000 bytes whose message file grows past it by the added CRs.
  std::string log = "Message  #   1\n";
  log.reserve(7000000);
  int64_t lines = 0;
  for (; log.size() < 6800000; lines++)
    log += "a\n";
  log += "Private Message\nL2\nL3\n";
  ASSERT_LT(log.size(), 9999999u);
  index(log);
  EXPECT_EQ(mcount, 2);
  EXPECT_EQ(pnt_digits, 8);
  int64_t second = 16 + 3 * lines;
  char want[32];
  std::snprintf(want, sizeof want, "W00000000M%08lld", static_cast<long long>(second));
  EXPECT_EQ(pointers(), want);
  EXPECT_EQ(messages().substr(second), "Private Message\r\nL2\r\nL3\r\n");
}

TEST_F(LogcutTest, JunkLogFindsEveryHeaderAtALineStart) {
  // Random bytes (line ends, CRs, NULs, Ctrl-Zs, lead bytes, a few long lines) with headers and
  // prompts in between: every line that begins with a header opens a message, nothing else does.
  uint32_t seed = 12345;
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const char* inserts[] = {"Message  #  12 x\r\n", "Private Message\r\n", "[RET]:next\r\n",
                           "0042           board\r\n"};
  std::string log;
  int headers = 0;
  for (int k = 0; k < 3000; k++) {
    int len = rnd(50) == 0 ? 70000 + rnd(70000) : rnd(120);
    for (int b = 0; b < len; b++) {
      const char special[] = {'\r', '\0', '\x1a', '\x81', '\xff', ' ', 'M'};
      log += rnd(8) == 0 ? special[rnd(7)] : static_cast<char>(rnd(256));
    }
    log += "\n";
    int i = rnd(4);
    log += inserts[i];
    if (i < 2)
      headers++;
  }
  // Lines that begin with a header by chance count too.
  int found = 0;
  for (size_t at = 0; at != std::string::npos;
       at = log.find('\n', at), at = at == std::string::npos ? at : at + 1) {
    std::string_view rest = std::string_view(log).substr(at);
    if (rest.starts_with(mes1) || rest.starts_with(mes2))
      found++;
  }
  ASSERT_GE(found, headers);
  index(log);
  EXPECT_EQ(mcount, found);
  EXPECT_EQ(static_cast<int>(pointers().size()), 8 * found);
  EXPECT_EQ(blist.max_blist, 2);
  // The reader finds each of them in turn.
  for (rcount = 0; rcount < mcount; rcount++) {
    file_seek(1, 1);
    mesread(0, 0);
    ASSERT_TRUE(std::string_view(buff[1]).starts_with(mess_flg == 1 ? mes1 : mes2)) << rcount;
  }
}

TEST_F(LogcutTest, EveryScanWidthFindsTheSame) {
  // Headers, prompts, board lines and status texts at every offset of the 16- and 64-byte
  // stretches the wide scans work in, bare LFs, lone CRs, lines across the scan's blocks.
  uint32_t seed = 777;
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const std::string pieces[] = {"Message  #   1 x",
                                "Private Message",
                                "[RET]:next",
                                "*CH",
                                "0012           board",
                                "00",
                                sj(" 検索中"),
                                sj(" 未読なし"),
                                sj(" 検"),
                                sj("削除しますか？ (Y/N)>"),
                                "M",
                                "P",
                                "0",
                                " ",
                                "\r"};
  std::string log;
  while (log.size() < 300000) {
    std::string line(rnd(25) == 0 ? rnd(20000) : rnd(90), 'a');
    for (int k = rnd(3); k > 0 && !line.empty(); k--) {
      const std::string& p = pieces[rnd(15)];
      line.replace(rnd(line.size()), 0, p);
    }
    if (rnd(3) == 0)
      line = pieces[rnd(10)] + line;
    log += line + (rnd(6) == 0 ? "\n" : "\r\n");
  }
  std::string want_msg, want_ptr;
  for (ScanWidth w : {ScanWidth::Bytes, ScanWidth::Sse2, ScanWidth::Avx2, ScanWidth::Avx512}) {
    ScanWidth taken = limit_scan_width(w);
    SCOPED_TRACE(static_cast<int>(taken));
    index(log);
    if (w == ScanWidth::Bytes) {
      want_msg = messages();
      want_ptr = pointers();
      EXPECT_GT(mcount, 20);
    }
    EXPECT_EQ(messages(), want_msg);
    EXPECT_EQ(pointers(), want_ptr);
  }
  limit_scan_width(ScanWidth::Avx512);
}

TEST_F(LogcutTest, OrdinaryLogsKeepSevenDigits) {
  index("Message  #   1\r\n");
  EXPECT_EQ(pnt_digits, 7);
}

}  // namespace
