// Global hotkeys: the accelerator grammar, and real key grabs on Xvfb pressed with xdotool.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/linux/hotkeys.hpp"
#include "support/xvfb.hpp"

#include <X11/keysym.h>

namespace vorn::platform {
namespace {

TEST(Accelerator, ParsesModifiersAndOneKeyWithoutRegardToCase) {
  struct Case {
    const char* text;
    unsigned modifiers;
    std::uint32_t keysym;
  };
  // Cmd and Command alone mean Super, while the forms with "Or" mean Control. A letter gives its
  // lower-case keysym even with Shift, as XK_e for "shift+e", and a key may stand without
  // modifiers, as F24 does.
  const Case cases[] = {
      {"CommandOrControl+Shift+Space", kControl | kShift, XK_space},
      {"commandorcontrol+shift+e", kControl | kShift, XK_e},
      {"CmdOrCtrl+Alt+F12", kControl | kAlt, XK_F12},
      {"CmdOrControl+Option+1", kControl | kAlt, XK_1},
      {"CommandOrCtrl+Super+Up", kControl | kSuper, XK_Up},
      {"Ctrl+ArrowLeft", kControl, XK_Left},
      {"Control+KeyQ", kControl, XK_q},
      {"Cmd+Digit9", kSuper, XK_9},
      {"Command+Shift+Minus", kSuper | kShift, XK_minus},
      {"Alt+Numpad3", kAlt, XK_KP_3},
      {"Alt+NumpadAdd", kAlt, XK_KP_Add},
      {"Shift+Backquote", kShift, XK_grave},
      {"Ctrl+PageDown", kControl, XK_Next},
      {"Ctrl+Shift+Enter", kControl | kShift, XK_Return},
      {"F24", 0, XK_F24},
      {"Space", 0, XK_space},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->keysym, c.keysym) << c.text;
  }
}

TEST(Accelerator, RefusesWhatIsNotOneKeyAfterModifiers) {
  // Empty parts are refused wherever they stand, as in "Ctrl++E" and "Ctrl+E+". So are a key
  // before a modifier, a second key, an unknown modifier and numbers out of range: F24 parses but
  // F0 and F25 do not. Spaces are not trimmed.
  for (const char* text : {"", "Ctrl+Shift", "Ctrl++E", "Ctrl+E+", "E+Ctrl", "A+B", "Ctrl+Hyper+E", "Ctrl+F25",
                           "Ctrl+F0", "Ctrl+Numpad10", "Ctrl+KeyAB", " Ctrl+E", "Ctrl+Shift+Spacebar"}) {
    auto parsed = parse_accelerator(text);
    EXPECT_FALSE(parsed) << "`" << text << "` parsed";
    // The error is read only after a failed parse; the EXPECT above lets the loop go on to the
    // next text.
    if (!parsed) {
      EXPECT_FALSE(parsed.error().message.empty());
    }
  }
}

class GrabTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new testing::Xvfb(1024, 768, false); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override {
    if (!server->available() || !testing::program_exists("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }

  // The handler appends while the test thread polls, so each access takes the lock. copy() returns
  // the events by value, so a comparison needs no lock. The handler keeps a reference to this
  // object, so a test declares it before the hotkeys and it is destroyed after them.
  struct Seen {
    std::mutex lock;
    std::vector<std::pair<std::string, bool>> events;
    size_t size() {
      std::lock_guard guard(lock);
      return events.size();
    }
    std::vector<std::pair<std::string, bool>> copy() {
      std::lock_guard guard(lock);
      return events;
    }
  };

  static std::unique_ptr<GlobalHotkeys> start(Seen& seen) {
    auto handler = [&seen](const std::string& action, bool pressed) {
      std::lock_guard guard(seen.lock);
      seen.events.emplace_back(action, pressed);
    };
    auto hotkeys = GlobalHotkeys::start(handler);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the null result makes the caller's ASSERT stop the test.
    EXPECT_TRUE(hotkeys) << (hotkeys ? "" : hotkeys.error().message);
    return hotkeys ? std::move(*hotkeys) : nullptr;
  }

  // Waiting for xdotool to exit keeps the key strokes in order, but its exit does not mean that
  // the handler has run; the tests poll for that.
  static void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    pid_t pid = testing::spawn(args);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  static testing::Xvfb* server;
};
testing::Xvfb* GrabTest::server = nullptr;

TEST_F(GrabTest, PressAndReleaseReachTheHandlerAlsoWithCapsLockOn) {
  Seen seen;
  auto hotkeys = start(seen);
  ASSERT_TRUE(hotkeys);
  ASSERT_TRUE(hotkeys->register_hotkey("encounters", *parse_accelerator("CommandOrControl+Shift+E")));
  ASSERT_TRUE(hotkeys->register_hotkey("lens", *parse_accelerator("CommandOrControl+Shift+Space")));

  xdotool({"key", "ctrl+shift+e"});
  ASSERT_TRUE(testing::eventually([&] { return seen.size() >= 2; }));
  // X matches a key grab on its exact modifiers, and Caps Lock counts as one. A grab for Control
  // and Shift alone would miss this press, so the registration has to cover the locked state too.
  xdotool({"key", "Caps_Lock"});
  xdotool({"key", "ctrl+shift+space"});
  // Toggled back, as the lock would otherwise stay on in the server that the later tests share.
  xdotool({"key", "Caps_Lock"});
  ASSERT_TRUE(testing::eventually([&] { return seen.size() >= 4; }));
  xdotool({"key", "ctrl+e"});  // not bound: Shift is missing
  // An event that must not come cannot be polled for, so a wrong one gets time to arrive before
  // the exact comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::pair<std::string, bool>> expected{
      {"encounters", true}, {"encounters", false}, {"lens", true}, {"lens", false}};
  EXPECT_EQ(seen.copy(), expected);
}

TEST_F(GrabTest, AHeldKeyIsOnePressNotARepeatingOne) {
  Seen seen;
  auto hotkeys = start(seen);
  ASSERT_TRUE(hotkeys);
  ASSERT_TRUE(hotkeys->register_hotkey("lens", *parse_accelerator("Ctrl+Shift+L")));
  xdotool({"keydown", "ctrl+shift+l"});
  // While a key is held, X repeats it as further press events, often paired with releases. Without
  // filtering, the list would grow beyond one pair.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past the server's repeat delay
  xdotool({"keyup", "ctrl+shift+l"});
  ASSERT_TRUE(testing::eventually([&] { return seen.size() >= 2; }));
  // Two events could also be the start of a repeating series, so later ones get time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::pair<std::string, bool>> expected{{"lens", true}, {"lens", false}};
  EXPECT_EQ(seen.copy(), expected);
}

TEST_F(GrabTest, ACombinationTakenByAnotherClientOrTheOtherActionIsRefused) {
  // Each GlobalHotkeys acts as an X client of its own, so two of them in one process can stand for
  // two programs.
  Seen first_seen, second_seen;
  auto first = start(first_seen);
  auto second = start(second_seen);
  ASSERT_TRUE(first && second);
  auto combo = *parse_accelerator("Ctrl+Alt+K");
  ASSERT_TRUE(first->register_hotkey("lens", combo));

  // The X server refuses a key grab that another client holds, and that refusal has to come back
  // as this error.
  auto taken = second->register_hotkey("encounters", combo);
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().message.find("another program"), std::string::npos) << taken.error().message;
  // The server lets one client grab the same key again, so this refusal has to come from the
  // object's own record of its hotkeys.
  auto twice = first->register_hotkey("encounters", combo);
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message.find("already registered"), std::string::npos) << twice.error().message;

  // A refused grab leaves nothing behind, and unregistering frees the combination for others.
  xdotool({"key", "ctrl+alt+k"});
  // The first owner still gets its press and release after both refusals.
  ASSERT_TRUE(testing::eventually([&] { return first_seen.size() >= 2; }));
  first->unregister_all();
  EXPECT_TRUE(second->register_hotkey("encounters", combo));
  xdotool({"key", "ctrl+alt+k"});
  ASSERT_TRUE(testing::eventually([&] { return second_seen.size() >= 2; }));
  // Read after the second client has its pair: still the two events from before unregister_all, so
  // the first no longer hears the combination.
  EXPECT_EQ(first_seen.size(), 2u);
}

}  // namespace
}  // namespace vorn::platform
