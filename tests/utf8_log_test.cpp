// Logs captured in UTF-8: which logs are taken for UTF-8, and that the indexer makes of one
// exactly what it makes of its CP932 twin (message file, pointer file, board table, title
// screen), with the characters CP932 cannot hold counted on the title screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "log/log_charset.h"
#include "log/logcut.h"
#include "platform/cp932_utf8.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "support/text_file_open.h"

using namespace pamu;
using test::row_text;
using test::sj;

namespace {

std::string utf8_of(const std::string& cp932) {
  int64_t lost = 0;
  std::string u = cp932_to_utf8(cp932, &lost);
  EXPECT_EQ(lost, 0);
  return u;
}

// Equal texts, or where they part (long texts are not printed whole).
::testing::AssertionResult same(const std::string& got, const std::string& want) {
  if (got == want)
    return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at])
    at++;
  const size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at " << at
         << ": " << testing::PrintToString(got.substr(from, 80)) << " against "
         << testing::PrintToString(want.substr(from, 80));
}

std::string cp932_of(const std::string& utf8) {
  Utf8ToCp932 c;
  std::string out;
  c.add(utf8, out);
  c.finish(out);
  return out;
}

struct LogCharset : ::testing::Test {
  test::TempDir dir;
  // The decision on `bytes` as a log file.
  bool utf8(const std::string& bytes) {
    const std::string path = dir.path("log");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    const size_t first = first_non_ascii(bytes.data(), bytes.size());
    EXPECT_LT(first, bytes.size()) << "a log with no byte outside ASCII is never asked about";
    const bool u = log_is_utf8(fd, static_cast<int64_t>(first));
    ::close(fd);
    return u;
  }
};

// Line noise: bytes that no UTF-8 character holds, an overlong form, a surrogate, a character
// cut short by the next byte.
struct Stray {
  const char* name;
  std::string bytes;
  int marks;  // the geta marks they become
};
const Stray kStrays[] = {
    {"a byte FF", "\xFF", 1},
    {"a lone continuation byte", "\x80", 1},
    {"an overlong slash", "\xC0\xAF", 2},
    {"a surrogate", "\xED\xA0\x80", 3},
    {"a kana cut short", "\xE3\x81", 1},
};

// Where in a log a stray sequence stands: its first byte, inside the first message's body (after
// the first line end behind `body`), its very end.
enum class At { Start, Middle, End };
std::string with_stray(const std::string& log,
                       At at,
                       const std::string& body,
                       const std::string& bytes) {
  if (at == At::Start)
    return bytes + log;
  if (at == At::End)
    return log + bytes;
  const size_t p = log.find("\r\n", log.find(body)) + 2;
  EXPECT_LT(p, log.size());
  return log.substr(0, p) + bytes + log.substr(p);
}

// The sample logs are CP932, with or without line noise; their UTF-8 twins are UTF-8, also with a
// stray sequence at the start, in the middle or at the end.
TEST_F(LogCharset, SampleLogsAreCp932AndTheirTwinsUtf8) {
  for (const char* name : {"sample/sample.log", "tests/fixtures/worked.log"}) {
    SCOPED_TRACE(name);
    const std::string log = test::repo_file(name);
    ASSERT_FALSE(log.empty());
    EXPECT_FALSE(utf8(log));
    const std::string twin = utf8_of(log);
    ASSERT_EQ(cp932_of(twin), log);
    EXPECT_TRUE(utf8(twin));
    for (const Stray& st : kStrays) {
      for (At at : {At::Start, At::Middle, At::End}) {
        SCOPED_TRACE(std::string(st.name) + " at " + std::to_string(static_cast<int>(at)));
        EXPECT_TRUE(utf8(with_stray(twin, at, "Message  #", st.bytes)));
        EXPECT_FALSE(utf8(with_stray(log, at, "Message  #", st.bytes)));
      }
    }
  }
}

