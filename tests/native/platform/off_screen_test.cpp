// Waiting for a hidden window to leave the screen, against a real X server with and without a
// compositing manager.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/linux/displays.hpp"
#include "platform/linux/off_screen.hpp"
#include "support/xvfb.hpp"

namespace vorn::platform {
namespace {

using namespace std::chrono_literals;
using testing::solid;

TEST(LooksHidden, OnlyAWindowThatCanShowNothingCounts) {
  struct Case {
    const char* what;
    TopLevelLook look;
    bool hidden;
  };
  const Case cases[] = {
      {"mapped at full size", {true, 1920, 1080, std::nullopt}, false},
      {"mapped, fully opaque", {true, 1920, 1080, 0xffffffffu}, false},
      {"nearly transparent still shows", {true, 1920, 1080, 1u}, false},
      {"two pixels still show", {true, 2, 1, std::nullopt}, false},
      {"unmapped", {false, 1920, 1080, 0xffffffffu}, true},
      {"shrunk to one pixel", {true, 1, 1, 0xffffffffu}, true},
      {"fully transparent", {true, 1920, 1080, 0u}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_hidden(c.look), c.hidden) << c.what;
}

// The red of the window at (x, y) in a capture of the whole screen.
std::uint8_t red_at(int x, int y) {
  auto monitor = pick_monitor(std::nullopt);
  if (!monitor) return 0;
  auto pixels = capture_monitor(*monitor);
  if (!pixels) return 0;
  return pixels->rgba[(size_t(y) * pixels->width + x) * 4];
}

// One server for all: a kept X connection must not outlive its server under a display name that a new
// server takes over.
class OffScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new testing::Xvfb(640, 480); }
  static void TearDownTestSuite() {
    testing::stop(compositor);
    delete server;
  }
  void SetUp() override {
    if (!server->available()) GTEST_SKIP() << "Xvfb is not installed";
  }
  // Starts or ends xcompmgr; false when it cannot run here. It runs once it owns the screen's
  // compositing manager selection.
  static bool compositing(bool on) {
    if (on && compositor <= 0) {
      if (!testing::program_exists("xcompmgr")) return false;
      compositor = testing::spawn({"xcompmgr"});
    }
    if (!on) testing::stop(compositor);
    Display* d = XOpenDisplay(server->display().c_str());
    Atom selection = XInternAtom(d, "_NET_WM_CM_S0", False);
    bool reached = testing::eventually([&] { return (XGetSelectionOwner(d, selection) != None) == on; });
    XCloseDisplay(d);
    return reached;
  }
  static testing::Xvfb* server;
  static pid_t compositor;
};
testing::Xvfb* OffScreenTest::server = nullptr;
pid_t OffScreenTest::compositor = -1;

TEST_F(OffScreenTest, WithoutACompositorAHiddenWindowIsGoneAtOnce) {
  ASSERT_TRUE(compositing(false));
  testing::PictureWindow window(solid(200, 100, 255, 0, 0), 40, 40, true);
  XUnmapWindow(window.display(), window.id());
  XSync(window.display(), False);
  auto outcome = wait_off_screen(window.id(), 200ms);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, OffScreen::NoCompositor);
}

TEST_F(OffScreenTest, TheWaitEndsOnceTheCompositorHasPaintedTheWindowAway) {
  if (!compositing(true)) GTEST_SKIP() << "xcompmgr is not installed or did not start";
  testing::PictureWindow window(solid(200, 100, 255, 0, 0), 40, 40, true);
  ASSERT_TRUE(testing::eventually([] { return red_at(140, 90) == 255; })) << "the window never showed";
  // While the manager is held, the window is hidden in the server yet still on the screen.
  ::kill(compositor, SIGSTOP);
  XUnmapWindow(window.display(), window.id());
  XSync(window.display(), False);
  auto held = wait_off_screen(window.id(), 100ms);
  std::uint8_t red_while_held = red_at(140, 90);
  ::kill(compositor, SIGCONT);
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(*held, OffScreen::TimedOut);
  EXPECT_EQ(red_while_held, 255);

  auto outcome = wait_off_screen(window.id(), 10s);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, OffScreen::Repainted);
  EXPECT_NE(red_at(140, 90), 255);
}

TEST_F(OffScreenTest, AWindowStillShownEndsTheWaitAtItsBound) {
  if (!compositing(true)) GTEST_SKIP() << "xcompmgr is not installed or did not start";
  testing::PictureWindow window(solid(200, 100, 255, 0, 0), 40, 40, true);
  auto outcome = wait_off_screen(window.id(), 50ms);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, OffScreen::TimedOut);
}

TEST_F(OffScreenTest, AWindowAlreadyDestroyedCountsAsHidden) {
  if (!compositing(true)) GTEST_SKIP() << "xcompmgr is not installed or did not start";
  Window gone = None;
  {
    testing::PictureWindow window(solid(200, 100, 255, 0, 0), 40, 40, true);
    // On the screen through the manager first: a manager that has only just taken the screen may not
    // yet listen for the paint the wait asks of it, and a window never shown proves nothing.
    ASSERT_TRUE(testing::eventually([] { return red_at(140, 90) == 255; })) << "the window never showed";
    gone = window.id();
  }
  auto outcome = wait_off_screen(gone, 2s);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, OffScreen::Repainted);
  EXPECT_NE(red_at(140, 90), 255);
}

}  // namespace
}  // namespace vorn::platform
