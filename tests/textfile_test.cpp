// DOS text files: line ends, Ctrl-Z, disk offsets, and the piece reader of the indexer.
#include "session/textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/text_file_open.h"

using namespace pamu;

namespace {

// Checks how a text stream turns DOS bytes on disk into lines and back, working on a real file in
// a temporary directory. Read tests write exact bytes with put(), open the file through TextFile
// and compare the lines and disk offsets that come back. Write tests go the other way and compare
// the raw bytes from disk(), which needs the stream destroyed or closed first, because written
// text can wait in its buffer. The later tests cover splitting long lines into pieces, the Ctrl-Z
// modes and what closing reports.
struct TextFileTest : ::testing::Test {
  test::TempDir tmp;
  // Built from tmp, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string path = tmp.path("file");
  void SetUp() override {
    ASSERT_FALSE(tmp.path("").empty());
    put("");
  }
  // The unnamed ofstream is destroyed at the end of the statement, so the bytes are in the file
  // before a test opens it.
  void put(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::string disk() {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Every gets() result of the file with a buffer of n bytes, and the position after each.
  std::vector<std::pair<std::string, int64_t>> all_gets(int n) {
    auto f = TextFile::open(path, "r");
    std::vector<std::pair<std::string, int64_t>> out;
    // n must not exceed these 512 bytes. Results are stored as C strings, so a line holding a NUL
    // would be cut there; gets_len() has its own test for that.
    char buf[512];
    while (f->gets(buf, n))
      out.push_back({buf, f->tell()});
    return out;
  }
};

using Gets = std::vector<std::pair<std::string, int64_t>>;

TEST_F(TextFileTest, GetsTranslatesLineEndsAndCountsDiskBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    int n;
    Gets expect;
  };
  // Each pair is the text returned and the disk offset after it. With n = 80 at most 79 bytes fit:
  // 78 bytes and the line end come back together at offset 80, while 79 bytes fill the buffer and
  // leave "\n" for a second call, ending at 81.
  const Case cases[] = {
      {"crlf", "ab\r\ncd\r\n", 80, {{"ab\n", 4}, {"cd\n", 8}}},
      {"bare lf", "ab\ncd\n", 80, {{"ab\n", 3}, {"cd\n", 6}}},
      {"lone cr kept", "a\rb\r\r\n", 80, {{"a\rb\r\n", 6}}},
      {"no final line end", "ab\r\ncd", 80, {{"ab\n", 4}, {"cd", 6}}},
      {"ctrl-z ends",
       "ab\r\n\x1a"
       "cd\r\n",
       80,
       {{"ab\n", 4}}},
      {"ctrl-z mid-line", "ab\x1a\r\n", 80, {{"ab", 2}}},
      // fgets pieces: n - 1 bytes at a time, CR LF counting as one byte.
      {"pieces", "abcdef\r\n", 4, {{"abc", 3}, {"def", 6}, {"\n", 8}}},
      {"line end fits", "abc\r\n", 5, {{"abc\n", 5}}},
      {"79 bytes then line end",
       std::string(79, 'x') + "\r\n",
       80,
       {{std::string(79, 'x'), 79}, {"\n", 81}}},
      {"78 bytes and line end",
       std::string(78, 'x') + "\r\n",
       80,
       {{std::string(78, 'x') + "\n", 80}}},
      {"empty file", "", 80, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.bytes);
    EXPECT_EQ(all_gets(c.n), c.expect);
  }
}

TEST_F(TextFileTest, GetsLenKeepsNulBytes) {
  // The explicit length 5 is needed, since a string built from the bare literal would stop at the
  // NUL.
  put(std::string("a\0b\r\n", 5));
  auto f = TextFile::open(path, "r");
  char buf[80];
  // Five disk bytes give four, CR LF having become one "\n". The end of the file is -1.
  EXPECT_EQ(f->gets_len(buf, 80), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("a\0b\n", 4));
  EXPECT_EQ(f->gets_len(buf, 80), -1);
}

TEST_F(TextFileTest, SeekToDiskOffsets) {
  put("one\r\ntwo\r\nthree\r\n");
  auto f = TextFile::open(path, "r");
  char buf[80];
  ASSERT_TRUE(f->gets(buf, 80));
  int64_t second = f->tell();
  EXPECT_EQ(second, 5);
  ASSERT_TRUE(f->gets(buf, 80));
  ASSERT_TRUE(f->seek(second));
  ASSERT_TRUE(f->gets(buf, 80));
  EXPECT_STREQ(buf, "two\n");
  ASSERT_TRUE(f->seek(0));
  ASSERT_TRUE(f->gets(buf, 80));
  EXPECT_STREQ(buf, "one\n");
  // "three" starts at 10, after two lines of 5 bytes, so 12 is its "r". A seek need not land on a
  // line start.
  ASSERT_TRUE(f->seek(12));  // inside "three"
  ASSERT_TRUE(f->gets(buf, 80));
  EXPECT_STREQ(buf, "ree\n");
  EXPECT_FALSE(f->gets(buf, 80));
  EXPECT_EQ(f->size(), 17);
}

TEST_F(TextFileTest, WritesCrLfAndReadsBackInTheSameStream) {
  auto f = test::open_text(path, "w+");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->puts("ab\ncd\n"));
  EXPECT_TRUE(f->write_raw("x\n"));
  // puts() turns "ab\ncd\n" into 8 bytes on disk; write_raw() adds its 2 unchanged, without a CR.
  EXPECT_EQ(f->tell(), 10);
  ASSERT_TRUE(f->seek(0));
  char buf[80];
  ASSERT_TRUE(f->gets(buf, 80));
  EXPECT_STREQ(buf, "ab\n");
  EXPECT_EQ(f->tell(), 4);
  // Writing after reading continues at the read position.
  EXPECT_TRUE(f->puts("ZZ"));
  // Destroying the stream gets the buffered "ZZ" to disk. It went in at offset 4, overwriting "cd"
  // and leaving the rest.
  f.reset();
  EXPECT_EQ(disk(), "ab\r\nZZ\r\nx\n");
}

TEST_F(TextFileTest, AppendCreatesAndAppends) {
  // SetUp() made an empty file; without it, the first pass shows that mode "a" creates one and the
  // second that it keeps what is there.
  std::remove(path.c_str());
  for (int k = 0; k < 2; k++) {
    auto f = test::open_text(path, "a");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->puts("line\n"));
  }
  EXPECT_EQ(disk(), "line\r\nline\r\n");
  EXPECT_FALSE(TextFile::open(path + ".missing", "r"));
}

