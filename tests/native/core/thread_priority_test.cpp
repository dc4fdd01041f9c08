#include "core/thread_priority.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <future>
#include <type_traits>
#include <utility>
#include <vector>
#include <thread>

#include "core/runtime.hpp"

namespace {

using vorn::lower_this_thread_priority;
using vorn::Result;
using vorn::this_thread_nice;

// Runs `body` on a thread of its own, so lowering it leaves the test's thread as it was.
template <class F>
auto on_own_thread(F body) {
  std::packaged_task<std::invoke_result_t<F>()> task(body);
  auto result = task.get_future();
  std::thread(std::move(task)).join();
  return result.get();
}

// Nice values stop at 19: a test started already niced sees its steps end there.
int capped(int nice) { return std::min(nice, 19); }

int nice_now() {
  auto nice = this_thread_nice();
  EXPECT_TRUE(nice) << nice.error().message;
  return nice.value_or(-100);
}

TEST(ThreadPriority, LowersOnlyTheCallingThreadAndNeverRaisesIt) {
  const int start = nice_now();
  struct Case {
    const char* what;
    std::vector<int> steps;  // lowered to each in turn
    int expected;            // above where the test's thread started
  };
  const Case cases[] = {
      {"lowered once", {7}, 7},
      {"lowered further", {3, 9}, 9},
      {"asked to go back up: stays low", {9, 3}, 9},
      {"asked for where it already is", {0}, 0},
  };
  for (const auto& c : cases) {
    int reached = on_own_thread([&] {
      for (int step : c.steps) {
        auto lowered = lower_this_thread_priority(start + step);
        EXPECT_TRUE(lowered) << c.what << ": " << lowered.error().message;
      }
      return nice_now();
    });
    EXPECT_EQ(reached, capped(start + c.expected)) << c.what;
  }
  EXPECT_EQ(nice_now(), start) << "the test's own thread";
}

TEST(ThreadPriority, ThreadsStartedByALoweredThreadAreLoweredToo) {
  const int start = nice_now();
  auto [own, helper] = on_own_thread([&] {
    EXPECT_TRUE(lower_this_thread_priority(start + 5));
    int helper_nice = on_own_thread(nice_now);
    return std::pair{nice_now(), helper_nice};
  });
  EXPECT_EQ(own, capped(start + 5));
  EXPECT_EQ(helper, capped(start + 5));
}

// The background pool's threads are lowered, and the ordinary pool's never run at that priority, even
// right after the background pool was busy.
TEST(ThreadPriority, BackgroundTasksRunLoweredAndBlockingTasksDoNot) {
  const int start = nice_now();
  vorn::Runtime runtime(1, 4);
  auto run = [&](auto spawn) {
    std::promise<int> nice;
    auto got = nice.get_future();
    (runtime.*spawn)([&nice] { nice.set_value(nice_now()); });
    return got.get();
  };
  for (int round = 0; round < 2; ++round) {
    // A test started at or below the background level already: nothing to lower.
    EXPECT_EQ(run(&vorn::Runtime::spawn_background), std::max(start, vorn::kReadNice)) << "round " << round;
    EXPECT_EQ(run(&vorn::Runtime::spawn_blocking), start) << "round " << round;
  }
}

// Another process's threads: each is lowered to the level asked for, and one already lower stays there.
TEST(ThreadPriority, LowersEveryThreadOfAnotherProcess) {
  const int start = nice_now();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Its main thread at the test's level, a helper already lowered further.
    std::thread helper([&] {
      (void)lower_this_thread_priority(start + 6);
      (void)!write(ready[1], "h", 1);
      while (true) pause();
    });
    while (true) pause();
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(vorn::lower_process_priority(child, start + 3));
  std::map<bool, int> nice;  // by "is the main thread"
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/task")) {
    int tid = std::stoi(entry.path().filename().string());
    nice[tid == child] = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(nice[true], capped(start + 3)) << "the main thread";
  EXPECT_EQ(nice[false], capped(start + 6)) << "the helper, lower already";
  EXPECT_FALSE(vorn::lower_process_priority(child, start + 3)) << "a process that is gone";
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
