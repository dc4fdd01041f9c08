// Finding the enlarged pixel grid of bitmap text, on a flat ground and straight on a scene.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ocr_neural/pixels.hpp"

namespace vorn::ocr_neural {
namespace {

// A two-level bitmap of glyph-like blocks: white strokes, each with a black shadow pixel below right,
// as a HUD draws its text.
std::vector<std::uint8_t> glyph_bitmap(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bitmap(size_t(width) * height, 0);  // 0 ground, 1 text, 2 shadow
  for (std::uint32_t x = 1; x + 2 < width; ++x)
    for (std::uint32_t y = 1; y + 2 < height; ++y)
      if (rng() % 3 == 0) bitmap[size_t(y) * width + x] = 1;
  for (std::uint32_t y = height - 1; y > 0; --y)
    for (std::uint32_t x = width - 1; x > 0; --x)
      if (bitmap[size_t(y) * width + x] == 0 && bitmap[size_t(y - 1) * width + x - 1] == 1)
        bitmap[size_t(y) * width + x] = 2;
  return bitmap;
}

struct Enlarged {
  std::uint32_t width, height;
  std::vector<std::uint8_t> grey;
};

// The bitmap enlarged `cell` times from (offset_x, offset_y) onto a ground that is flat (level 90) or a
// busy scene: diagonal bands of 70 and 180 whose edges ignore the grid, with grain over everything.
Enlarged enlarge(const std::vector<std::uint8_t>& bitmap, std::uint32_t bw, std::uint32_t bh, std::uint32_t cell,
                 std::uint32_t offset_x, std::uint32_t offset_y, bool busy) {
  Enlarged out{bw * cell + offset_x + 7, bh * cell + offset_y + 5, {}};
  out.grey.resize(size_t(out.width) * out.height);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grain(-8, 8);
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) {
      int level = busy ? ((x * 3 + y * 5) / 17 % 2 ? 180 : 70) : 90;
      if (x >= offset_x && y >= offset_y && (x - offset_x) / cell < bw && (y - offset_y) / cell < bh) {
        auto v = bitmap[size_t((y - offset_y) / cell) * bw + (x - offset_x) / cell];
        if (v == 1) level = 250;
        if (v == 2) level = 5;
      }
      if (busy) level += grain(rng);
      out.grey[size_t(y) * out.width + x] = std::uint8_t(std::clamp(level, 0, 255));
    }
  return out;
}

TEST(PixelGrid, CellIsFoundOnFlatAndBusyGround) {
  struct Case {
    std::uint32_t cell, offset_x, offset_y;
    bool busy;
  };
  const std::vector<Case> cases{{3, 0, 0, false}, {4, 2, 1, false}, {5, 4, 3, false}, {8, 6, 0, false},
                                {3, 1, 2, true},  {4, 3, 1, true},  {5, 0, 4, true}};
  const std::uint32_t bw = 60, bh = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.cell << (c.busy ? ", busy ground" : ", flat ground"));
    auto bitmap = glyph_bitmap(bw, bh, c.cell);
    auto picture = enlarge(bitmap, bw, bh, c.cell, c.offset_x, c.offset_y, c.busy);
    EXPECT_EQ(pixel_grid(picture.grey.data(), picture.width, picture.height), c.cell);
  }
}

TEST(PixelGrid, SmoothPicturesHaveNone) {
  // Steps everywhere along a row and grain: no one phase of any cell holds them.
  std::mt19937 rng(3);
  const std::uint32_t width = 240, height = 40;
  std::vector<std::uint8_t> grey(size_t(width) * height);
  for (auto& g : grey) g = std::uint8_t(rng() % 2 ? 20 + rng() % 30 : 200 + rng() % 40);
  EXPECT_EQ(pixel_grid(grey.data(), width, height), 0u);
}

}  // namespace
}  // namespace vorn::ocr_neural