TEST_F(TextFileTest, LargeFileRoundTrip) {
  // Lines across many buffer refills, written and read back.
  {
    auto f = test::open_text(path, "w");
    for (int k = 0; k < 200000; k++)
      f->puts("line " + std::to_string(k) + "\n");
  }
  auto f = TextFile::open(path, "r");
  char buf[80];
  int k = 0;
  int64_t pos = 0;
  while (f->gets(buf, 80)) {
    std::string want = "line " + std::to_string(k++) + "\n";
    ASSERT_EQ(buf, want);
    // One more than the text read, for the CR that gets() dropped.
    pos += want.size() + 1;
    ASSERT_EQ(f->tell(), pos);
  }
  EXPECT_EQ(k, 200000);
}

TEST_F(TextFileTest, CrLfAcrossTheBufferEdge) {
  // The buffer holds 1 MiB: put a CR LF, and a lone CR, right on its edge.
  for (size_t at : {size_t(1 << 20) - 1, size_t(1 << 20), size_t(1 << 20) - 2}) {
    SCOPED_TRACE(at);
    std::string bytes(at, 'a');
    put(bytes + "\r\nb\rc\r\n");
    // Two buffer sizes, so that the calls reach the edge at different points within a piece.
    for (int n : {80, 7}) {
      auto f = TextFile::open(path, "r");
      std::string all;
      char buf[80];
      int k;
      while ((k = f->gets_len(buf, n)) >= 0)
        all.append(buf, k);
      EXPECT_EQ(all, bytes + "\nb\rc\n");
    }
    auto f = TextFile::open(path, "r");
    LinePiece p;
    size_t total = 0;
    // The loop stops on the piece that ends the line without counting it, hence the addition
    // below. For 1048575 bytes that is 1048 pieces of 1000 and a last one of 575.
    while (f->read_piece(1000, p) && !p.end)
      total += p.text.size();
    EXPECT_EQ(total + p.text.size(), at);
    EXPECT_TRUE(p.crlf);
    ASSERT_TRUE(f->read_piece(1000, p));
    EXPECT_EQ(p.text, "b\rc");
  }
}