// CP932 text that happens to be well-formed UTF-8 as well stays CP932, however it is placed, and
// so does CP932 text with chance UTF-8 in it and a stray byte that is neither.
TEST_F(LogCharset, Cp932ThatIsAlsoUtf8StaysCp932) {
  const std::string head = "Message  #   1 94/12/20 SORA0001 sora\r\n";
  struct Case {
    const char* name;
    std::string text;
  };
  std::string nu, kana_pairs, level2;
  for (int k = 0; k < 300; k++) {
    nu += sj("ぬ");  // 82 CA: each trail and the next lead are U+0282, only the ends are bad
    kana_pairs += sj("ﾃｽﾄﾐﾗｲﾆﾅｸﾞ") + " ";  // half-width kana, some pairs of them two-byte UTF-8
    level2 += "\xE8\x96\xBC";              // a kanji of level 2 and a half-width kana: U+85BC
  }
  const Case cases[] = {
      {"half-width kana read as U+00FD", "\xC3\xBD"},              // ﾃｽ
      {"a kanji and a comma read as a kana", "\xE3\x81\x81\x41"},  // 㑁、 ... ぁA
      {"several of them", "\xC3\xBD \xC3\xA8\r\n\xE3\x81\x81\x41"},
      {"half-width kana before a kana", "\xC3" + sj("ア")},  // ﾃ, then 83 41: U+00C3 and A
      {"kanji of level 2 with half-width kana, 300 times", level2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(utf8_valid(c.text));
    Cp932Validator v;
    v.add(c.text);
    ASSERT_TRUE(v.finish()) << "the case must be CP932 text too";
    EXPECT_FALSE(utf8(head + c.text + "\r\n[RET]:next\r\n"));
    EXPECT_FALSE(utf8(c.text));
  }
  // Chance UTF-8 of two bytes is no evidence: with one stray byte the text is CP932.
  for (const std::string& text : {nu, kana_pairs}) {
    for (const Stray& st : kStrays)
      EXPECT_FALSE(utf8(head + text + st.bytes + "\r\n" + text + "\r\n")) << st.name;
  }
}

std::string times(int n, const std::string& s) {
  std::string out;
  out.reserve(n * s.size());
  for (int k = 0; k < n; k++)
    out += s;
  return out;
}

// How many stray sequences a UTF-8 log may hold: one for every 16 characters of three or four
// bytes, at its end and from the 256th on at every point. Each threshold from both sides.
TEST_F(LogCharset, HowManyStraySequencesAreAFew) {
  const std::string a = "\xE3\x81\x82";  // あ
  const std::string ff = "\xFF";         // no CP932 either, so never CP932 throughout
  struct Case {
    const char* name;
    std::string log;
    bool utf8;
  };
  const Case cases[] = {
      {"one stray byte and 16 kana", ff + times(16, a), true},
      {"one stray byte and 15 kana", ff + times(15, a), false},
      {"one stray byte and 15 kana at the end", times(15, a) + ff, false},
      {"three stray bytes and 48 kana, spread", times(3, times(16, a) + ff), true},
      {"three stray bytes and 47 kana", times(3, ff + times(15, a)) + times(2, a), false},
      {"characters of two bytes do not count", ff + times(15, a) + times(100, "\xC3\xA9"), false},
      {"a character of four bytes counts", ff + times(15, a) + "\xF0\x9F\x98\x80", true},
      // 255 at the start are judged at the end only.
      {"255 at the start, then 16 times as many kana", times(255, ff) + times(255 * 16, a), true},
      {"256 at the start, then a megabyte of kana", times(256, ff) + times(350000, a), false},
      {"the 256th with 4096 kana before it", times(255, ff) + times(4096, a) + ff, true},
      {"the 256th with 4095 kana before it, then many",
       times(255, ff) + times(4095, a) + ff + times(350000, a), false},
      {"a burst of 200 far into the log", times(5000, a) + times(200, ff) + times(100, a), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8(c.log), c.utf8);
  }
}

TEST_F(LogCharset, Utf8ToTheVeryEnd) {
  const std::string ja = "日本語のテキスト、";  // 27 bytes of UTF-8
  std::string big;
  while (big.size() < 3000000)
    big += ja + "\r\n";
  struct Case {
    const char* name;
    std::string log;
    bool utf8;
  };
  const Case cases[] = {
      {"a short UTF-8 log", "ID : KTBB0002\r\n" + ja + "\r\n", true},
      {"large, read in growing pieces", big, true},
      // The first read is 4096 bytes: a character across its end.
      {"a character across the first read", std::string(4095, 'a') + ja, true},
      {"a bad byte far into the log", big + "\xFF\r\n", true},
      {"cut short at the end", big + "\xE3\x81", true},
      {"a few CP932 characters far into a UTF-8 log", big + sj("書き込み"), true},
      {"a CP932 log after a little UTF-8",
       times(100, ja + "\r\n") + test::repo_file("sample/sample.log"), false},
      {"only characters outside Japanese", "caf\xC3\xA9 \xC3\x97 2\r\n", true},
      {"UTF-8 that is CP932 text too", "caf\xC3\xA9 \xE2\x82\xAC\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8(c.log), c.utf8);
  }
}

// The decision is taken on the first 16 MB from the first byte outside ASCII: what follows
// (here CP932 from the sample log) is not looked at; the indexer marks and counts it.
TEST_F(LogCharset, DecidedOnTheFirst16Megabytes) {
  const std::string line = "日本語のテキスト、\r\n";
  const std::string cp932 = times(2, test::repo_file("sample/sample.log"));
  const std::string head = times(static_cast<int>(kLogVoteBytes / line.size()), line);
  ASSERT_GE(head.size() + line.size(), static_cast<size_t>(kLogVoteBytes));
  EXPECT_FALSE(utf8(times(100, line) + cp932 + head)) << "CP932 in the first 16 MB counts";
  EXPECT_TRUE(utf8(head + line + cp932));
}

TEST(LogCharsetFd, UnreadableIsCp932) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "\xE3\x81\x82", 3), 3);
  ::close(fds[1]);
  EXPECT_FALSE(log_is_utf8(fds[0], 0));  // no pread on a pipe
  ::close(fds[0]);
  EXPECT_FALSE(log_is_utf8(-1, 0));
}

