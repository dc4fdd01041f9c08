// The solid-fill look at a large light line on a scene where a pale, grainy patch touches a glyph.
#include "ocr/solid_text.hpp"

#include <gtest/gtest.h>

#include "ocr/grainy_picture.hpp"
#include "ocr/hybrid.hpp"

namespace vorn::ocr {
namespace {

// 600 x 200 on a dark grainy ground (60 +-20): three white bars (255), 12 x 100 px; a pale patch
// (245 +-20, about half its pixels as white as the bars) touches the first bar's right side.
capture::Capture bars_by_a_pale_patch() {
  testing::GreyCanvas c(600, 200, 60, 11);
  for (int y = 60; y < 140; ++y)
    for (int x = 112; x < 180; ++x) c.level[size_t(y) * c.width + x] = std::clamp(245 + c.grain(), 0, 255);
  for (int bar = 0; bar < 3; ++bar) c.paint(100 + bar * 150, 50, 112 + bar * 150, 150, 255);
  return c.picture();
}

TEST(SolidText, KeepsTheGlyphsButNotAPalePatchThatReachesTheirLevel) {
  auto picture = bars_by_a_pale_patch();
  auto crop = prepare_line_crop(picture, {80, 40, 440, 120, 1, false});
  ASSERT_TRUE(crop.inverted);
  auto at = [](const LineCrop& look, int x, int y) {
    return look.grey[size_t((float(y) - look.origin_y) * look.scale) * look.width +
                     size_t((float(x) - look.origin_x) * look.scale)];
  };
  auto patch_black = [&](const LineCrop& look) {
    int black = 0, all = 0;
    for (int y = 70; y < 130; y += 2)
      for (int x = 124; x < 170; x += 2, ++all) black += at(look, x, y) < 128;
    return double(black) / all;
  };
  // The widest band of the other looks takes the patch in whole, merged with the bar.
  EXPECT_GT(patch_black(extreme_pixels_only(crop)), 0.9);
  auto solid = solid_text_only(crop);
  ASSERT_TRUE(solid.has_value());
  EXPECT_LT(patch_black(*solid), 0.05);
  for (int bar = 0; bar < 3; ++bar) EXPECT_EQ(at(*solid, 106 + bar * 150, 100), 0) << bar;
}

TEST(SolidText, LeavesALineTheCropDidNotShrink) {
  // At a small line's own size the opening would wipe its one-pixel strokes away.
  auto picture = bars_by_a_pale_patch();
  EXPECT_FALSE(solid_text_only(prepare_line_crop(picture, {80, 90, 440, 30, 1, false})).has_value());
}

}  // namespace
}  // namespace vorn::ocr