TEST_F(TextFileTest, ReadPieceSplitsLongLinesAtRealLineStarts) {
  put("short\r\n" + std::string(12, 'a') + "\r\nbare\nlast");
  auto f = TextFile::open(path, "r");
  struct Want {
    std::string text;
    bool first, end, newline, crlf;
  };
  // With a limit of 5, the twelve a's come as 5, 5 and 2: only the first has first set and only
  // the last has end. "last" has end without newline, as the file stops there.
  const Want want[] = {
      {"short", true, true, true, true},     {"aaaaa", true, false, false, false},
      {"aaaaa", false, false, false, false}, {"aa", false, true, true, true},
      {"bare", true, true, true, false},     {"last", true, true, false, false},
  };
  LinePiece p;
  for (const auto& w : want) {
    SCOPED_TRACE(w.text);
    ASSERT_TRUE(f->read_piece(5, p));
    EXPECT_EQ(p.text, w.text);
    EXPECT_EQ(p.first, w.first);
    EXPECT_EQ(p.end, w.end);
    EXPECT_EQ(p.newline, w.newline);
    EXPECT_EQ(p.crlf, w.crlf);
  }
  EXPECT_FALSE(f->read_piece(5, p));
}

TEST_F(TextFileTest, ReadPieceLineEndRightAfterAFullPiece) {
  // Four bytes and CR LF: one piece that ends the line, not an empty piece after it.
  put("abcd\r\nefgh\nx");
  auto f = TextFile::open(path, "r");
  LinePiece p;
  ASSERT_TRUE(f->read_piece(4, p));
  EXPECT_EQ(p.text, "abcd");
  EXPECT_TRUE(p.end && p.crlf);
  ASSERT_TRUE(f->read_piece(4, p));
  EXPECT_EQ(p.text, "efgh");
  EXPECT_TRUE(p.end && p.newline && !p.crlf);
  // 4 + 2 bytes for the first line and 4 + 1 for the second: the LF after the full piece is
  // already consumed.
  EXPECT_EQ(f->tell(), 11);
}

TEST_F(TextFileTest, CtrlZModes) {
  // The literal is split because "c" and "d" are hex digits and would be taken into the \x1a
  // escape.
  put("ab\x1a"
      "cd\r\nef\x1a\x1a\x1a");
  struct Case {
    CtrlZ mode;
    std::string text;
  };
  // Ends stops at the first Ctrl-Z, Trailing drops only the run at the end of the file, and Data
  // returns them all as text.
  const Case cases[] = {
      {CtrlZ::Ends, "ab"},
      {CtrlZ::Trailing,
       "ab\x1a"
       "cd\nef"},
      {CtrlZ::Data,
       "ab\x1a"
       "cd\nef\x1a\x1a\x1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto f = TextFile::open(path, "r");
    f->set_ctrl_z(c.mode);
    std::string all;
    char buf[80];
    while (f->gets(buf, 80))
      all += buf;
    EXPECT_EQ(all, c.text);
  }
}

TEST_F(TextFileTest, CloseFileDeletesAndNulls) {
  // release() gives up the smart pointer's ownership, so close_file() is what deletes the stream.
  TextFile* f = test::open_text(path, "w").release();
  f->puts("x\n");
  close_file(f);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(disk(), "x\r\n");
  close_file(f);  // harmless on a closed stream
}

// Closing says whether everything the stream did went well: a write that waited in the buffer
// and fails at the close, and a read that failed earlier, are both failures.
TEST_F(TextFileTest, CloseReportsWhatFailed) {
  TextFile* ok = test::open_text(path, "w").release();
  ASSERT_TRUE(ok->puts("x\n"));
  EXPECT_TRUE(close_file(ok));
  EXPECT_EQ(disk(), "x\r\n");
  EXPECT_TRUE(close_file(ok));  // no stream

  // Linux's /dev/full opens normally but fails every write with ENOSPC, so puts() succeeds and the
  // error shows only when the buffer is flushed.
  TextFile* full = test::open_text("/dev/full", "w").release();
  ASSERT_NE(full, nullptr);
  ASSERT_TRUE(full->puts("waits in the buffer\n"));
  EXPECT_FALSE(close_file(full));

  // A directory can be opened read-only, but read() on it fails. gets() returns false just as at
  // the end of a file, so it is close() that tells the two apart.
  int dir_fd = ::open(tmp.path("").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 0);
  auto unreadable = TextFile::from_fd(dir_fd, false);
  char buf[16];
  EXPECT_FALSE(unreadable->gets(buf, sizeof buf));
  EXPECT_FALSE(unreadable->close());
  EXPECT_FALSE(unreadable->close());  // and it stays so
}

TEST_F(TextFileTest, ADirectoryIsNoTextFile) {
  // A plain read-only open() would accept a directory, so the refusal has to come from
  // TextFile::open() itself.
  EXPECT_EQ(TextFile::open(tmp.path(""), "r"), nullptr);
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
