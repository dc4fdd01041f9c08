#include "core/crash_trace.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace vorn {
namespace {

// The death tests run in a child process, which installs the handlers and then crashes.
TEST(CrashTrace, AnAbortWritesItsStackAndStillEndsByTheSignal) {
  EXPECT_EXIT(
      {
        crash_trace::install();
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "fatal signal 6 \\(ABRT\\), the stack:\n.+");
}

TEST(CrashTrace, ABadAccessWritesItsStackAndStillEndsByTheSignal) {
  EXPECT_EXIT(
      {
        crash_trace::install();
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "fatal signal 11 \\(SEGV\\), the stack:\n.+");
}

}  // namespace
}  // namespace vorn
