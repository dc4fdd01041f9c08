// A detected line made ready for Tesseract: the crop, its looks, and the ruby taken off it. Pictures
// and boxes built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ocr/line_crop.hpp"

namespace vorn::ocr {
namespace {

// Light vertical strokes (`stroke` px wide every `period` px, level 235) across [x0, x1) x [y0, y1) on
// a dark ground.
capture::Capture light_strokes(std::uint32_t width, std::uint32_t height, std::uint32_t x0, std::uint32_t x1,
                               std::uint32_t y0, std::uint32_t y1, std::uint32_t period, std::uint32_t stroke) {
  capture::Capture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.assign(size_t(width) * height * 4, 20);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      if (x % period < stroke) {
        auto* p = &picture.rgba[(size_t(y) * width + x) * 4];
        p[0] = p[1] = p[2] = 235;
      }
  return picture;
}

// The crop's pixel over a picture point, through the crop's origin and scale.
std::uint8_t crop_pixel(const LineCrop& crop, float picture_x, float picture_y) {
  auto cx = std::uint32_t((picture_x - crop.origin_x) * crop.scale);
  auto cy = std::uint32_t((picture_y - crop.origin_y) * crop.scale);
  return crop.grey[size_t(cy) * crop.width + cx];
}

TEST(LineCrop, LightTextOnDarkIsInvertedAndTheCropMapsBack) {
  // Light strokes 3 px wide, the detector's box around them.
  auto picture = light_strokes(200, 100, 50, 150, 40, 60, 8, 3);
  auto crop = prepare_line_crop(picture, {40, 30, 120, 40, 1, false});
  EXPECT_TRUE(crop.inverted);
  EXPECT_NEAR(crop.scale, kCropLineHeight / 40, 0.02);
  EXPECT_LT(crop_pixel(crop, 57.5f, 50), 60);  // a light stroke, now dark
  EXPECT_GT(crop_pixel(crop, 45, 35), 200);    // the dark ground, now light
  EXPECT_GT(crop_pixel(crop, 61, 50), 200);    // between strokes

  // The second look keeps the strokes black on white and drops a lone speck.
  crop.grey[size_t(3) * crop.width + 3] = 0;
  auto second = extreme_pixels_only(crop);
  for (auto g : second.grey) ASSERT_TRUE(g == 0 || g == 255);
  EXPECT_EQ(second.grey[size_t(3) * crop.width + 3], 255);
  EXPECT_EQ(crop_pixel(second, 57.5f, 50), 0);
}

TEST(LineCrop, OnlyAVariedGroundAroundTheLineIsBusy) {
  // Light strokes 3 px wide every 10 px, rows 40-80; the box (rows 44-76) cuts them, as the detector's
  // tight box around a line of a dense page does, or holds them with ground around.
  struct Case {
    const char* name;
    bool scene;  // the ground varies in broad patches behind the line
    float top, height;
    bool busy;
  };
  const Case cases[] = {
      {"glyphs crossing the rim of a flat ground", false, 44, 32, false},
      {"glyphs inside the box on a flat ground", false, 30, 60, false},
      {"glyphs on a scene", true, 30, 60, true},
      {"glyphs crossing the rim on a scene", true, 44, 32, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = light_strokes(260, 120, 50, 210, 40, 80, 10, 3);
    if (c.scene)
      for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
          auto* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
          if (p[0] == 20) p[0] = p[1] = p[2] = std::uint8_t(20 + ((x / 7 + y / 5) % 4) * 35);
        }
    auto crop = prepare_line_crop(picture, {40, c.top, 180, c.height, 1, false});
    EXPECT_EQ(crop.busy_ground, c.busy);
  }
}

TEST(LineCrop, ALargeLineTurnsBlackAndWhiteAtItsOwnSizeAndStaysInPlace) {
  // Strokes 12 px wide in a box 180 px across: the crop shrinks the line.
  auto picture = light_strokes(800, 300, 64, 736, 90, 210, 32, 12);
  auto crop = prepare_line_crop(picture, {40, 60, 720, 180, 1, false});
  ASSERT_LT(crop.scale, 1.0f);
  for (int band : {kWideBand, kNarrowBand}) {
    SCOPED_TRACE(band);
    auto look = extreme_pixels_only(crop, band);
    ASSERT_EQ(look.width, crop.width);
    ASSERT_EQ(look.height, crop.height);
    for (auto g : look.grey) ASSERT_TRUE(g == 0 || g == 255);
    for (float x = 70; x < 736; x += 32) {
      EXPECT_EQ(crop_pixel(look, x, 150), 0) << x;         // a stroke's middle
      EXPECT_EQ(crop_pixel(look, x + 16, 150), 255) << x;  // between strokes
    }
    EXPECT_EQ(crop_pixel(look, 300, 70), 255);  // ground above the line
  }
}

TEST(DropSpecks, NoiseGoesButAGlyphsOwnMarksStay) {
  // A 20 x 20 glyph, a voicing mark 3 px off its corner, and a speck of the same size far from both.
  LineCrop crop;
  crop.width = 100;
  crop.height = 60;
  crop.grey.assign(100 * 60, 255);
  auto paint = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    for (std::uint32_t y = y0; y < y0 + h; ++y)
      for (std::uint32_t x = x0; x < x0 + w; ++x) crop.grey[size_t(y) * 100 + x] = 0;
  };
  paint(20, 20, 20, 20);
  paint(43, 14, 3, 3);
  paint(80, 45, 3, 3);
  drop_specks(crop, 30, 6);
  EXPECT_EQ(crop.grey[size_t(30) * 100 + 30], 0);
  EXPECT_EQ(crop.grey[size_t(15) * 100 + 44], 0);
  EXPECT_EQ(crop.grey[size_t(46) * 100 + 81], 255);
}

TEST(WithoutReadings, RubyGoesToTheLineUnderItAndALineWithRubyStaysALine) {
  using ocr_neural::TextBox;
  struct Case {
    std::string what;
    std::vector<TextBox> boxes;
    std::vector<size_t> lines;                  // indexes into boxes, in order
    std::vector<std::vector<size_t>> readings;  // per kept line
  };
  const TextBox upper_ruby{243, 790, 37, 27, 1, false}, upper{238, 800, 417, 62, 1, false},
      lower{234, 866, 471, 81, 1, false}, lower_ruby{240, 850, 60, 22, 1, false};
  const std::vector<Case> cases{
      {"ruby over its line", {upper_ruby, upper}, {1}, {{0}}},
      // The upper line's box came apart from most of its ruby and is a little shorter than the lower
      // one, whose box holds its own ruby: it sits where the lower line's ruby would.
      {"two ruby lines close together", {upper_ruby, upper, lower}, {1, 2}, {{0}, {}}},
      {"two ruby lines, each with a ruby box", {upper_ruby, upper, lower_ruby, lower}, {1, 3}, {{0}, {2}}},
      {"lines without ruby", {upper, TextBox{238, 960, 417, 62, 1, false}}, {0, 1}, {{}, {}}},
      // Two kana of ruby right of a column come as a box about as tall as wide, taken for horizontal.
      {"a short piece of ruby beside a column",
       {TextBox{1079, 113, 63, 569, 1, true}, TextBox{1140, 409, 16, 21, 1, false}},
       {0},
       {{1}}},
      {"a short word beside a column is no ruby",
       {TextBox{1079, 113, 63, 569, 1, true}, TextBox{1150, 409, 45, 20, 1, false}},
       {0, 1},
       {{}, {}}},
  };
  auto same = [](const TextBox& a, const TextBox& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = without_readings(c.boxes);
    ASSERT_EQ(out.lines.size(), c.lines.size());
    ASSERT_EQ(out.readings.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_TRUE(same(out.lines[i], c.boxes[c.lines[i]])) << i;
      ASSERT_EQ(out.readings[i].size(), c.readings[i].size()) << i;
      for (size_t k = 0; k < c.readings[i].size(); ++k)
        EXPECT_TRUE(same(out.readings[i][k], c.boxes[c.readings[i][k]]));
    }
  }
}

TEST(WithoutReadings, TheDetectorsOrderDoesNotChangeWhichBoxesAreRuby) {
  // A stack of boxes, each small enough and close enough over the next to be its ruby: the smallest
  // could read either of the two under it and reads the nearer. Each box with ruby of its own is a line.
  using ocr_neural::TextBox;
  const std::vector<TextBox> stack{{110, 250, 40, 45, 1, false},
                                   {100, 280, 400, 60, 1, false},
                                   {100, 330, 500, 78, 1, false},
                                   {100, 400, 600, 100, 1, false}};
  std::vector<size_t> order{0, 1, 2, 3};
  do {
    std::vector<TextBox> boxes;
    for (size_t i : order) boxes.push_back(stack[i]);
    auto out = without_readings(boxes);
    // Each line by its top edge, with the tops of its readings.
    std::map<float, std::vector<float>> lines;
    for (size_t i = 0; i < out.lines.size(); ++i)
      for (auto& reading = lines[out.lines[i].y]; const auto& r : out.readings[i]) reading.push_back(r.y);
    const std::map<float, std::vector<float>> want{{280, {250}}, {330, {}}, {400, {}}};
    EXPECT_EQ(lines, want) << ::testing::PrintToString(order);
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace vorn::ocr