struct Utf8Log : ::testing::Test {
  test::ScriptedInput in;
  test::LogFiles files;
  void SetUp() override {
    test::fresh_session(in);
    logratio = 1;
  }
  void TearDown() override { test::LogFiles::close(); }

  struct Result {
    std::string messages, pointers;
    int mcount;
    std::vector<std::string> boards;
    std::vector<std::string> rows;  // 20 to 24
  };
  Result index(const std::string& bytes) {
    test::LogFiles::close();  // a fresh session forgets the streams, it does not close them
    test::fresh_session(in);
    logratio = 1;
    files.index(bytes);
    Result r{files.messages(), files.pointers(), mcount, {}, {}};
    for (int k = 0; k < blist.max_blist; k++)
      r.boards.push_back(std::to_string(blist.board_no[k]) + ":" + blist.board_str[k]);
    for (int row = 20; row <= 24; row++)
      r.rows.push_back(row_text(row));
    return r;
  }
  // The CP932 log and its UTF-8 twin give the same everything.
  void same_as_twin(const std::string& cp932) {
    const std::string twin = utf8_of(cp932);
    ASSERT_EQ(cp932_of(twin), cp932);
    // Meant to be a UTF-8 log: not CP932 text as well (a short text of kana can be both).
    LogCharsetVote vote;
    vote.add(std::string_view(twin).substr(first_non_ascii(twin.data(), twin.size())));
    ASSERT_TRUE(vote.utf8());
    const Result a = index(cp932), b = index(twin);
    EXPECT_TRUE(same(b.messages, a.messages));
    EXPECT_TRUE(same(b.pointers, a.pointers));
    EXPECT_EQ(b.mcount, a.mcount);
    EXPECT_EQ(b.boards, a.boards);
    EXPECT_EQ(b.rows, a.rows);
    EXPECT_EQ(b.rows[2], "") << "no count of lost characters";
  }
};

TEST_F(Utf8Log, SampleLogsIndexAsTheirTwins) {
  for (const char* name : {"sample/sample.log", "tests/fixtures/worked.log"}) {
    SCOPED_TRACE(name);
    same_as_twin(test::repo_file(name));
    EXPECT_GT(mcount, 2);
  }
}

// The log becomes UTF-8 where its first byte outside ASCII stands: after a long stretch of
// ASCII, inside a message, inside a line longer than a piece of the reader, on a board line.
TEST_F(Utf8Log, FirstJapaneseAnywhere) {
  const std::string H = "Message  #   1 94/12/20 SORA0001 sora\r\n";
  const std::string ascii(1500000, 'a');
  const std::string ja = sj("本文です 検索中ではない");
  // The UTF-8 of katakana is no CP932: every log below holds some.
  const std::string kana = "\r\n" + sj("テスト") + "\r\n";
  struct C {
    const char* name;
    std::string log;
  };
  const C cases[] = {
      {"after a megabyte and a half of ASCII",
       ascii + "\r\n" + H + "body\r\n" + ja + "\r\n" + sj("x 未読なし") + "\r\nafter\r\n"},
      {"far into a long body line", H + std::string(200000, 'b') + ja + "\r\n[RET]:next\r\n"},
      {"far into a line longer than the read buffer",
       H + std::string(1200000, 'b') + ja + "\r\n[RET]:next\r\n"},
      {"a status text far into a line longer than the read buffer",
       H + "keep\r\n" + std::string(1200000, 'c') + sj(" 未読なし") + "\r\n" + H},
      {"a status text across the pieces of a long line",
       H + "keep\r\n" + std::string(65536 - 3, 'y') + sj(" 検索中") + "\r\n" + H},
      {"on a board line", "0001           " + sj("お知らせ") + "\r\n" + H + "x\r\n"},
      {"in a header", H.substr(0, 30) + sj("そらきん") + "\r\n" + "body\r\n"},
      {"the last line without a line end", H + "body\r\n" + sj("おわり")},
      {"bare LF lines", H + sj("いち\nに\n") + "Private Message\n" + sj("さん")},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    same_as_twin(c.log + kana);
  }
}

