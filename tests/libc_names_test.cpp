// The session state has globals named like C library functions (`wait`, `log`). Code that
// needs the functions, inside the namespace or with the namespace opened, reaches them by
// their qualified names (and the globals by theirs where the namespace is opened).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "session/state.h"

using namespace pamu;

namespace pamu {
namespace {

int child_status_inside() {
  pid_t pid = fork();
  if (pid == 0)
    _exit(3);
  int st = 0;
  return ::wait(&st) == pid && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

double natural_log_inside(double x) {
  return ::log(x) + std::log(1.0);
}

}  // namespace
}  // namespace pamu

TEST(LibcNames, FunctionsReachableBesideTheGlobals) {
  pamu::wait = 5;  // the session's counter
  pamu::log = nullptr;
  EXPECT_EQ(pamu::child_status_inside(), 3);
  EXPECT_DOUBLE_EQ(pamu::natural_log_inside(std::exp(2.0)), 2.0);
  int st = 0;
  pid_t pid = fork();
  if (pid == 0)
    _exit(4);
  ASSERT_EQ(::wait(&st), pid);
  EXPECT_EQ(WEXITSTATUS(st), 4);
  EXPECT_DOUBLE_EQ(::log(1.0), 0.0);
  EXPECT_EQ(pamu::wait, 5);
}
