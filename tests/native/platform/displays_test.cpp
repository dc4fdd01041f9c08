// Displays and capture against a real X server (Xvfb).
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "platform/linux/displays.hpp"
#include "support/xvfb.hpp"

namespace vorn::platform {
namespace {

using testing::solid;

// One server serves the whole suite, so a window or a switch left over from one test is still
// there for the next.
class DisplaysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new testing::Xvfb(1920, 1080); }
  static void TearDownTestSuite() {
    delete server;
    // The switch is global to the process. A failed ASSERT returns from a test before that test's
    // own restoring line, so it is turned back on here as well.
    set_shared_memory_enabled(true);
  }
  void SetUp() override {
    if (!server->available()) GTEST_SKIP() << "Xvfb is not installed";
  }
  static testing::Xvfb* server;
};
testing::Xvfb* DisplaysTest::server = nullptr;

TEST_F(DisplaysTest, TheScreenIsListedAsOneDisplayWithAStableId) {
  auto list = list_monitors();
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  const Monitor& m = list->front();
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.width, 1920u);
  EXPECT_EQ(m.height, 1080u);
  // Zero cannot be a real id, because choose_monitor takes an id of 0 to mean the display under
  // the cursor. The id must also follow from the name alone, which is what keeps it equal across
  // two listings.
  EXPECT_NE(m.id, 0u);
  EXPECT_EQ(m.id, monitor_id_for_name(m.name));
  auto again = list_monitors();
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front().id, m.id);
}

TEST_F(DisplaysTest, MonitorJsonHasItsMembersInOrderWithFloatNumbers) {
  MonitorInfo info{7, "DP-1", 0, 0, 1920, 1080, 1.0, false};
  std::string out;
  serialize_monitor(info, out);
  EXPECT_EQ(out,
            R"({"id":7,"name":"DP-1","x":0.0,"y":0.0,"width":1920.0,"height":1080.0,"scale":1.0,"logical":false})");
  // A fraction is kept as it is, and a scale that is not a number becomes null, since JSON has no
  // NaN.
  info.x = -1280.5;
  info.scale = std::nan("");
  out.clear();
  serialize_monitor(info, out);
  EXPECT_EQ(
      out, R"({"id":7,"name":"DP-1","x":-1280.5,"y":0.0,"width":1920.0,"height":1080.0,"scale":null,"logical":false})");
}

TEST_F(DisplaysTest, CaptureHoldsWhatIsOnScreenWithSharedMemoryAndWithout) {
  // Red covers x 100 to 399 and y 150 to 349; blue covers x 1800 to 1849 and y 1000 to 1049.
  testing::PictureWindow red(solid(300, 200, 220, 30, 40), 100, 150, true);
  testing::PictureWindow blue(solid(50, 50, 10, 20, 230), 1800, 1000, true);
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "XShm" : "XGetImage");
    set_shared_memory_enabled(shared);
    auto shot = capture_screen(std::nullopt);
    ASSERT_TRUE(shot) << shot.error().message;
    const Pixels& p = shot->pixels;
    ASSERT_EQ(p.width, 1920u);
    ASSERT_EQ(p.height, 1080u);
    ASSERT_EQ(p.rgba.size(), size_t(1920) * 1080 * 4);
    auto at = [&](int x, int y) {
      // Rows are packed without padding, four bytes to a pixel: (100, 150) starts at (150 * 1920 +
      // 100) * 4 = 1152400.
      const auto* px = &p.rgba[(size_t(y) * 1920 + x) * 4];
      return std::array<int, 4>{px[0], px[1], px[2], px[3]};
    };
    // The first and last pixel of the red window, then the one diagonally past it, catch a shift
    // by a single pixel. The colours have unequal channels, so swapping red and blue would give
    // 40, 30, 220 here and fail.
    EXPECT_EQ(at(100, 150), (std::array<int, 4>{220, 30, 40, 255}));
    EXPECT_EQ(at(399, 349), (std::array<int, 4>{220, 30, 40, 255}));
    EXPECT_NE(at(400, 350), (std::array<int, 4>{220, 30, 40, 255}));
    EXPECT_EQ(at(1849, 1049), (std::array<int, 4>{10, 20, 230, 255}));
    EXPECT_EQ(shot->monitor.width, 1920.0);
    EXPECT_FALSE(shot->monitor.logical);
  }
  set_shared_memory_enabled(true);
}

TEST_F(DisplaysTest, CaptureOfAMissingAreaFailsWithoutEndingTheProcess) {
  // The area starts at 5000, far beyond the 1920x1080 screen. Xlib's default error handler exits
  // the process on a protocol error, so both ways of capturing have to turn the failure into a
  // returned error.
  Monitor outside{1, "ghost", 5000, 5000, 100, 100, false};
  for (bool shared : {true, false}) {
    set_shared_memory_enabled(shared);
    auto pixels = capture_monitor(outside);
    ASSERT_FALSE(pixels);
    EXPECT_EQ(pixels.error().message.rfind("screen capture failed: ", 0), 0u) << pixels.error().message;
  }
  set_shared_memory_enabled(true);
}

TEST(ChooseMonitor, IdThenCursorThenPrimary) {
  // Left spans x 0 to 1919 and y 0 to 1079; right, the primary, spans x 1920 to 4479 and y -200 to
  // 1239.
  std::vector<Monitor> two{{11, "left", 0, 0, 1920, 1080, false}, {22, "right", 1920, -200, 2560, 1440, true}};
  struct Case {
    const char* name;
    std::optional<std::uint32_t> id;
    std::optional<std::pair<int, int>> cursor;
    std::optional<std::uint32_t> expected;
  };
  // The cases sit on the edges: (1919, 1079) is the last pixel of left and (1920, -200) the first
  // of right. An unreadable cursor gives 11 and not the primary's 22, which shows that it is
  // looked up as a point and does not skip to the last fallback.
  const std::vector<Case> cases{
      {"id of a display", 22, std::pair{10, 10}, 22},
      {"0 means the cursor", 0, std::pair{2000, 0}, 22},
      {"stale id falls back to the cursor", 99, std::pair{10, 10}, 11},
      {"no id, cursor on the left", std::nullopt, std::pair{1919, 1079}, 11},
      {"negative coordinates", std::nullopt, std::pair{1920, -200}, 22},
      {"unreadable cursor counts as (0, 0)", std::nullopt, std::nullopt, 11},
      {"cursor on no display: the primary", std::nullopt, std::pair{-50, -50}, 22},
  };
  for (const auto& c : cases) {
    auto chosen = choose_monitor(two, c.id, c.cursor);
    ASSERT_TRUE(chosen) << c.name;
    EXPECT_EQ(chosen->id, *c.expected) << c.name;
  }
  std::vector<Monitor> no_primary{{11, "left", 0, 0, 100, 100, false}};
  // The cursor is outside the 100x100 display and nothing is marked primary, so the choice fails;
  // the first in the list is not taken as a last resort.
  auto none = choose_monitor(no_primary, std::nullopt, std::pair{500, 500});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no monitor found");
}

TEST(NoDisplay, ListingAndCaptureFailWithATextAndMonitorsStaysEmpty) {
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", ":9999", 1);
  // pick_monitor needs the list first, so a failure to list comes out of it as an error with this
  // prefix.
  auto picked = pick_monitor(std::nullopt);
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error().message.rfind("cannot list monitors: ", 0), 0u);
  EXPECT_FALSE(list_monitors());
  if (saved.empty())
    ::unsetenv("DISPLAY");
  else
    ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace vorn::platform
