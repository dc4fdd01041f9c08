/*
 * Checks where a popup lands on a display. popup_extent turns a display, a word's rectangle in
 * fractions of it and an unscaled popup size into pixel doubles, and popup_bounds turns those into
 * integers. The worked placements come first, then rounding on hand-made extents, then displays
 * and rectangles that have no sensible answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "watch/popup.hpp"

namespace vorn::watch {
namespace {

platform::MonitorInfo display(double x, double y, double w, double h, double scale = 1) {
  return {1, "d", x, y, w, h, scale, false};
}

TEST(PopupPlacement, WorkedPlacements) {
  // The first row traced: the rectangle's centre at 960 less half of 392 gives x 764, and its
  // bottom at 496.8 plus a margin of 14 gives 510.8, so y is 511. Scale 1.25 makes the size 490 by
  // 375 and the margin 17.5.
  struct Case {
    const char* name;
    platform::MonitorInfo monitor;
    ocr::Box rect;
    double width, height;
    shell::Bounds expected;
  } cases[] = {
      {"preview on 1080p", display(0, 0, 1920, 1080), kPreviewRect, 392, 300, {764, 511, 392, 300}},
      {"scaled 1440p", display(0, 0, 2560, 1440, 1.25), kPreviewRect, 392, 300, {1035, 680, 490, 375}},
      {"bottom right: right margin, above",
       display(0, 0, 1920, 1080),
       {0.9f, 0.9f, 0.05f, 0.03f},
       392,
       300,
       {1514, 658, 392, 300}},
      {"short display: top margin", display(0, 0, 1920, 400), {0.5f, 0.5f, 0.1f, 0.1f}, 392, 300, {860, 14, 392, 300}},
      {"second display at 1.5",
       display(1920, 0, 1920, 1080, 1.5),
       {0, 0.1f, 0.05f, 0.03f},
       392,
       300,
       {1941, 161, 588, 450}},
      {"hotkey notice", display(0, 0, 1920, 1080), kNoticeRect, 420, 96, {750, 36, 420, 96}},
  };
  for (const auto& c : cases) {
    auto b = popup_bounds(popup_extent(c.monitor, c.rect, c.width, c.height));
    EXPECT_EQ(b.x, c.expected.x) << c.name;
    EXPECT_EQ(b.y, c.expected.y) << c.name;
    EXPECT_EQ(b.width, c.expected.width) << c.name;
    EXPECT_EQ(b.height, c.expected.height) << c.name;
  }
}

// Halves go away from zero, so -14.5 gives -15. A negative or NaN size becomes 0, and 1e12 stops
// at INT32_MAX.
TEST(PopupPlacement, RoundsAwayFromZeroAndSaturates) {
  struct Case {
    PopupExtent extent;
    shell::Bounds expected;
  } cases[] = {
      {{14.5, -14.5, 391.5, 0.4, false}, {15, -15, 392, 0}},
      {{-0.5, 0.49, -3, 1e12, false}, {-1, 0, 0, INT32_MAX}},
      {{1e12, -1e12, std::nan(""), std::nan(""), false}, {INT32_MAX, INT32_MIN, 0, 0}},
  };
  for (const auto& c : cases) {
    auto b = popup_bounds(c.extent);
    EXPECT_EQ(b.x, c.expected.x);
    EXPECT_EQ(b.y, c.expected.y);
    EXPECT_EQ(b.width, c.expected.width);
    EXPECT_EQ(b.height, c.expected.height);
  }
}

TEST(PopupPlacement, NarrowOrBrokenDisplaysStillGiveAPlace) {
  // Narrower than popup and margins: the right margin wins, so the popup hangs off the left edge.
  auto narrow = popup_bounds(popup_extent(display(0, 0, 300, 1080), kPreviewRect, 392, 300));
  EXPECT_EQ(narrow.x, 300 - 392 - 14);
  auto nan = std::numeric_limits<double>::quiet_NaN();
  auto broken = popup_bounds(popup_extent(display(nan, 0, nan, 1080, nan), kPreviewRect, 392, 300));
  EXPECT_EQ(broken.x, 0);
  EXPECT_EQ(broken.width, 0);
  // The size takes nothing from the rectangle, so a NaN rectangle leaves the width at 392.
  auto nan_rect = popup_bounds(popup_extent(display(0, 0, 1920, 1080), {NAN, NAN, NAN, NAN}, 392, 300));
  EXPECT_EQ(nan_rect.width, 392);
}

}  // namespace
}  // namespace vorn::watch
