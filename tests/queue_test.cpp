// The upload queue (U): a drop or a re-edit when another reader changed the upload file while
// the list was open (an append is kept after the others, any other change refuses and loses
// nothing), a write that fails, the checks of what the editor left, the last entry dropped,
// and the view given back exactly.
#include "compose/queue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compose/upload.h"
#include "console/console.h"
#include "console/handover.h"
#include "platform/charset.h"
#include "session/state.h"
#include "support/checked_input.h"
#include "support/fake_runner.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/log_files.h"
#include "support/temp_dir.h"
#include "support/test_console.h"

using namespace pamu;
using pamu::test::crlf;
using pamu::test::file_bytes;
using pamu::test::row_text;

namespace {

const std::string kA = crlf("ER03;1234\nY\n> \nreply\n//\nS\n");
const std::string kB = crlf("EW03\nnew\nY\none\ntwo\n//\nS\n");
const std::string kC = crlf("EMABC00001\n0\nRe:hi\nY\nmail\n//\nS\n");
const std::string kD = crlf("v\na@b.jp\nHi\ninet\n//\nS\n");

struct QueueTest : ::testing::Test {
  test::CheckedInput in;
  test::FakeEditor ed;
  test::TempDir tmp;
  std::string u = tmp.path("UPLOAD.TXT"), f = tmp.path("pamu_e.tmp");

