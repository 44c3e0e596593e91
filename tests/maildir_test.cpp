// Deliveries into a maildir: messages go through tmp/ into new/ only once they are whole, in
// batches; what is not moved is taken away; what a killed delivery left in tmp/ goes at the next
// one, and nothing else there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "session/writer.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

using namespace pamu;
using pamu::test::file_bytes;

namespace {

struct MaildirTest : ::testing::Test {
  test::TempDir tmp;
  std::string dir = tmp.path("Mail");
  std::vector<std::string> names(const std::string& sub) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/" + sub))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
};

TEST_F(MaildirTest, MessagesGoThroughTmpIntoNew) {
  MaildirDelivery d;
  ASSERT_TRUE(d.open(dir));
  for (const char* sub : {"tmp", "new", "cur"}) {
    struct stat st;
    ASSERT_EQ(stat((dir + "/" + sub).c_str(), &st), 0) << sub;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  const std::string a = d.unique_name("Xaaaa"), b = d.unique_name("Xbbbb");
  EXPECT_NE(a, b);
  EXPECT_NE(a.find("Xaaaa."), std::string::npos) << a;
  EXPECT_EQ(a.find_first_of("/:"), std::string::npos) << a;
  ASSERT_TRUE(d.add(a, "Subject: a\n\nA\n"));
  ASSERT_TRUE(d.add(b, "Subject: b\n\nB\n"));
  // Not in new/ before the batch is moved.
  EXPECT_EQ(names("new"), std::vector<std::string>{});
  EXPECT_EQ(names("tmp").size(), 2u);
  ASSERT_TRUE(d.commit());
  EXPECT_EQ(names("tmp"), std::vector<std::string>{});
  EXPECT_EQ(names("new").size(), 2u);
  EXPECT_EQ(file_bytes(dir + "/new/" + a), "Subject: a\n\nA\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/new/" + a).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);  // linked into new/, and its name in tmp/ gone

  // A name that is taken: refused, the file there as it was.
  put(dir + "/tmp/taken", "someone's");
  EXPECT_FALSE(d.add("taken", "mine"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(file_bytes(dir + "/tmp/taken"), "someone's");
}

TEST_F(MaildirTest, ABatchIsMovedWhenItIsFullAndWhatIsNotMovedGoes) {
  {
    MaildirDelivery d;
    ASSERT_TRUE(d.open(dir));
    for (int k = 0; k < 300; k++)
      ASSERT_TRUE(d.add(d.unique_name("X"), "m\n"));
    EXPECT_EQ(names("new").size(), 256u);
    EXPECT_EQ(names("tmp").size(), 44u);
  }
  // Never committed: taken away with the delivery.
  EXPECT_EQ(names("tmp"), std::vector<std::string>{});
  EXPECT_EQ(names("new").size(), 256u);
}

TEST_F(MaildirTest, DeliveriesIntoOneMaildirTakeTurns) {
  auto first = std::make_unique<MaildirDelivery>();
  MaildirDelivery second;
  ASSERT_TRUE(first->open(dir));
  set_lock_wait_ms(0);
  EXPECT_FALSE(second.open(dir));
  EXPECT_EQ(errno, EWOULDBLOCK);
  first.reset();  // its end lets the next one in
  EXPECT_TRUE(second.open(dir));
  set_lock_wait_ms(10000);
}

TEST_F(MaildirTest, WhatAKilledDeliveryLeftInTmpGoesAndNothingElse) {
  std::string host;
  {
    MaildirDelivery first;
    ASSERT_TRUE(first.open(dir));
    const std::string mine = first.unique_name("X1");
    host = mine.substr(mine.rfind('.') + 1);
  }
  // A process that has ended.
  const pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = "1700000000.M1P" + std::to_string(gone) + "Q1X0123." + host;
  const std::string alive = "1700000000.M1P" + std::to_string(getppid()) + "Q1X0123." + host;
  const std::string elsewhere = "1700000000.M1P" + std::to_string(gone) + "Q1X0123.otherhost";
  const std::string foreign = "1700000000.12345_1.mailer";
  for (const std::string& n : {dead, alive, elsewhere, foreign})
    put(dir + "/tmp/" + n, "part of a mess");
  MaildirDelivery next;
  ASSERT_TRUE(next.open(dir));
  std::vector<std::string> kept = {alive, elsewhere, foreign};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names("tmp"), kept);
}

TEST_F(MaildirTest, NoDirectoryToPutMessagesIn) {
  put(dir, "a file");
  MaildirDelivery d;
  EXPECT_FALSE(d.open(dir));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(file_bytes(dir), "a file");

  const std::string other = tmp.path("Other");
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  put(other + "/cur", "x");
  EXPECT_FALSE(d.open(other));
  EXPECT_EQ(errno, ENOTDIR);
  // A link that leads nowhere.
  const std::string dangling = tmp.path("Dangling");
  ASSERT_EQ(mkdir(dangling.c_str(), 0700), 0);
  ASSERT_EQ(symlink("/nonexistent/pamu", (dangling + "/new").c_str()), 0);
  EXPECT_FALSE(d.open(dangling));
  EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
