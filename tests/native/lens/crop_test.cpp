/*
 * Checks how a rectangle given in fractions of a capture becomes a pixel cut, how that cut is
 * saved as a JPEG, and how a Lens session turns into JSON. The first test is arithmetic alone; the
 * second passes the same kind of rectangle and padding to crop_image, then loads the file to
 * compare its size and colours with what was asked. The last one serialises a single LensSession
 * twice, first with its optional members empty and then with them set.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/image.hpp"
#include "lens/lens_commands.hpp"
#include "lens/session.hpp"
#include "support/temp_folder.hpp"

namespace vorn::lens {
namespace {

namespace fs = std::filesystem;

TEST(CropRect, PaddedClampedAndNeverEmpty) {
  struct Case {
    std::array<float, 4> rect;
    float pad;
    PixelRect expected;
  };
  // Padding is a share of the rectangle's own size, and the edges are cut to whole pixels before
  // the width is taken. Third row: 384 - 0.6 * 192 = 268.8 gives 268, the right edge 691.2 gives
  // 691, so the width is 423, not 422. A negative pad counts as 0; an empty, inverted or outside
  // rectangle still yields one pixel.
  const std::vector<Case> cases{
      {{0.25f, 0.5f, 0.25f, 0.05f}, 0.35f, {312, 521, 816, 91}},
      {{0.05f, 0.4f, 0.5f, 0.1f}, 0.35f, {0, 394, 1392, 183}},
      {{0.2f, 0.3f, 0.1f, 0.05f}, 0.6f, {268, 291, 423, 119}},
      {{0.2f, 0.3f, 0.1f, 0.05f}, -1.0f, {384, 324, 192, 54}},
      {{0, 0, 0, 0}, 0.6f, {0, 0, 1, 1}},
      {{1.5f, 0.5f, 0.1f, 0.1f}, 0.35f, {1919, 502, 1, 183}},
      {{0.3f, 0.3f, -0.1f, 0.05f}, 0.35f, {576, 305, 1, 91}},
  };
  for (const auto& c : cases) {
    auto r = crop_rect(1920, 1080, c.rect, c.pad);
    SCOPED_TRACE(::testing::Message() << c.rect[0] << "," << c.rect[1] << "," << c.rect[2] << "," << c.rect[3]
                                      << " pad " << c.pad);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

class CropFiles : public ::testing::Test {
 protected:
  vorn::testing::TempFolder folder{"vorn-crop"};
  // Built from folder, so it has to stay declared after it.
  fs::path dir = folder.path();
};

TEST_F(CropFiles, WidthIsCappedAt900AndTheJpegHoldsTheCutOut) {
  capture::Capture picture;
  picture.width = 1920;
  picture.height = 1080;
  picture.rgba.resize(size_t(1920) * 1080 * 4);
  // Left half red, right half blue.
  for (size_t i = 0; i < size_t(1920) * 1080; ++i) {
    bool left = (i % 1920) < 960;
    picture.rgba[i * 4] = left ? 230 : 10;
    picture.rgba[i * 4 + 2] = left ? 10 : 230;
    picture.rgba[i * 4 + 3] = 255;
  }
  struct Case {
    std::array<float, 4> rect;
    float pad;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  // 1392 wide is scaled to 900 x round(183 * 900 / 1392) = 118; 900 stays; 901 becomes 900 wide.
  for (auto c : std::vector<Case>{{{0.05f, 0.4f, 0.5f, 0.1f}, 0.35f, {900, 118}},
                                  {{0.0f, 0.0f, 900.5f / 1920, 0.25f}, 0.0f, {900, 270}},
                                  {{0.0f, 0.0f, 901.5f / 1920, 0.25f}, 0.0f, {900, 270}}}) {
    auto path = dir / "crop.jpg";
    auto size = crop_image(picture, c.rect, c.pad, path);
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(*size, c.size);
    auto back = capture::load_image_file(path.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, c.size.first);
    EXPECT_EQ(back->height, c.size.second);
    // JPEG is lossy, so the red of 230 is compared with a margin.
    EXPECT_GT(back->rgba[0], 200);  // starts in the red half
  }
  capture::Capture empty;
  EXPECT_FALSE(crop_image(empty, {0, 0, 1, 1}, 0, dir / "never.jpg"));
  EXPECT_FALSE(fs::exists(dir / "never.jpg"));
}

TEST(SessionJson, EveryMemberInOrderWithNulls) {
  LensSession s;
  s.capture.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  s.capture.width = 1920;
  s.capture.height = 1080;
  s.capture.created_at = 1700000000123;
  s.capture.source = "image";
  s.lang = "ja";
  // Comparing the whole text fixes the member order too, which the parsed checks further down do
  // not look at.
  EXPECT_EQ(
      serialize_session(s),
      R"({"capture":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","width":1920,"height":1080,"monitor":null,"app":null,)"
      R"("createdAt":1700000000123,"imagePath":null,"source":"image"},"ocr":null,"ocrError":null,"lang":"ja","safeTop":0.0})");
  s.capture.monitor = platform::MonitorInfo{5, "screen", 0, 0, 1920, 1080, 1.0, false};
  s.capture.app = platform::ForegroundApp{"Game \"X\"", std::nullopt, 4194305};
  s.capture.image_path = "/data/captures/a.jpg";
  s.capture.source = "screen";
  s.ocr_error = "OCR failed";
  auto parsed = json::parse(serialize_session(s));
  EXPECT_EQ(parsed["capture"]["monitor"]["width"], 1920.0);
  EXPECT_EQ(parsed["capture"]["app"], (json{{"name", "Game \"X\""}, {"bundleId", nullptr}, {"handle", 4194305}}));
  EXPECT_EQ(parsed["capture"]["imagePath"], "/data/captures/a.jpg");
  EXPECT_EQ(parsed["ocrError"], "OCR failed");
  // The payload is a JSON string literal: the line break comes out as a backslash and an n.
  EXPECT_EQ(str_event_payload("say \"hi\"\nbye"), R"("say \"hi\"\nbye")");
}

}  // namespace
}  // namespace vorn::lens