  void SetUp() override {
    fresh();
    set_user_charset(UserCharset::Utf8);
    set_process_runner(&ed);
  }
  // A new session for each case, the screens kept.
  void fresh() {
    test::fresh_session(in);
    in.keep_screens = true;
    clockflg = 0;
    editor = "ed";
  }
  void TearDown() override { set_process_runner(nullptr); }
  void put(const std::string& bytes) {
    std::ofstream(u, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Keys answered after the editor: a gap first, as the choice prompt empties the buffer.
  void then(const std::string& keys) {
    in.gap();
    in.text(keys);
  }
  void run() { upload_queue(u, f, "log"); }
  // Some screen showed `utf8` on a row from 2 on while it waited for a key: where the notices
  // stand.
  bool showed(const std::string& utf8) const {
    for (const auto& rows : in.screens)
      for (size_t r = 1; r < rows.size(); r++)
        if (rows[r].find(utf8) != std::string::npos)
          return true;
    return false;
  }
};

TEST_F(QueueTest, AChangeMeanwhileIsKeptOrRefused) {
  const std::string other = crlf("EW5\nsomeone else's\nY\n//\nS\n");
  const struct {
    const char* name;
    bool edit;             // E on the second row, else D
    bool append;           // the other reader appends D, else rewrites the file as `other`
    std::string expected;  // the upload file afterwards
    const char* notice;    // on row 2, or nothing
  } cases[] = {
      {"drop, appended", false, true, kA + kC + kD, nullptr},
      {"drop, rewritten", false, false, other, "編集中に書き換えられました"},
      {"edit, appended", true, true, kA + crlf("EW03\nnew\nY\none\ntwo\nthree\n//\nS\n") + kC + kD,
       nullptr},
      {"edit, rewritten", true, false, other, "に残っています"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    put(kA + kB + kC);
    ed.texts.clear();
    ed.added = "three\n";
    auto meanwhile = [&] {
      if (c.append)
        std::ofstream(u, std::ios::binary | std::ios::app) << kD;
      else
        put(other);
    };
    in.key(kKeyDown);
    if (c.edit) {
      ed.child = [&](const std::vector<std::string>&) { meanwhile(); };
      in.key('E');
      then("y");
    } else {
      ed.child = nullptr;
      in.key('D');
      in.check(meanwhile).text("y");
    }
    // A key for the notice, if any; then the list of what the file holds now, and ESC.
    if (c.notice) {
      in.gap().key(kKeyRet);
    }
    in.check([&] {
      EXPECT_EQ(row_text(2).substr(0, 7), " 番号");
      bool appended = false;
      for (int r = 3; r <= 7; r++)
        appended = appended || row_text(r).find("a@b.jp") != std::string::npos;
      EXPECT_EQ(appended, c.append);
    });
    in.key(kKeyEsc);
    run();
    EXPECT_TRUE(in.events.empty());
    EXPECT_EQ(file_bytes(u), c.expected);
    if (c.notice) {
      EXPECT_TRUE(showed(c.notice));
    }
    if (c.edit && !c.append) {
      // The new text is still in the edit file.
      EXPECT_NE(file_bytes(f).find("three"), std::string::npos);
    }
  }
}

TEST_F(QueueTest, AfterAChangeTheListIsThatOfTheFile) {
  // The entry between two stretches of the user's own is dropped: they are one row now, as a
  // fresh read of the file has them.
  put(crlf("G3\n") + kA + crlf("Q\n") + kB);
  in.key(kKeyDown).key('D').gap().text("y");
  in.check([&] {
    EXPECT_EQ(row_text(3),
              "    1 その他         G3                                                       2L");
    EXPECT_EQ(row_text(4).substr(0, 30), "    2 ボード書き込み 03");
    EXPECT_EQ(row_text(5), "");
  });
  in.key(kKeyEsc);
  run();
  EXPECT_TRUE(in.events.empty());
  EXPECT_EQ(file_bytes(u), crlf("G3\nQ\n") + kB);
}

TEST_F(QueueTest, AWriteThatFailsLeavesTheFileAsItWas) {
  put(kA + kB + kC);
  in.key(kKeyDown).key('D').gap().text("y").gap().key(kKeyRet).key(kKeyEsc);
  {
    // The new file does not fit: nothing of it takes the place of the old one.
    test::FileSizeLimit limit(16);
    ASSERT_TRUE(limit.ok());
    run();
  }
  EXPECT_TRUE(in.events.empty());
  EXPECT_EQ(file_bytes(u), kA + kB + kC);
  EXPECT_TRUE(showed("に書き込めない"));
}

TEST_F(QueueTest, WhatTheEditorLeftIsChecked) {
  const struct {
    const char* name;
    std::vector<std::string> texts;  // what the editor saves each time it runs
    std::string keys;                // after the editor
    std::string expected;
    const char* notice;
  } cases[] = {
      {"empty: nothing written", {""}, "\r", kA + kB, "本文が空なので"},
      {"unchanged: nothing asked or written", {}, "", kA + kB, nullptr},
      {"a line \"//\": back to the editor, then a good text",
       {"one\n//\n", "one\nfixed\n"},
       "ey",
       kA + crlf("EW03\nnew\nY\none\nfixed\n//\nS\n"),
       "だけの行です"},
      {"a line \"//\": cancelled", {"//\n"}, "n", kA + kB, "だけの行です"},
      {"N at the question", {"other\n"}, "n", kA + kB, nullptr},
      {"Y", {"other\n"}, "y", kA + crlf("EW03\nnew\nY\nother\n//\nS\n"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    put(kA + kB);
    ed.texts = c.texts;
    ed.added.clear();
    ed.seen.clear();
    ed.child = nullptr;
    in.key(kKeyDown).key('E');
    for (char k : c.keys)
      then(std::string(1, k));
    in.gap().key(kKeyEsc);
    run();
    EXPECT_TRUE(in.events.empty());
    EXPECT_EQ(file_bytes(u), c.expected);
    // The editor got the entry's text only, in the user's character set.
    ASSERT_FALSE(ed.seen.empty());
    EXPECT_EQ(ed.seen[0], "one\ntwo\n");
    if (c.notice) {
      EXPECT_TRUE(showed(c.notice));
    }
  }
}

TEST_F(QueueTest, AnOtherRowIsNotReEdited) {
  put(crlf("G3\n") + kA);
  in.key('E').gap().key(kKeyRet).key(kKeyEsc);
  run();
  EXPECT_TRUE(ed.runs.empty());
  EXPECT_TRUE(showed("書き直せません"));
  EXPECT_EQ(file_bytes(u), crlf("G3\n") + kA);
}

TEST_F(QueueTest, TheLastEntryDroppedGivesTheViewBack) {
  put(kA);
  locate(5, 0);
  std_out("the message view");
  const std::vector<std::string> before = test::screen_planes();
  in.key('D').gap().text("y").gap().key(kKeyRet);
  run();
  EXPECT_TRUE(in.events.empty());
  EXPECT_EQ(file_bytes(u), "");
  EXPECT_TRUE(showed("書き込みはありません"));
  EXPECT_EQ(test::screen_planes(), before);
}

TEST_F(QueueTest, EscAndTheRightButtonGiveTheViewBackExactly) {
  for (bool click : {false, true}) {
    SCOPED_TRACE(click);
    fresh();
    if (click) {
      in.mouse = true;
      mouseflg = 1;
    }
    put(kA + kB + kC);
    locate(5, 0);
    std_out("the message view");
    const std::vector<std::string> before = test::screen_planes();
    // The second entry shown, back to the list, D asked and refused, then out.
    in.key(kKeyDown).key(kKeyRet).key(kKeyEsc).key('D').gap().text("n");
    if (click)
      in.click(2);
    else
      in.key(kKeyEsc);
    run();
    EXPECT_EQ(test::screen_planes(), before);
    EXPECT_EQ(file_bytes(u), kA + kB + kC);
  }
}

TEST_F(QueueTest, NoFileOrNoEntry) {
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    fresh();
    if (exists)
      put("");
    else
      std::remove(u.c_str());
    in.key(kKeyRet);
    run();
    EXPECT_TRUE(showed(exists ? "書き込みはありません" : "まだありません"));
    EXPECT_EQ(access(u.c_str(), F_OK) == 0, exists);
  }
}

}  // namespace
