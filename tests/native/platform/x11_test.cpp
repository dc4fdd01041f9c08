// A connection whose X server goes away: the program's handler runs instead of Xlib's own exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/linux/x11.hpp"
#include "support/xvfb.hpp"

namespace vorn {
namespace {

// The outcome of a child process, or nullopt when it is still running at the deadline (then killed).
std::optional<int> wait_status(pid_t child, std::chrono::seconds limit) {
  int status = 0;
  if (testing::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limit)) return status;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return std::nullopt;
}

TEST(ConnectionLost, TheHandlerRunsOnTheThreadThatMetTheBrokenConnectionAndXlibDoesNotEndTheProcess) {
  auto server = std::make_unique<testing::Xvfb>(320, 240);
  if (!server->available()) GTEST_SKIP() << "Xvfb is not installed";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // In a process of its own: the handler is process-wide and the connection ends broken.
    auto connection = x11::take_connection();
    if (!connection) ::_exit(3);
    Display* display = (*connection)->display.get();
    std::atomic<bool> lost{false};
    std::atomic<std::thread::id> lost_on{};
    x11::on_connection_lost([&] {
      lost_on = std::this_thread::get_id();
      lost = true;
    });
    std::thread worker([display] {
      for (;;) {
        XNoOp(display);
        XSync(display, False);
      }
    });
    const std::thread::id worker_id = worker.get_id();
    worker.detach();
    (void)::write(ready[1], "r", 1);
    while (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::_exit(lost_on.load() == worker_id ? 0 : 4);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  server.reset();  // the X server goes away

  auto status = wait_status(child, std::chrono::seconds(30));
  ASSERT_TRUE(status) << "the handler never ran";
  ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "1: Xlib ended the process itself; 4: the handler ran on another thread";
}

}  // namespace
}  // namespace vorn
