// Searching the message file: forward and backward across messages, the message of an offset
// through the pointer file, the place of a match in the rows the reader fills (checked against
// the real reader), the hidden stretches, block edges, and the progress hook.
#include "log/search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "log/reader.h"
#include "platform/sgr.h"
#include "session/state.h"
#include "session/textfile.h"
#include "support/log_files.h"
#include "support/log_text.h"
#include "support/sjis_reference.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

using test::kBoardEnd;
constexpr auto board = [](int no, const std::string& body) {
  return test::board_message(no, body);
};
constexpr auto mail = [](const std::string& title, const std::string& body) {
  return test::mail_message(title, body);
};

struct SearchTest : ::testing::Test {
  test::ScriptedInput in;
  test::LogFiles files;
  std::unique_ptr<MessageSearch> search;

  void SetUp() override { test::fresh_session(in, 25); }
  void TearDown() override { test::LogFiles::close(); }

  void index(const std::string& log, SearchOptions opt = {}) {
    files.index(test::session_log(log));
    search = std::make_unique<MessageSearch>(*wri, *pnt, opt);
  }
  // The hit's place agrees with what the reader put in buff: the pieces hold the text, and the
  // highlighting of the rows has them.
  void expect_shown_as_read(const SjisPattern& pat, const SearchHit& hit) {
    message_jump(static_cast<int>(hit.message.number));
    ASSERT_TRUE(hit.place.shown);
    std::string bytes;
    for (const RowPiece& p : hit.place.pieces) {
      ASSERT_LT(p.row, btm);
      bytes.append(buff[p.row] + p.col, p.len);
    }
    ASSERT_EQ(bytes.size(), pat.size());
    EXPECT_TRUE(pat.same_at(bytes.data())) << bytes;
    const std::vector<RowPiece> lit = matches_in_rows(pat, buff, btm);
    EXPECT_NE(std::search(lit.begin(), lit.end(), hit.place.pieces.begin(), hit.place.pieces.end()),
              lit.end());
  }
  struct Where {
    long message;
    int row, col;
    bool operator==(const Where&) const = default;
  };
  // Every shown match from `at` on in one direction.
  std::vector<Where> all(const SjisPattern& pat, int64_t at, SearchDirection dir) {
    std::vector<Where> out;
    SearchHit hit;
    while (search->find(pat, at, dir, hit) == SearchEnd::Found) {
      out.push_back({hit.message.number, hit.place.row, hit.place.col});
      expect_shown_as_read(pat, hit);
      at = dir == SearchDirection::Forward ? hit.offset + 1 : hit.offset;
    }
    return out;
  }
};

TEST_F(SearchTest, ForwardAndBackwardAcrossMessages) {
  index(board(1, sj("今日は検索の話です。\r\n")) + mail(sj("検索について"), sj("本文\r\n")) +
        board(2, "no hit here\r\n") + board(3, sj("検索検索\r\nけんさく\r\n")));
  ASSERT_EQ(search->count(), 4);
  const SjisPattern pat(sj("検索"));
  const std::vector<Where> fwd = {{1, 3, 6}, {2, 3, 6}, {4, 3, 0}, {4, 3, 4}};
  EXPECT_EQ(all(pat, 0, SearchDirection::Forward), fwd);
  std::vector<Where> back(fwd.rbegin(), fwd.rend());
  EXPECT_EQ(all(pat, wri->size(), SearchDirection::Backward), back);

  // From the start of a shown message; backward from it finds the one before.
  SearchHit hit;
  ASSERT_EQ(search->find(pat, search->message(3).start, SearchDirection::Forward, hit),
            SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 4);
  ASSERT_EQ(search->find(pat, search->message(4).start, SearchDirection::Backward, hit),
            SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 2);
  EXPECT_EQ(hit.message.kind, 'M');
  // No wrap at either end.
  EXPECT_EQ(search->find(pat, hit.offset, SearchDirection::Forward, hit), SearchEnd::Found);
  EXPECT_EQ(search->find(pat, wri->size(), SearchDirection::Forward, hit), SearchEnd::NotFound);
  EXPECT_EQ(search->find(pat, 0, SearchDirection::Backward, hit), SearchEnd::NotFound);
  EXPECT_EQ(search->find(SjisPattern(sj("無い")), 0, SearchDirection::Forward, hit),
            SearchEnd::NotFound);
  // ASCII letters in either case.
  EXPECT_EQ(all(SjisPattern("NO HIT"), 0, SearchDirection::Forward),
            (std::vector<Where>{{3, 3, 0}}));
}

