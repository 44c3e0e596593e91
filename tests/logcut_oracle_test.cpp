// The indexer against a reference: a plain line-by-line indexer written here from the rules of
// the log alone (whole lines, one at a time, nothing of the real indexer's machinery), run on
// generated junk logs. Message file, pointer file, counts and board table must agree, for every
// width of the bulk scan.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "log/index_io.h"
#include "log/logcut.h"
#include "log/scan_kernels.h"
#include "platform/cp932_utf8.h"
#include "session/state.h"
#include "support/log_files.h"
#include "support/test_console.h"

using namespace pamu;
using test::sj;

namespace {

struct Board {
  int no;
  std::string name;
};

struct Indexed {
  std::string messages;
  std::string pointers;
  int board_messages = 0, mails = 0;
  std::vector<Board> boards;  // the rows after the mail row
};

// The reference. A line ends with LF; a CR just before it belongs to the line end. The text of
// the log ends at the run of Ctrl-Z bytes that closes the file; a Ctrl-Z elsewhere is data.
Indexed reference_index(std::string_view log) {
  const std::string mes1 = "Message  #", mes2 = "Private Message";
  const std::string begins[] = {mes1,
                                mes2,
                                sj("削除しますか？ (Y/N)>"),
                                sj("削除しますか？  (Y/N)>"),
                                "[RET]:next",
                                sj("EDIT (S:送"),
                                "MAIN (A,B,",
                                "*CH"};
  const std::string anywhere[] = {sj(" 検索中"), sj(" 未読なし")};
  auto header = [&](std::string_view line) -> char {
    if (line.starts_with(mes1))
      return 'W';
    if (line.starts_with(mes2))
      return 'M';
    return 0;
  };
  auto end_line = [&](std::string_view line) {
    for (const auto& b : begins)
      if (line.starts_with(b))
        return true;
    for (const auto& a : anywhere)
      if (line.find(a) != std::string_view::npos)
        return true;
    return false;
  };

  while (!log.empty() && log.back() == '\x1a')
    log.remove_suffix(1);
  Indexed out;
  bool in_message = false;
  int last_board = 0;
  while (!log.empty()) {
    const size_t nl = log.find('\n');
    const bool newline = nl != std::string_view::npos;
    std::string_view line = log.substr(0, newline ? nl : log.size());
    log.remove_prefix(newline ? nl + 1 : log.size());
    if (newline && line.ends_with('\r'))
      line.remove_suffix(1);

    if (in_message && !end_line(line)) {
      out.messages.append(line).append("\r\n");
      continue;
    }
    in_message = false;
    if (char kind = header(line)) {
      char rec[16];
      std::snprintf(rec, sizeof rec, "%c%07zu", kind, out.messages.size());
      out.pointers += rec;
      (kind == 'W' ? out.board_messages : out.mails)++;
      out.messages.append(line).append("\r\n");
      in_message = true;
      continue;
    }
    if (line.starts_with("00")) {
      // Characters 3 and 4: leading blanks, then digits up to the first non-digit.
      size_t i = 2;
      int no = 0;
      while (i < 4 && i < line.size() && line[i] == ' ')
        i++;
      while (i < 4 && i < line.size() && line[i] >= '0' && line[i] <= '9')
        no = no * 10 + (line[i++] - '0');
      if (no > last_board && line.size() >= 4) {
        last_board = no;
        std::string whole(line);
        if (newline)
          whole += '\n';
        std::string name = whole.size() > 15 ? whole.substr(15, 33) : "";
        out.boards.push_back({no, name.substr(0, name.find('\0'))});
      }
    }
  }
  return out;
}

// The same from the real indexer's files, board table and title screen.
Indexed real_index(test::LogFiles& files, const std::string& log) {
  files.index(log);
  Indexed out;
  out.messages = files.messages();
  out.pointers = files.pointers();
  out.board_messages = std::atoi(test::row_bytes(20).substr(23, 4).c_str());
  out.mails = std::atoi(test::row_bytes(21).substr(23, 4).c_str());
  for (int k = 1; k < blist.max_blist; k++)
    out.boards.push_back({blist.board_no[k], blist.board_str[k]});
  EXPECT_EQ(blist.board_no[0], 0);
  EXPECT_EQ(std::string(blist.board_str[0]), sj("メール"));
  EXPECT_EQ(mcount, static_cast<int>(out.pointers.size() / 8));
  EXPECT_EQ(pnt_digits, 7);
  return out;
}

// The first place where two texts differ, with a little context, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k])
    k++;
  if (k == a.size() && k == b.size())
    return "";
  const size_t from = k < 40 ? 0 : k - 40;
  auto show = [&](const std::string& s) {
    std::string t;
    for (size_t i = from; i < std::min(s.size(), k + 40); i++) {
      const unsigned char c = s[i];
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      t += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return t;
  };
  return "at byte " + std::to_string(k) + " (sizes " + std::to_string(a.size()) + ", " +
         std::to_string(b.size()) + ")\n  real: " + show(a) + "\n  ref:  " + show(b);
}

void expect_same(const Indexed& real, const Indexed& ref) {
  EXPECT_EQ(real.messages, ref.messages) << first_difference(real.messages, ref.messages);
  EXPECT_EQ(real.pointers, ref.pointers) << first_difference(real.pointers, ref.pointers);
  EXPECT_EQ(real.board_messages, ref.board_messages);
  EXPECT_EQ(real.mails, ref.mails);
  ASSERT_EQ(real.boards.size(), ref.boards.size());
  for (size_t k = 0; k < ref.boards.size(); k++) {
    EXPECT_EQ(real.boards[k].no, ref.boards[k].no) << "row " << k + 1;
    EXPECT_EQ(real.boards[k].name, ref.boards[k].name) << "row " << k + 1;
  }
}

struct Rng {
  uint32_t s;
  uint32_t below(uint32_t n) {
    s = s * 1103515245u + 12345u;
    return (s >> 8) % n;
  }
};

// The kinds of junk: what a line is made of and how long lines get.
struct Junk {
  const char* name;
  uint32_t seed;
  size_t size;          // bytes of the log, roughly
  int long_one_in;      // one line in this many is long (0: none)
  size_t long_max;      // the longest of them
  int pieces_per_line;  // patterns dropped into a line at random places
  int starts_one_in;    // one line in this many begins with a pattern
  int bare_lf_one_in;   // one line end in this many is a bare LF
  bool random_bytes;    // lines of any bytes, else of letters
  const char* tail;     // what the log ends with
};

std::string make_junk(const Junk& j) {
  Rng rnd{j.seed};
  const std::string pieces[] = {"Message  #  12 x",
                                "Private Message   From : NEKO0123",
                                "[RET]:next",
                                "*CH",
                                "MAIN (A,B,C)>",
                                sj("EDIT (S:送信)"),
                                sj("削除しますか？ (Y/N)>"),
                                sj("削除しますか？  (Y/N)>"),
                                "0012           board twelve",
                                "00 7           seven",
                                "0099",
                                "00",
                                sj(" 検索中"),
                                sj(" 未読なし"),
                                sj(" 検"),
                                sj("未読なし"),
                                "Message  ",
                                "\x1a",
                                std::string("\0", 1),
                                "\r",
                                "\r\r",
                                "M",
                                "0",
                                " "};
  constexpr uint32_t kPieces = sizeof pieces / sizeof pieces[0];
  const char special[] = {'\r', '\0', '\x1a', '\x81', '\xff', ' ', 'M', '0'};
  std::string log;
  while (log.size() < j.size) {
    size_t len = j.long_one_in && rnd.below(j.long_one_in) == 0
                     ? rnd.below(static_cast<uint32_t>(j.long_max))
                     : rnd.below(100);
    std::string line;
    for (size_t b = 0; b < len; b++) {
      if (j.random_bytes)
        line += rnd.below(6) == 0 ? special[rnd.below(8)] : static_cast<char>(rnd.below(256));
      else
        line += static_cast<char>('a' + rnd.below(26));
    }
    // A CR as the line's last byte would make its line end CR CR LF or CR LF: both are fine.
    for (int k = 0; k < j.pieces_per_line; k++) {
      const std::string& p = pieces[rnd.below(kPieces)];
      line.insert(line.empty() ? 0 : rnd.below(static_cast<uint32_t>(line.size())), p);
    }
    if (j.starts_one_in && rnd.below(j.starts_one_in) == 0)
      line = pieces[rnd.below(14)] + line;
    log += line;
    log += j.bare_lf_one_in && rnd.below(j.bare_lf_one_in) == 0 ? "\n" : "\r\n";
  }
  return log + j.tail;
}

struct OracleTest : ::testing::Test {
  test::ScriptedInput in;
  test::LogFiles files;
  void SetUp() override { test::fresh_session(in); }
  void TearDown() override {
    test::LogFiles::close();
    limit_scan_width(ScanWidth::Avx512);
  }
};

TEST_F(OracleTest, JunkLogsIndexAsTheReferenceDoes) {
  const Junk kinds[] = {
      {"random bytes, a few long lines", 11, 400000, 60, 140000, 1, 4, 8, true, ""},
      {"letters and patterns everywhere", 22, 400000, 30, 20000, 3, 3, 6, false, ""},
      {"lines longer than the read buffer", 33, 1500000, 8, 300000, 2, 2, 5, false, ""},
      {"short lines, prompts at starts", 44, 200000, 0, 0, 1, 2, 3, false, ""},
      {"ends inside a body, no line end", 55, 100000, 20, 5000, 1, 3, 4, false,
       "Message  #   9 last\r\nbody without a line end"},
      {"ends with a header and Ctrl-Zs", 66, 100000, 20, 5000, 1, 3, 4, true,
       "Private Message\r\n\x1a\x1a\x1a"},
      {"ends with a bare CR", 77, 50000, 0, 0, 2, 3, 2, false, "Message  #   1\r\nx\r"},
  };
  for (const Junk& j : kinds) {
    SCOPED_TRACE(j.name);
    const std::string log = make_junk(j);
    const Indexed ref = reference_index(log);
    EXPECT_GT(ref.pointers.size(), 8u);
    for (ScanWidth w : {ScanWidth::Bytes, ScanWidth::Sse2, ScanWidth::Avx2, ScanWidth::Avx512}) {
      SCOPED_TRACE("scan width " + std::to_string(static_cast<int>(limit_scan_width(w))));
      expect_same(real_index(files, log), ref);
      if (HasFailure())
        return;
    }
  }
}

TEST_F(OracleTest, StatusTextsAtTheSeamsOfLongLines) {
  // A status text or a header text at every offset around the places where a long line is cut
  // into pieces or into the scan's blocks, in a message and between messages.
  const std::string H = "Message  #   1\r\nkeep\r\n";
  const std::string texts[] = {sj(" 未読なし"), sj(" 検索中"), "[RET]:next", "Message  #"};
  for (size_t seam : {size_t(16384), size_t(65536), size_t(65538), size_t(131072)}) {
    for (const std::string& t : texts) {
      for (size_t at = seam - t.size(); at <= seam + 1; at++) {
        std::string line(seam + 5000, 'q');
        line.replace(at, t.size(), t);
        for (const std::string& log : {H + line + "\r\nafter\r\n", line + "\r\n" + H}) {
          SCOPED_TRACE(std::to_string(seam) + "+" + std::to_string(at - seam));
          expect_same(real_index(files, log), reference_index(log));
          if (HasFailure())
            return;
        }
      }
    }
  }
}

TEST_F(OracleTest, LineLengthsAroundTheReadSizes) {
  // Lines whose length puts their CR, their LF or the following line's start right at the end
  // of a piece or of the read window, in a message and between messages, with both line ends.
  const std::string H = "Message  #   1\r\n";
  for (size_t base : {size_t(16384), size_t(65536), size_t(131072)}) {
    for (size_t len = base - 3; len <= base + 3; len++) {
      for (const char* end : {"\r\n", "\n", "\r\r\n"}) {
        const std::string line(len, 'w');
        const std::string logs[] = {
            H + line + end + "next\r\n[RET]:next\r\n",
            "x\r\n" + line + end + H + "body\r\n",
            H + line + end + line + end + "Private Message\r\n" + line,
        };
        for (const std::string& log : logs) {
          SCOPED_TRACE(std::to_string(len) + " " + std::to_string(std::strlen(end)));
          expect_same(real_index(files, log), reference_index(log));
          if (HasFailure())
            return;
        }
      }
    }
  }
}

TEST_F(OracleTest, MessagesAcrossEveryReadAndWriteBoundary) {
  // Reads of 1024 bytes and blocks of 64: a log of a few dozen kilobytes, shifted by a few bytes
  // at a time over a whole read, puts its messages, its lines and their line ends across every
  // place where a read, a batch of writes or a block ends. Its UTF-8 twin, whose bytes are
  // converted on the way, must give the same files.
  struct Small {
    IndexIoSizes old = set_index_io_sizes({1024, 64});
    ~Small() { set_index_io_sizes(old); }
  } small;
  const Junk j{"", 88, 24000, 12, 2500, 1, 3, 4, false, ""};
  const std::string body = make_junk(j);
  for (size_t shift = 0; shift < 1024; shift += 11) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    const std::string log = std::string(shift, 'p') + "\r\n" + body;
    const Indexed ref = reference_index(log);
    expect_same(real_index(files, log), ref);
    expect_same(real_index(files, cp932_to_utf8(log)), ref);
    if (HasFailure())
      return;
  }
}

}  // namespace
