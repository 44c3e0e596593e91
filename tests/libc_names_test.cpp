// The session state has a global named like a C library function (`log`). Code that needs the
// function, inside the namespace or with the namespace opened, reaches it by its qualified name
// (and the global by its own where the namespace is opened).
#include <gtest/gtest.h>

#include <cmath>

#include "session/state.h"

using namespace pamu;

namespace pamu {
namespace {

double natural_log_inside(double x) {
  return ::log(x) + std::log(1.0);
}

}  // namespace
}  // namespace pamu

TEST(LibcNames, FunctionsReachableBesideTheGlobals) {
  pamu::log = nullptr;
  EXPECT_DOUBLE_EQ(pamu::natural_log_inside(std::exp(2.0)), 2.0);
  EXPECT_DOUBLE_EQ(::log(1.0), 0.0);
  EXPECT_EQ(pamu::log, nullptr);
}