// Random logs of Japanese lines, prompts, headers and board lines, long lines among them.
TEST_F(Utf8Log, RandomLogsIndexAsTheirTwins) {
  uint32_t seed = 4242;
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const std::string pieces[] = {"Message  #  12 94/12/20 SORA0001 " + sj("そらきん"),
                                "Private Message   From : NEKO0123  94/12/20 01:02",
                                "[RET]:next",
                                sj("削除しますか？ (Y/N)>"),
                                sj("EDIT (S:送"),
                                "0012           " + sj("雑談ボード"),
                                sj(" 検索中"),
                                sj(" 未読なし"),
                                sj("こんにちは、今日も寒いですね。"),
                                sj("ｶﾀｶﾅ①髙"),
                                sj("テスト"),
                                " ",
                                "\r"};
  const int n = sizeof pieces / sizeof pieces[0];
  for (int round = 0; round < 4; round++) {
    std::string log;
    while (log.size() < 200000) {
      // Pieces between runs of ASCII, so that no character is cut.
      std::string line = rnd(3) == 0 ? pieces[rnd(6)] : "";
      for (int k = rnd(4); k >= 0; k--) {
        line += std::string(rnd(300) == 0 ? rnd(150000) : rnd(20), 'a');
        if (k > 0)
          line += pieces[6 + rnd(n - 6)];
      }
      log += line + (rnd(6) == 0 ? "\n" : "\r\n");
    }
    SCOPED_TRACE(round);
    same_as_twin(log);
    EXPECT_GT(mcount, 10);
  }
}

TEST_F(Utf8Log, CharactersCp932CannotHoldAreMarkedAndCounted) {
  const Result r = index(
      "0001           \xE2\x82\xAC board\r\n"  // the euro sign
      "Message  #   1 94/12/20 SORA0001 \xE3\x81\x9D\xE3\x82\x89\r\n"
      "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE3\x80\x9C\r\n"  // é, an emoji, the JIS wave dash
      "[RET]:next\r\n");
  EXPECT_EQ(r.messages,
            sj("Message  #   1 94/12/20 SORA0001 そら\r\n") + "caf" + sj("〓 〓 ～") + "\r\n");
  EXPECT_EQ(r.boards.back(), "1:" + sj("〓 board\n"));
  EXPECT_EQ(r.rows[0], "           書き込み :     1  個    ログファイル読み込み状況 :  100 %");
  EXPECT_EQ(r.rows[2], "           UTF-8 のログ: シフトJISにない文字 3 個を〓にしました");
  EXPECT_EQ(r.rows[4], std::string(39, ' ') + "合計    1 個の書き込みがありました.");
}

// A stray sequence in the sample logs' twins: read as UTF-8 all the same, each of its ill-formed
// sequences becomes the mark, and the title screen counts those in the messages. The twin gives
// what the CP932 log with the marks in the stray's place gives.
TEST_F(Utf8Log, StraySequencesAreMarkedAndCounted) {
  const std::string geta = sj("〓");
  for (const char* name : {"sample/sample.log", "tests/fixtures/worked.log"}) {
    const std::string cp932 = test::repo_file(name), twin = utf8_of(cp932);
    for (const Stray& st : kStrays) {
      for (At at : {At::Start, At::Middle, At::End}) {
        SCOPED_TRACE(std::string(name) + ", " + st.name + " at " +
                     std::to_string(static_cast<int>(at)));
        const Result a = index(with_stray(cp932, at, "Message  #", times(st.marks, geta)));
        const Result b = index(with_stray(twin, at, "Message  #", st.bytes));
        EXPECT_TRUE(same(b.messages, a.messages));
        EXPECT_EQ(b.pointers, a.pointers);
        EXPECT_EQ(b.mcount, a.mcount);
        EXPECT_EQ(b.boards, a.boards);
        EXPECT_EQ(b.rows[0], a.rows[0]);
        EXPECT_EQ(b.rows[4], a.rows[4]);
        // Only the middle one is in a message; the others stand outside every message.
        EXPECT_EQ(b.rows[2], at == At::Middle ? "           UTF-8 のログ: UTF-8 でないバイト列 " +
                                                    std::to_string(st.marks) + " 個を〓にしました"
                                              : "");
        EXPECT_EQ(b.rows[3], "");
      }
    }
  }
}