// Long lines are cut into 79-byte rows, also inside a double-width character; the rest of a
// long first header line and what follows row 298 are not in buff, so their matches are
// passed over by find and reported by scan.
TEST_F(SearchTest, PlacesInRowsAndHiddenStretches) {
  const std::string key = sj("検索");
  std::string body = std::string(79, 'y') + "\r\n";  // a full row, then an empty one
  body += std::string(78, 'x') + key + "z\r\n";      // "検" split over two rows
  body += std::string(200, 'w') + key + "\r\n";      // on the third row of its line
  std::string msg1 = board(1, body);
  // A first header line longer than its row, with the text past it.
  std::string long_head = "Message  #   2 94/12/20 SORA0001 sora" + std::string(50, 'h') + key;
  std::string msg2 =
      long_head + "\r\n" + sj("題名: x                         01:b\r\n") + "plain\r\n" + kBoardEnd;
  // More lines than the rows hold, the text only after the last row.
  std::string many;
  for (int k = 0; k < 300; k++)
    many += "line\r\n";
  std::string msg3 = board(3, many + key + "\r\n");
  std::string msg4 = mail("t", key + "\r\n");
  index(msg1 + msg2 + msg3 + msg4);
  const SjisPattern pat(key);

  SearchHit hit;
  ASSERT_EQ(search->find(pat, 0, SearchDirection::Forward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 1);
  // Rows: 1, 2 header; 3 'y' x 79; 4 empty; 5 'x' x 78 and the lead byte; 6 the rest.
  EXPECT_EQ(hit.place.pieces, (std::vector<RowPiece>{{5, 78, 1}, {6, 0, 3}}));
  expect_shown_as_read(pat, hit);
  ASSERT_EQ(search->find(pat, hit.offset + 1, SearchDirection::Forward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.place.pieces, (std::vector<RowPiece>{{9, 42, 4}}));  // 200 = 2 * 79 + 42
  expect_shown_as_read(pat, hit);
  // Messages 2 and 3 hold the text only where the reader does not keep it.
  ASSERT_EQ(search->find(pat, hit.offset + 1, SearchDirection::Forward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 4);
  expect_shown_as_read(pat, hit);
  ASSERT_EQ(search->find(pat, hit.offset, SearchDirection::Backward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 1);

  // scan sees them, and place says what the reader leaves out.
  int64_t off = -1;
  ASSERT_EQ(search->scan(pat, search->message(2).start, SearchDirection::Forward, off),
            SearchEnd::Found);
  MessageSpan m = search->message_at(off);
  EXPECT_EQ(m.number, 2);
  MatchPlace pl = search->place(m, off, pat.size());
  EXPECT_FALSE(pl.shown);
  EXPECT_EQ(pl.hidden_from, m.start + 79);
  EXPECT_EQ(pl.hidden_to, m.start + static_cast<int64_t>(long_head.size()) + 2);
  ASSERT_EQ(search->scan(pat, off + 1, SearchDirection::Forward, off), SearchEnd::Found);
  m = search->message_at(off);
  EXPECT_EQ(m.number, 3);
  pl = search->place(m, off, pat.size());
  EXPECT_FALSE(pl.shown);
  EXPECT_EQ(pl.hidden_to, m.end);
  // The reader's rows end there too: 298 rows, the last a "line".
  message_jump(3);
  EXPECT_EQ(btm, 299);
  EXPECT_TRUE(matches_in_rows(pat, buff, btm).empty());
}

TEST_F(SearchTest, MessageOfAnOffsetAtTheEdges) {
  const std::string m1 = board(1, "a\r\n"), m2 = mail("t", "b\r\n"), m3 = board(2, "c\r\n");
  index(m1 + m2 + m3);
  const int64_t s2 = static_cast<int64_t>(m1.size() - std::strlen(kBoardEnd));
  const int64_t s3 = s2 + static_cast<int64_t>(m2.size() - sj("削除しますか？ (Y/N)>N\r\n").size());
  const int64_t size = wri->size();
  ASSERT_EQ(search->message(2).start, s2);
  ASSERT_EQ(search->message(3).start, s3);
  const struct {
    int64_t off;
    long number;
  } cases[] = {{0, 1},  {s2 - 1, 1},   {s2, 2},   {s3 - 1, 2},
               {s3, 3}, {size - 1, 3}, {size, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.off);
    EXPECT_EQ(search->message_at(c.off).number, c.number);
  }
  const MessageSpan last = search->message_at(size - 1);
  EXPECT_EQ(last.start, s3);
  EXPECT_EQ(last.end, size);
  EXPECT_EQ(last.kind, 'W');
  EXPECT_EQ(search->message(2).end, s3);
  EXPECT_EQ(search->message(0).number, 0);
  EXPECT_EQ(search->message(4).number, 0);
}

// Wide records of a large index, looked up by binary search.
TEST(SearchIndex, ManyRecords) {
  test::TempDir dir;
  std::mt19937 rng(7);
  std::vector<int64_t> starts;
  std::string records;
  int64_t at = 0;
  for (int k = 0; k < 200000; k++) {
    starts.push_back(at);
    char r[16];
    std::snprintf(r, sizeof r, "%c%09lld", k % 3 ? 'W' : 'M', static_cast<long long>(at));
    records += r;
    at += 40 + rng() % 500;
  }
  std::ofstream(dir.path("p"), std::ios::binary) << records;
  {
    // A sparse message file as long as the last message needs.
    std::ofstream(dir.path("w"), std::ios::binary);
    ASSERT_EQ(::truncate(dir.path("w").c_str(), at), 0);
  }
  auto w = TextFile::open(dir.path("w"), "r");
  auto p = TextFile::open(dir.path("p"), "r");
  MessageSearch s(*w, *p, {}, 10);
  ASSERT_EQ(s.count(), 200000);
  for (int k = 0; k < 2000; k++) {
    const int64_t off = k < 3 ? (k == 0   ? 0
                                 : k == 1 ? at - 1
                                          : starts.back())
                              : static_cast<int64_t>(rng() % at);
    const long want = std::upper_bound(starts.begin(), starts.end(), off) - starts.begin();
    const MessageSpan m = s.message_at(off);
    ASSERT_EQ(m.number, want) << off;
    EXPECT_EQ(m.start, starts[want - 1]);
    EXPECT_EQ(m.end, want < 200000 ? starts[want] : at);
    EXPECT_EQ(m.kind, (want - 1) % 3 ? 'W' : 'M');
  }
}

// scan over plain bytes: every block size gives the matches of the reference, forward and
// backward, also from a place inside a character and after a lead byte that stands alone.
TEST(SearchScan, BlockEdgesAgreeWithTheReference) {
  test::TempDir dir;
  test::SjisNoise noise;
  struct Case {
    std::string text, needle;
  };
  std::vector<Case> cases = {
      // A line ending in a lone lead byte: the next line starts afresh.
      {"x\x83\r\n\x41 x\x83\r\n\x83\x41", sj("ア")},
      // A long run of lead bytes: only every other place starts a character.
      {"a" + std::string(1001, '\x82') + "\xA0 " + std::string(999, '\x82') + "\x82\xA0",
       "\x82\xA0"},
      {std::string(3000, '\x82'), "\x82\x82"},
      // A lead byte before a byte that cannot be a trail stands alone: that byte starts the
      // next character, also where a block starts with it.
      {"x\x82" + std::string("12 \x82 12\x81\x81\x81") + "12\x82\x7F" + "12\x82\r\n12", "12"},
      {std::string(1001, '\x82') + "1" + std::string(1000, '\x82') + "1" + std::string(999, '\x82'),
       "1"},
  };
  for (int k = 0; k < 40; k++)
    cases.push_back({noise.text(50 + noise.rng() % 600), noise.needle()});
  for (int k = 0; k < 3; k++)
    cases.push_back({noise.text(20000), noise.needle()});  // over several pages
  for (size_t c = 0; c < cases.size(); c++) {
    const Case& cs = cases[c];
    std::ofstream(dir.path("w"), std::ios::binary | std::ios::trunc) << cs.text;
    std::ofstream(dir.path("p"), std::ios::binary | std::ios::trunc);
    auto w = TextFile::open(dir.path("w"), "r");
    auto p = TextFile::open(dir.path("p"), "r");
    const std::vector<size_t> want = test::reference_matches(cs.text, cs.needle);
    const SjisPattern pat(cs.needle);
    // In blocks of every size from one byte to more than the file.
    const SearchOptions ways[] = {{.block = 1}, {.block = 2},  {.block = 3},
                                  {.block = 7}, {.block = 64}, {}};
    for (SearchOptions way : ways) {
      SCOPED_TRACE("case " + std::to_string(c) + " block " + std::to_string(way.block));
      way.progress_step = 1;
      MessageSearch s(*w, *p, way);
      std::vector<size_t> fwd, back;
      int64_t off = 0;
      for (int64_t at = 0; s.scan(pat, at, SearchDirection::Forward, off) == SearchEnd::Found;
           at = off + 1)
        fwd.push_back(static_cast<size_t>(off));
      EXPECT_EQ(fwd, want);
      for (int64_t at = static_cast<int64_t>(cs.text.size());
           s.scan(pat, at, SearchDirection::Backward, off) == SearchEnd::Found; at = off)
        back.push_back(static_cast<size_t>(off));
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, want);
      // From a place that may lie inside a character.
      const size_t from = cs.text.size() / 3 + 1;
      const auto next = std::lower_bound(want.begin(), want.end(), from);
      const SearchEnd r = s.scan(pat, static_cast<int64_t>(from), SearchDirection::Forward, off);
      if (next == want.end()) {
        EXPECT_EQ(r, SearchEnd::NotFound);
      } else {
        EXPECT_EQ(r, SearchEnd::Found);
        EXPECT_EQ(off, static_cast<int64_t>(*next));
      }
    }
  }
}

// Matches the reader does not show, in every message, are passed over one by one: the hook is
// still called, in both directions, though no step of the file passes without a match.
TEST_F(SearchTest, MatchesPassedOverCallTheHook) {
  const std::string key = sj("検索");
  std::string rows;
  for (int k = 0; k < 300; k++)
    rows += "r\r\n";
  const struct {
    const char* name;
    std::string (*message)(int k, const std::string& key, const std::string& rows);
  } cases[] = {
      {"past the header row",
       [](int k, const std::string& key, const std::string&) {
         std::string m = board(k, "b\r\n");
         return m.insert(m.find("\r\n"), std::string(80, 'h') + key);
       }},
      {"past row 298", [](int k, const std::string& key,
                          const std::string& rows) { return board(k, rows + key + "\r\n"); }},
  };
  for (const auto& c : cases) {
    std::string log;
    for (int k = 1; k <= 100; k++)
      log += c.message(k, key, rows);
    index(log, {.progress_step = int64_t{1} << 40});  // no step of the file is ever due
    ASSERT_EQ(search->count(), 100);
    const SjisPattern pat(key);
    for (SearchDirection dir : {SearchDirection::Forward, SearchDirection::Backward}) {
      SCOPED_TRACE(std::string(c.name) + (dir == SearchDirection::Forward ? " forward" : " back"));
      const int64_t at = dir == SearchDirection::Forward ? 0 : wri->size();
      std::vector<double> seen;
      SearchProgress go_on = [&](double done) {
        seen.push_back(done);
        return true;
      };
      SearchHit hit;
      EXPECT_EQ(search->find(pat, at, dir, hit, go_on), SearchEnd::NotFound);
      ASSERT_GE(seen.size(), 3u);  // 100 matches passed over
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
      EXPECT_GT(seen.front(), 0.0);
      EXPECT_LE(seen.back(), 1.0);
      int calls = 0;
      SearchProgress stop = [&](double) { return ++calls < 2; };
      EXPECT_EQ(search->find(pat, at, dir, hit, stop), SearchEnd::Stopped);
      EXPECT_EQ(calls, 2);
    }
  }
}

TEST_F(SearchTest, ProgressAndStop) {
  std::string filler;
  for (int k = 0; k < 2000; k++)
    filler += "filler line of the body\r\n";
  index(board(1, filler) + board(2, "needle\r\n" + filler) + board(3, filler),
        {.progress_step = 4096, .block = 1000});
  const SjisPattern pat("NEEDLE");
  std::vector<double> seen;
  SearchProgress go_on = [&](double done) {
    seen.push_back(done);
    return true;
  };
  SearchHit hit;
  ASSERT_EQ(search->find(pat, 0, SearchDirection::Forward, hit, go_on), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 2);
  // About every 4 KB searched, rising, never past 1.
  EXPECT_NEAR(static_cast<double>(seen.size()), hit.offset / 4096.0, 1.0);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.front(), 0.0);
  EXPECT_LE(seen.back(), 1.0);

  seen.clear();
  ASSERT_EQ(search->find(pat, wri->size(), SearchDirection::Backward, hit, go_on),
            SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 2);
  EXPECT_NEAR(static_cast<double>(seen.size()), (wri->size() - hit.offset) / 4096.0, 1.0);

  // Stopped at the third call.
  int calls = 0;
  SearchProgress stop = [&](double) { return ++calls < 3; };
  EXPECT_EQ(search->find(pat, 0, SearchDirection::Forward, hit, stop), SearchEnd::Stopped);
  EXPECT_EQ(calls, 3);
  calls = 0;
  int64_t off = 0;
  EXPECT_EQ(search->scan(SjisPattern("absent"), wri->size(), SearchDirection::Backward, off, stop),
            SearchEnd::Stopped);
  EXPECT_EQ(calls, 3);
  // Without a hook the search runs to its end.
  EXPECT_EQ(search->find(SjisPattern("absent"), 0, SearchDirection::Forward, hit),
            SearchEnd::NotFound);
}

// The counting pass: the messages that find() visits, each once, in order; a message whose
// matches all lie where the reader does not keep them is not among them. In blocks of every size,
// so that matches, messages and runs of lead bytes fall across block edges, and over more
// messages than the records it reads at a time.
TEST_F(SearchTest, TheCountingPassFindsTheMessagesFindVisits) {
  const std::string key = sj("検索");
  std::mt19937 rng(11);
  std::string log;
  std::string many;
  for (int k = 0; k < 300; k++)
    many += "line\r\n";
  for (int k = 1; k <= 5000; k++) {
    switch (rng() % 7) {
      case 0:
        log += board(k, sj("本文に検索が") + key + "\r\n");
        break;
      case 1:
        log += mail(key, "b\r\n");
        break;
      case 2: {  // only past the first header line's row
        std::string m = board(k, "b\r\n");
        log += m.insert(m.find("\r\n"), std::string(80, 'h') + key);
        break;
      }
      case 3:
        log +=
            k % 50 == 0 ? board(k, many + key + "\r\n") : board(k, "\x82\x82\x82" + key + "\r\n");
        break;
      default:
        log += board(k, "nothing\r\n");
    }
  }
  const SjisPattern pat(key);
  for (size_t block : {size_t{7}, size_t{64}, size_t{1000}, size_t{1} << 20}) {
    SCOPED_TRACE(block);
    index(log, {.block = block});
    std::vector<int> want;
    SearchHit hit;
    for (int64_t at = 0; search->find(pat, at, SearchDirection::Forward, hit) == SearchEnd::Found;
         at = hit.message.end)
      want.push_back(static_cast<int>(hit.message.number));
    ASSERT_GT(want.size(), 500u);
    std::vector<int> got;
    EXPECT_EQ(search->messages_holding(pat, got), SearchEnd::Found);
    EXPECT_EQ(got, want);
  }
  std::vector<int> none;
  EXPECT_EQ(search->messages_holding(SjisPattern(sj("無い")), none), SearchEnd::Found);
  EXPECT_TRUE(none.empty());
  // The hook stops it.
  index(log, {.progress_step = 4096});
  int calls = 0;
  std::vector<int> part;
  EXPECT_EQ(search->messages_holding(pat, part, [&](double) { return ++calls < 3; }),
            SearchEnd::Stopped);
  EXPECT_EQ(calls, 3);
}

// The offset of each row of buff: the bytes there are those the reader put in the row.
TEST_F(SearchTest, RowOffsetsAreWhereTheRowsBegin) {
  std::string body = std::string(79, 'y') + "\r\n";  // a full row, then an empty one
  body += std::string(200, 'w') + "\r\n\r\nend\r\n";
  std::string long_head = "Message  #   2 94/12/20 SORA0001 sora" + std::string(50, 'h');
  index(board(1, body) + long_head + "\r\n" + sj("題名: x                         01:b\r\n") +
        "plain\r\n" + kBoardEnd + mail("t", "m\r\n"));
  for (long n = 1; n <= 3; n++) {
    SCOPED_TRACE(n);
    message_jump(static_cast<int>(n));
    const MessageSpan m = search->message(n);
    for (int row = 1; row < btm; row++) {
      SCOPED_TRACE(row);
      const int64_t off = search->row_offset(m, row);
      const size_t len = std::strlen(buff[row]);
      std::string at(len, '\0');
      ASSERT_EQ(::pread(wri->fd(), at.data(), len, off), static_cast<ssize_t>(len));
      EXPECT_EQ(at, buff[row]);
    }
    EXPECT_EQ(search->row_offset(m, btm + 5), m.end);
  }
}

// Bounded to one message: forward no match past its end, backward none before its start.
TEST_F(SearchTest, ABoundKeepsTheSearchInOneMessage) {
  index(board(1, "key\r\n") + board(2, "none\r\n") + board(3, "key key\r\n"));
  const SjisPattern pat("key");
  const MessageSpan m2 = search->message(2), m3 = search->message(3);
  SearchHit hit;
  EXPECT_EQ(search->find(pat, m2.start, SearchDirection::Forward, hit, {}, m2.end),
            SearchEnd::NotFound);
  EXPECT_EQ(search->find(pat, m2.end, SearchDirection::Backward, hit, {}, m2.start),
            SearchEnd::NotFound);
  ASSERT_EQ(search->find(pat, m3.end, SearchDirection::Backward, hit, {}, m3.start),
            SearchEnd::Found);
  EXPECT_EQ(hit.place.col, 4);
  ASSERT_EQ(search->find(pat, m3.start, SearchDirection::Forward, hit, {}, m3.end),
            SearchEnd::Found);
  EXPECT_EQ(hit.place.col, 0);
  // The next search is no longer bound.
  EXPECT_EQ(search->find(pat, m2.start, SearchDirection::Backward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 1);
}

// With the sequences read, the text is looked for as the screen shows it: a sequence inside a
// word does not hide it, and nothing inside a sequence or a control string is found.
TEST_F(SearchTest, WithSequencesTheTextAsShown) {
  const std::string red = sj("赤"), iji = sj("い字");
  index(board(1, red + "\x1b[1m" + iji + "\r\n") +                                // split by an SGR
            board(2, "\x1b]0;" + red + iji + "\x07 x31my\r\n") +                  // in a title only
            board(3, "a\x1b[31m" + red + "\x1b[m\x1b[2J" + iji + "\x1b[m\r\n") +  // two
            board(4, std::string(75, 'a') + red + "\x1b[31m" + iji + "\r\n"),     // across the cut
        {.sequences = true});
  const SjisPattern pat(red + iji);
  SearchHit hit;
  std::vector<long> found;
  for (int64_t at = 0; search->find(pat, at, SearchDirection::Forward, hit) == SearchEnd::Found;
       at = hit.offset + 1) {
    found.push_back(hit.message.number);
    message_jump(static_cast<int>(hit.message.number));
    // The pieces cover the row bytes from its first shown byte to its last, and the rows hold
    // them as the highlighting finds them.
    std::string bytes;
    for (const RowPiece& p : hit.place.pieces)
      bytes.append(buff[p.row] + p.col, p.len);
    EXPECT_EQ(without_sequences(bytes), red + iji);
    EXPECT_EQ(bytes.size(), hit.length);
    EXPECT_EQ(matches_in_rows(pat, buff, btm, true), hit.place.pieces);
  }
  EXPECT_EQ(found, (std::vector<long>{1, 3, 4}));
  ASSERT_EQ(search->find(pat, wri->size(), SearchDirection::Backward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 4);
  EXPECT_EQ(hit.place.pieces, (std::vector<RowPiece>{{3, 75, 4}, {4, 0, 7}}));
  // A sequence is not text, nor is a title; without the sequences read they are.
  EXPECT_EQ(search->find(SjisPattern("[31m"), 0, SearchDirection::Forward, hit),
            SearchEnd::NotFound);
  ASSERT_EQ(search->find(SjisPattern("31m"), 0, SearchDirection::Forward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 2);  // the "x31my" of message 2's text
  EXPECT_EQ(hit.place.col, 13);
  std::vector<int> holding;
  EXPECT_EQ(search->messages_holding(pat, holding), SearchEnd::Found);
  EXPECT_EQ(holding, (std::vector<int>{1, 3, 4}));
  MessageSearch bytes(*wri, *pnt);
  ASSERT_EQ(bytes.find(SjisPattern("[31m"), 0, SearchDirection::Forward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 3);
  ASSERT_EQ(bytes.find(pat, 0, SearchDirection::Forward, hit), SearchEnd::Found);
  EXPECT_EQ(hit.message.number, 2);
}

// scan with the sequences read, over text full of sequences, their pieces and the bytes that
// make character boundaries hard: every block size gives the matches of the reference (each
// line read from its start, the plain matcher on what shows), forward and backward, also from a
// place inside a line.
TEST(SearchScan, WithSequencesBlockEdgesAgreeWithTheReference) {
  test::TempDir dir;
  test::SjisNoise noise;
  const char* const pieces[] = {"\x1b[31m", "\x1b[", "\x1b]0;", "\x07",  "\x1b\\", "\x1b",
                                "m",        "1;",    "\x18",    "\x1b(", "\x1bP",  "\x1b[2J"};
  auto text = [&](size_t n) {
    std::string s;
    while (s.size() < n) {
      if (noise.rng() % 4 == 0)
        s += pieces[noise.rng() % std::size(pieces)];
      else
        s += static_cast<char>(noise.byte());
    }
    return s;
  };
  // The reference: each line (up to and with its LF) read from a fresh state.
  auto reference = [](const std::string& t, const std::string& needle) {
    ShownText shown;
    for (size_t at = 0; at < t.size();) {
      size_t lf = t.find('\n', at);
      const size_t end = lf == std::string::npos ? t.size() : lf + 1;
      SgrState st;
      shown_text(std::string_view(t).substr(at, end - at), st, shown, static_cast<uint32_t>(at));
      at = end;
    }
    std::vector<size_t> out;
    for (size_t p : test::reference_matches(shown.text, needle))
      out.push_back(shown.from[p]);
    return out;
  };
  std::vector<std::pair<std::string, std::string>> cases = {
      {"ab\x1b[1mcd ab\x1b"
       "cd \x1b]0;abcd\x07"
       "abcd\r\nab\x1b[31\r\ncd",
       "abcd"},
      {"x\x82\x1b[m\xa0 \x82\x1b]t\x07\xa0", "\x82\xa0"},  // a character split by a sequence
  };
  for (int k = 0; k < 60; k++)
    cases.push_back({text(50 + noise.rng() % 600), noise.needle()});
  for (int k = 0; k < 3; k++)
    cases.push_back({text(20000), noise.needle()});
  for (size_t c = 0; c < cases.size(); c++) {
    const auto& [t, needle] = cases[c];
    std::ofstream(dir.path("w"), std::ios::binary | std::ios::trunc) << t;
    std::ofstream(dir.path("p"), std::ios::binary | std::ios::trunc);
    auto w = TextFile::open(dir.path("w"), "r");
    auto p = TextFile::open(dir.path("p"), "r");
    const std::vector<size_t> want = reference(t, needle);
    const SjisPattern pat(needle);
    for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1} << 20}) {
      if (block < 3 && t.size() > 1000)
        continue;  // the long texts' lines cross the edges of the larger blocks often enough
      SCOPED_TRACE("case " + std::to_string(c) + " block " + std::to_string(block));
      MessageSearch s(*w, *p, {.progress_step = 1, .block = block, .sequences = true});
      std::vector<size_t> fwd, back;
      int64_t off = 0;
      for (int64_t at = 0; s.scan(pat, at, SearchDirection::Forward, off) == SearchEnd::Found;
           at = off + 1)
        fwd.push_back(static_cast<size_t>(off));
      EXPECT_EQ(fwd, want);
      for (int64_t at = static_cast<int64_t>(t.size());
           s.scan(pat, at, SearchDirection::Backward, off) == SearchEnd::Found; at = off)
        back.push_back(static_cast<size_t>(off));
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, want);
      const size_t from = t.size() / 3 + 1;
      const auto next = std::lower_bound(want.begin(), want.end(), from);
      const SearchEnd r = s.scan(pat, static_cast<int64_t>(from), SearchDirection::Forward, off);
      EXPECT_EQ(r, next == want.end() ? SearchEnd::NotFound : SearchEnd::Found);
      if (next != want.end()) {
        EXPECT_EQ(off, static_cast<int64_t>(*next));
      }
    }
  }
}

}  // namespace
