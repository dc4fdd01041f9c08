// The window in front, with openbox managing windows on Xvfb.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/linux/foreground.hpp"
#include "support/temp_folder.hpp"
#include "support/xvfb.hpp"

namespace vorn::platform {
namespace {

TEST(ProcessName, StemOfTheExecutableOrOfTheGameUnderWineOrAnInterpreter) {
  using namespace std::string_literals;
  struct Case {
    std::string exe, cmdline, expected, window = {};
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
      {"/usr/lib/wine/wine-preloader", "", "Star Quest", "Star Quest"},
      // Started as "wine64 Quest.exe", or by Proton's loader, the game comes after the loader's path.
      {"/usr/lib/wine/wine64-preloader", "/usr/lib/wine/wine64\0Z:\\Games\\Star Quest\\Quest.EXE\0"s, "Quest"},
      {"/opt/proton/files/bin/wineserver", "wineserver\0"s, "Quest", "Quest"},
      {"/usr/bin/python3.11", "python3\0-u\0/home/me/games/star_quest.py\0"s, "star_quest", "Tk"},
      {"/usr/bin/python3.11", "python3\0-X\0dev\0lantern.py\0--windowed\0"s, "lantern"},
      {"/usr/bin/python3.11", "python3\0-m\0games.lantern\0"s, "lantern"},
      {"/usr/bin/python3.11", "python3\0main.py\0"s, "Star Quest", "Star Quest"},
      {"/usr/bin/python3.11", "python3\0-c\0import quest\0"s, "Quest Window", "Quest Window"},
      {"/usr/bin/python3.11", "python3\0"s, "python3"},
      {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "java\0-Xmx1g\0-jar\0/opt/Tides.jar\0"s, "Tides"},
      {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "java\0-cp\0lib/a.jar\0com.tides.Main\0"s, "Tides", "Tides"},
      {"/usr/bin/mono-sgen", "mono\0/opt/Quest/Quest.exe\0"s, "Quest"},
      {"/usr/bin/love", "love\0/home/me/games/lantern/\0"s, "lantern"},
      {"/usr/bin/node", "node\0--require\0hook.js\0quest.mjs\0"s, "quest"},
      {"/usr/bin/ruby3.1", "ruby\0-e\0puts 1\0"s, "ruby3"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_name(c.exe, c.cmdline, c.window), c.expected) << c.cmdline;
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

  EXPECT_FALSE(own_window_active());

  // Our own window in front: nothing to remember.
  testing::PictureWindow ours(grey(200, 100), 400, 300, false);
  activate_window(static_cast<std::int64_t>(ours.id()));
  ASSERT_TRUE(testing::eventually([&] { return testing::active_window() == ours.id(); }));
  EXPECT_FALSE(foreground_app());
  EXPECT_TRUE(own_window_active());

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

// The game's name from real processes: a Tk window of a script run by python3, and a window of a process
// whose executable is Wine's loader and whose command line carries the Windows program's path.
TEST_F(ForegroundTest, GamesRunByAnInterpreterOrWineAreNamedByTheirScriptOrProgram) {
  testing::TempFolder folder("vorn-foreground");
  auto front_name = [](Window window) -> std::string {
    activate_window(static_cast<std::int64_t>(window));
    std::optional<ForegroundApp> app;
    bool shown = testing::eventually([&] {
      app = foreground_app();
      return app && static_cast<Window>(app->handle) == window;
    });
    return shown ? app->name : "(not in front)";
  };

  // tail stands in for Wine's loader: it keeps running with the game's path on its command line.
  auto loader = folder.path() / "wine64-preloader";
  std::filesystem::copy_file("/usr/bin/tail", loader);
  pid_t wine = testing::spawn({loader.string(), "-f", "/dev/null", "Z:\\Games\\Star Quest\\Quest.exe"});
  {
    testing::PictureWindow game(grey(300, 200), 60, 60, false, wine);
    EXPECT_EQ(front_name(game.id()), "Quest");
  }
  testing::stop(wine);

  if (!testing::program_exists("python3") || !testing::program_exists("xprop") ||
      std::system("python3 -c 'import tkinter' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 with tkinter, or xprop, is not installed";
  // Tk names no process; game libraries (SDL) do, as the script does here.
  auto script = folder.path() / "star_quest.py";
  std::ofstream(script) << "import os, subprocess, tkinter\n"
                           "root = tkinter.Tk()\nroot.title('Star Quest')\nroot.geometry('300x200+80+80')\n"
                           "root.update()\n"
                           "subprocess.run(['xprop', '-name', 'Star Quest', '-f', '_NET_WM_PID', '32c', '-set',\n"
                           "                '_NET_WM_PID', str(os.getpid())], check=True)\n"
                           "root.mainloop()\n";
  pid_t python = testing::spawn({"python3", script.string()});
  Window shown = None;
  ASSERT_TRUE(testing::eventually([&] {
    // The window manager frames Tk's window: the client is the one that names the process.
    shown = testing::window_of_pid(static_cast<unsigned long>(python));
    return shown != None;
  })) << "no window of the script";
  EXPECT_EQ(front_name(shown), "star_quest");
  testing::stop(python);
}

TEST_F(ForegroundTest, ActivatingAWindowThatIsGoneIsHarmless) {
  activate_window(0x7fffff0);
  activate_window(-1);
  SUCCEED();
}

}  // namespace
}  // namespace vorn::platform
