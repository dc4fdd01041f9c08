// Enlarged bitmap glyphs told from type drawn at its size, also where a scaled capture has smeared
// their edges, and read smoothed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/blocky_glyphs.hpp"
#include "ocr/engine.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/neural_engine_test_base.hpp"
#include "ocr/pixel_font.hpp"

namespace vorn::ocr {
namespace {

std::vector<std::uint8_t> grey_of(const capture::Capture& picture) {
  std::vector<std::uint8_t> grey(size_t(picture.width) * picture.height);
  for (size_t i = 0; i < grey.size(); ++i) {
    const auto* p = &picture.rgba[i * 4];
    grey[i] = std::uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
  }
  return grey;
}

const std::string kLine = "とびらには かぎが かかっている。";

TEST(GlyphGrid, EnlargedBitmapGlyphsKeepToTheirCellThoughSmeared) {
  testing::Cairo cairo;
  struct Case {
    std::string what;
    double size, zoom;
    double shrunk = 0;  // shrunk by this and grown back; 0: left sharp
    std::uint32_t ink = 0xffffff, ground = 0x101830;
  };
  const std::vector<Case> cases{
      {"grown 3 times", 12, 3},
      {"grown 2.5 times, cells of two widths", 12, 2.5},
      {"grown 4 times, shrunk to 0.6 and grown back", 12, 4, 0.6},
      {"grown 3 times, shrunk to 0.75 and grown back", 10, 3, 0.75, 0x201810, 0xf3e9d2},
      {"grown 8 times on a 4K screen, shrunk to 0.7 and grown back", 12, 8, 0.7, 0xfff07a, 0x000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto picture = pixel_font(cairo, {kLine}, c.size, c.zoom, c.ink, c.ground);
    if (c.shrunk > 0) picture = shrunk_and_grown_back(picture, c.shrunk);
    auto grey = grey_of(picture);
    auto grid = glyph_grid(grey.data(), picture.width, picture.height);
    EXPECT_NEAR(grid.cell, c.zoom, 0.1);
    EXPECT_GE(grid.share, 0.7f);
    EXPECT_EQ(blocky_cell(grey.data(), picture.width, picture.height), std::uint32_t(std::lround(c.zoom)));
  }
}

TEST(GlyphGrid, TypeDrawnAtItsSizeKeepsToNone) {
  // Full-width glyphs stand a whole number of pixels apart along the line at small sizes, but their
  // strokes keep to no grid across it.
  testing::Cairo cairo;
  const std::vector<std::pair<std::string, double>> cases{
      {kLine, 10}, {kLine, 12}, {kLine, 24}, {"攻撃力 (ATK) 1,352", 18}, {"The door is locked.", 16}};
  for (const auto& [line, size] : cases) {
    SCOPED_TRACE(line + " at " + std::to_string(size));
    auto picture = cairo.draw(std::uint32_t(size * 20), std::uint32_t(size * 2), 0x101830, {},
                              {{line, size / 2, size * 1.4, size, 0xffffff}});
    auto grey = grey_of(picture);
    EXPECT_LT(glyph_grid(grey.data(), picture.width, picture.height).share, 0.5f);
    EXPECT_EQ(blocky_cell(grey.data(), picture.width, picture.height), 0u);
  }
}

class BlockyGlyphsTest : public NeuralEngineTest {
 protected:
  testing::Cairo cairo;
};

TEST_F(BlockyGlyphsTest, SmearedPixelFontLinesAreReadSmoothedAtTheirFirstLook) {
  // Their hard steps smeared by a capture scaled on its way, the lines' exact grid is lost; read as they
  // came, they took five looks and more, and the first still lost its first kana.
  struct Case {
    std::string line;
    double zoom, shrunk;
  };
  const std::vector<Case> cases{{"スライムが あらわれた！", 4, 0.7}, {"おかねが たりません。", 4, 0.8}};
  OcrOptions options;
  options.langs = ocr_tags_for("ja");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto picture = shrunk_and_grown_back(pixel_font(cairo, {c.line}, 12, c.zoom, 0xffffff, 0x000000), c.shrunk);
    ASSERT_TRUE(recognize(picture, options));  // the engines loaded; their first reads are not counted
    auto before = line_crops_read();
    auto result = recognize(picture, options);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(line_crops_read() - before, 1u);
    ASSERT_EQ(result->lines.size(), 1u);
    std::string text = result->lines[0].text, want = c.line;
    std::erase(text, ' ');
    std::erase(want, ' ');
    // Tesseract gives the full-width "！" as its narrow form, which reads the same.
    if (want.ends_with("！")) want.replace(want.size() - std::string("！").size(), std::string::npos, "!");
    EXPECT_EQ(text, want);
  }
}

}  // namespace
}  // namespace vorn::ocr
