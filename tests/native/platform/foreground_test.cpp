// The window in front, with openbox managing windows on Xvfb.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>

#include "platform/linux/foreground.hpp"
#include "support/xvfb.hpp"

namespace vorn::platform {
namespace {

TEST(ProcessName, StemOfTheExecutableOrOfTheGameUnderWine) {
  using namespace std::string_literals;
  struct Case {
    std::string exe, cmdline, expected;
  };
  const std::vector<Case> cases{
      {"/usr/bin/firefox-esr", "firefox-esr\0"s, "firefox-esr"},
      {"/opt/game/game.final.exe", "", "game.final"},
      {"/opt/game/.exe", "", ".exe"},
      {"/opt/game/runner", "", "runner"},
      {"/opt/game/old.bin (deleted)", "", "old"},
      {"/usr/lib/wine/wine64-preloader", "C:\\Games\\Chrono\\Chrono.exe\0-fullscreen\0"s, "Chrono"},
      {"/usr/bin/wine", "/home/me/games/Tales.exe\0"s, "Tales"},
      {"/usr/lib/wine/wine-preloader", "", "wine-preloader"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_name(c.exe, c.cmdline), c.expected) << c.exe;
  EXPECT_EQ(file_stem("/some/folder/"), "/some/folder/");
  EXPECT_EQ(file_stem(".."), "..");
}

class ForegroundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new testing::Xvfb(1280, 720, true); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override {
    if (!server->available() || !server->has_window_manager()) GTEST_SKIP() << "Xvfb or openbox is not installed";
  }
  static testing::Xvfb* server;
};
testing::Xvfb* ForegroundTest::server = nullptr;

capture::Capture grey(std::uint32_t w, std::uint32_t h) {
  capture::Capture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(size_t(w) * h * 4, 128);
  return p;
}

// A window of another process.
class ChildWindow {
 public:
  ChildWindow() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      testing::PictureWindow window(grey(300, 200), 50, 50, false);
      Window id = window.id();
      (void)!::write(ready[1], &id, sizeof id);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    (void)!::read(ready[0], &window_, sizeof window_);
    ::close(ready[0]);
  }
  ~ChildWindow() { testing::stop(pid_); }
  Window window() const { return window_; }

 private:
  pid_t pid_ = -1;
  Window window_ = None;
};

TEST_F(ForegroundTest, AnotherProgramsWindowIsNamedOursIsNot) {
  ChildWindow game;
  // A window manager that just started may not focus the first window it maps: ask for it.
  activate_window(static_cast<std::int64_t>(game.window()));
  ASSERT_TRUE(testing::eventually([&] { return testing::active_window() == game.window(); }));
  std::optional<ForegroundApp> app;
  ASSERT_TRUE(testing::eventually([&] { return (app = foreground_app()).has_value(); }));
  EXPECT_EQ(app->name, "test_platform");  // the child runs this test binary
  EXPECT_FALSE(app->bundle_id);
  EXPECT_EQ(static_cast<Window>(app->handle), testing::active_window());
  Window game_window = testing::active_window();

  // Our own window in front: nothing to remember.
  testing::PictureWindow ours(grey(200, 100), 400, 300, false);
  activate_window(static_cast<std::int64_t>(ours.id()));
  ASSERT_TRUE(testing::eventually([&] { return testing::active_window() == ours.id(); }));
  EXPECT_FALSE(foreground_app());

  // Giving the game its focus back.
  activate_window(app->handle);
  EXPECT_TRUE(testing::eventually([&] { return testing::active_window() == game_window; }));
}

TEST_F(ForegroundTest, AWindowThatNamesNoProcessIsNamedByItsTitle) {
  struct Case {
    const char* what;
    const char* wm_name;      // null: none
    const char* net_wm_name;  // null: none
    std::string expected;
  };
  const std::vector<Case> cases{
      {"the old title property", "Star Quest", nullptr, "Star Quest"},
      {"the UTF-8 title over the old one", "Hoshi", "星の冒険", "星の冒険"},
      {"no title at all", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // Process 0: the window does not say whose it is.
    testing::PictureWindow game(grey(300, 200), 60, 60, false, 0);
    Display* d = game.display();
    XDeleteProperty(d, game.id(), XA_WM_NAME);
    if (c.wm_name) XStoreName(d, game.id(), c.wm_name);
    if (c.net_wm_name)
      XChangeProperty(d, game.id(), XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(c.net_wm_name),
                      int(std::strlen(c.net_wm_name)));
    XSync(d, False);
    activate_window(static_cast<std::int64_t>(game.id()));
    ASSERT_TRUE(testing::eventually([&] { return testing::active_window() == game.id(); })) << c.what;
    std::optional<ForegroundApp> app;
    ASSERT_TRUE(testing::eventually([&] { return (app = foreground_app()).has_value(); })) << c.what;
    EXPECT_EQ(app->name, c.expected) << c.what;
    EXPECT_EQ(static_cast<Window>(app->handle), game.id()) << c.what;
  }
}

TEST_F(ForegroundTest, ActivatingAWindowThatIsGoneIsHarmless) {
  activate_window(0x7fffff0);
  activate_window(-1);
  SUCCEED();
}

}  // namespace
}  // namespace vorn::platform
