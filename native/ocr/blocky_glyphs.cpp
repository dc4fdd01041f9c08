#include "ocr/blocky_glyphs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "ocr_neural/pixels.hpp"

namespace vorn::ocr {

namespace {

// Edges keeping this closely to one grid are an enlarged bitmap's: type drawn at its size stays under
// 0.5; a bitmap enlarged, then shrunk and enlarged back or compressed, stays over 0.7.
constexpr float kOnGrid = 0.7f;
// Cells looked for, in pixels: a console's glyphs enlarged two and a half to ten times. Glyphs enlarged
// twice are small enough that smoothing them loses strokes.
constexpr float kSmallestCell = 2.5f, kLargestCell = 10;
// Edges each way a grid is told by: the edges of a few boxes can fall on one by chance.
constexpr float kFewestEdges = 200;
constexpr int kCells = 121;  // steps of 0.0025 a pixel: near enough every cell's frequency
// Along the line, edges are weighed a stretch at a time: a fractional cell drifts out of phase over a
// long line.
constexpr std::uint32_t kStretch = 64;

// Shares this close to the best fit as well.
constexpr float kAsWell = 0.05f;

float frequency(int i) {
  return 1 / kLargestCell + (1 / kSmallestCell - 1 / kLargestCell) * float(i) / float(kCells - 1);
}

// cos and sin of each frequency's turn at offsets 0 to `n` - 1, frequency after frequency.
std::vector<float> turns(std::uint32_t n) {
  std::vector<float> out(size_t(kCells) * n * 2);
  for (int f = 0; f < kCells; ++f)
    for (std::uint32_t k = 0; k < n; ++k) {
      float angle = 2 * std::numbers::pi_v<float> * frequency(f) * float(k);
      out[(size_t(f) * n + k) * 2] = std::cos(angle);
      out[(size_t(f) * n + k) * 2 + 1] = std::sin(angle);
    }
  return out;
}

// How many edges a profile's counts at each offset come to where those at one phase of a frequency
// count for, and those at the opposite phase against: all of them where all keep to one phase.
float pull(const std::vector<std::uint32_t>& at, const float* turns) {
  float re = 0, im = 0;
  for (size_t k = 0; k < at.size(); ++k) re += float(at[k]) * turns[2 * k], im += float(at[k]) * turns[2 * k + 1];
  return std::sqrt(re * re + im * im);
}

}  // namespace

GlyphGrid glyph_grid(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height) {
  if (width < 2 || height < 2) return {};
  std::array<std::uint32_t, 256> histogram{};
  const size_t count = size_t(width) * height;
  for (size_t i = 0; i < count; ++i) ++histogram[grey[i]];
  // The ground is most of the picture, the text the extreme further from it (a shadow or outline, on
  // the other side, is taken for ground).
  auto level_at = [&](size_t share) {
    int g = 0;
    for (size_t seen = 0; g < 255 && (seen += histogram[g]) <= share;) ++g;
    return g;
  };
  const int darkest = level_at(count / 100), ground = level_at(count / 2), lightest = level_at(count - count / 100);
  const int text = lightest - ground >= ground - darkest ? lightest : darkest;
  if (std::abs(text - ground) < 60) return {};
  // An edge is where a pixel and the one before it fall either side of the level halfway between the
  // text's and the ground's: a smeared edge crosses it about where the hard one stood.
  const int cut = (text + ground) / 2;
  const bool rows_along = width >= height;
  const std::uint32_t along = rows_along ? width : height, across = rows_along ? height : width;
  std::vector<std::uint8_t> ink(count);  // a run of `along` pixels for each step across
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      ink[rows_along ? size_t(y) * width + x : size_t(x) * height + y] =
          (grey[size_t(y) * width + x] > cut) == (text > cut);

  static const std::vector<float> along_turns = turns(kStretch);
  const std::vector<float> across_turns = turns(across);
  std::array<float, kCells> along_sum{};
  float along_edges = 0;
  std::vector<std::uint32_t> along_at(kStretch), across_at(across);
  for (std::uint32_t a0 = 0; a0 < along; a0 += kStretch) {
    const std::uint32_t a1 = std::min(along, a0 + kStretch);
    std::fill(along_at.begin(), along_at.end(), 0u);
    for (std::uint32_t c = 0; c < across; ++c) {
      const std::uint8_t* run = &ink[size_t(c) * along];
      for (std::uint32_t a = std::max(a0, 1u); a < a1; ++a) along_at[a - a0] += run[a] != run[a - 1];
      if (c == 0) continue;
      const std::uint8_t* before = run - along;
      std::uint32_t edges = 0;
      for (std::uint32_t a = a0; a < a1; ++a) edges += run[a] != before[a];
      across_at[c] += edges;
    }
    for (auto e : along_at) along_edges += float(e);
    for (int f = 0; f < kCells; ++f) along_sum[f] += pull(along_at, &along_turns[size_t(f) * kStretch * 2]);
  }
  float across_edges = 0;
  for (auto e : across_at) across_edges += float(e);
  if (along_edges < kFewestEdges || across_edges < kFewestEdges) return {};
  // Bitmap glyphs keep to their grid both ways; a monospaced face's stems keep to its pitch along the
  // line alone.
  std::array<float, kCells> shares{};
  for (int f = 0; f < kCells; ++f)
    shares[f] =
        std::min(along_sum[f] / along_edges, pull(across_at, &across_turns[size_t(f) * across * 2]) / across_edges);
  const int best = int(std::max_element(shares.begin(), shares.end()) - shares.begin());
  // Edges on a grid keep to a third or half of its cell as well: the largest cell the best fit divides
  // that fits about as well.
  GlyphGrid grid{1 / frequency(best), shares[best]};
  for (int times = 2; float(times) / frequency(best) <= kLargestCell; ++times) {
    int f = int(std::lround((frequency(best) / float(times) - frequency(0)) / (frequency(1) - frequency(0))));
    if (f >= 0 && shares[f] >= shares[best] - kAsWell) grid = {1 / frequency(f), shares[f]};
  }
  return grid;
}

std::uint32_t blocky_cell(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height) {
  if (std::uint32_t cell = ocr_neural::pixel_grid(grey, width, height)) return cell;
  auto grid = glyph_grid(grey, width, height);
  return grid.share >= kOnGrid ? std::uint32_t(std::lround(grid.cell)) : 0;
}

}  // namespace vorn::ocr