// A log that ends inside a message with a character cut short: the mark at the end of the
// message's last line. Characters CP932 cannot hold and ill-formed sequences are counted on
// rows of their own; also in board names.
TEST_F(Utf8Log, BothKindsOfLossCountedApart) {
  const std::string kana = "こんにちは、今日も寒いですね。よろしく";  // 19 characters
  Result r = index("Message  #   1 94/12/20 SORA0001 sora\r\n" + kana + "\r\nend" + "\xE3\x81");
  EXPECT_EQ(r.messages,
            "Message  #   1 94/12/20 SORA0001 sora\r\n" + sj(kana) + "\r\nend" + sj("〓") + "\r\n");
  EXPECT_EQ(r.rows[2], "           UTF-8 のログ: UTF-8 でないバイト列 1 個を〓にしました");
  r = index(
      "0001           \xE2\x82\xAC b\xFFoard\r\n"  // the euro sign, a stray byte
      "Message  #   1 94/12/20 SORA0001 \xE3\x81\x9D\xE3\x82\x89\r\n" +
      times(3, kana + "\r\n") + "caf\xC3\xA9 \xC0\xAF\r\n[RET]:next\r\n");
  EXPECT_EQ(r.messages, sj("Message  #   1 94/12/20 SORA0001 そら\r\n" + times(3, kana + "\r\n")) +
                            "caf" + sj("〓 〓〓") + "\r\n");
  EXPECT_EQ(r.boards.back(), "1:" + sj("〓 b〓oard\n"));
  EXPECT_EQ(r.rows[2], "           UTF-8 のログ: シフトJISにない文字 2 個を〓にしました");
  EXPECT_EQ(r.rows[3], "           UTF-8 のログ: UTF-8 でないバイト列 3 個を〓にしました");
  EXPECT_EQ(r.rows[4], std::string(39, ' ') + "合計    1 個の書き込みがありました.");
}

// CP932 text that is also UTF-8 is copied as it stands.
TEST_F(Utf8Log, Cp932ThatIsAlsoUtf8IsCopiedAsItIs) {
  const std::string log = "Message  #   1 94/12/20 SORA0001 \xC3\xBD\r\n\xE3\x81\x81\x41\r\n";
  EXPECT_EQ(index(log).messages, log);
}

// The indexer without a screen writes the same files, and draws and changes nothing else.
TEST_F(Utf8Log, IndexWithoutAScreen) {
  for (bool twin : {false, true}) {
    SCOPED_TRACE(twin);
    std::string log = test::repo_file("sample/sample.log");
    if (twin)
      log = utf8_of(log);
    const Result screen = index(log);
    test::LogFiles::close();
    test::fresh_session(in);
    test::TempDir d;
    std::ofstream(d.path("log"), std::ios::binary) << log;
    auto lg = TextFile::open(d.path("log"), "r");
    auto w = test::open_text(d.path("w"), "w+");
    auto p = test::open_text(d.path("p"), "w+");
    ASSERT_TRUE(lg && w && p);
    const IndexResult r = index_log(*lg, *w, *p);
    EXPECT_EQ(r.messages, screen.mcount);
    EXPECT_EQ(r.utf8, twin);
    EXPECT_EQ(r.replaced, 0);
    EXPECT_FALSE(r.write_failed);
    EXPECT_EQ(w->tell(), 0);
    EXPECT_EQ(test::file_bytes(d.path("w")), screen.messages);
    EXPECT_EQ(test::file_bytes(d.path("p")), screen.pointers);
    EXPECT_EQ(mcount, 0);
    EXPECT_EQ(blist.max_blist, 0);
    for (int row = 1; row <= 25; row++)
      EXPECT_EQ(row_text(row), "") << row;
  }
}

}  // namespace
