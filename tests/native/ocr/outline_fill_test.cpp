// The fill-only look at an outlined line: which pixels of a crop count as the glyphs' fill.
#include "ocr/outline_fill.hpp"

#include <gtest/gtest.h>

#include "ocr/grainy_picture.hpp"
#include "ocr/hybrid.hpp"

namespace vorn::ocr {
namespace {

// 400 x 120 with grainy ground at `ground` (+-20): four light bars (level 250), 8 x 40 px, each with a
// soft one-pixel edge (level 140) and a 4 px dark rim (level 10); the first bar's rim has a gap on its
// right where a pale patch of the scene (level 200) meets its fill.
capture::Capture outlined_bars(int ground) {
  testing::GreyCanvas c(400, 120, ground, 7);
  for (int bar = 0; bar < 4; ++bar) {
    int x = 60 + bar * 60;
    c.paint(x - 5, 35, x + 13, 85, 10);  // rim
    c.paint(x - 1, 39, x + 9, 81, 140);  // soft edge
    c.paint(x, 40, x + 8, 80, 250);      // fill
  }
  c.paint(68, 50, 100, 70, 200);  // the patch, through the first bar's rim
  return c.picture();
}

TEST(OutlineFill, KeepsTheGlyphsWithTheirSoftEdgesButNotThePatchesOfTheSceneThatTouchThem) {
  // On a mid-grey ground the rim stands out from it; on a dark one it is the ground's own tone, and
  // the soft edges of strokes, which fade into it, must stay with the fill.
  struct Case {
    int ground;
    bool soft_edges_kept;
  };
  for (auto [ground, soft_edges_kept] : {Case{110, false}, Case{25, true}}) {
    SCOPED_TRACE(ground);
    auto picture = outlined_bars(ground);
    auto crop = prepare_line_crop(picture, {40, 36, 260, 48, 1, false});
    ASSERT_EQ(crop.scale, 1.0f);
    auto fill = outline_fill(crop);
    ASSERT_TRUE(fill.has_value());
    auto at = [&](int x, int y) {
      return fill->grey[size_t(float(y) - fill->origin_y) * fill->width + size_t(float(x) - fill->origin_x)];
    };
    for (int bar = 0; bar < 4; ++bar) {
      int x = 60 + bar * 60;
      EXPECT_EQ(at(x + 4, 60), 0) << bar;  // the fill
      if (soft_edges_kept) {
        EXPECT_EQ(at(x + 4, 39), 0) << bar;
      }
      EXPECT_EQ(at(x - 3, 60), 255) << bar;  // the rim
      EXPECT_EQ(at(x + 4, 83), 255) << bar;
    }
    for (int x = 76; x < 100; x += 4) EXPECT_EQ(at(x, 60), 255) << x;  // the patch, past the bar's edge
  }
}

}  // namespace
}  // namespace vorn::ocr
