#include "ocr/colour_apart.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "capture/image.hpp"
#include "ocr/engine.hpp"

namespace vorn::ocr {

namespace {

using Colour = std::array<float, 3>;

float distance(const Colour& a, const std::uint8_t* p) {
  float r = a[0] - float(p[0]), g = a[1] - float(p[1]), b = a[2] - float(p[2]);
  return r * r + g * g + b * b;
}

// Colours a line's pixels fall into: text, and the ground's (a stripe or two, a shadow or a rim).
constexpr size_t kColours = 4;
// The text's colour covers at least this share of the line's middle, and this much more of it than of
// the rim.
constexpr float kTextShare = 0.05f, kTextOverRim = 0.1f;

}  // namespace

std::optional<LineCrop> colour_apart(const capture::Capture& picture, const LineCrop& crop,
                                     const ocr_neural::TextBox& box) {
  if (crop.width <= 2 * kCropPad || crop.height <= 2 * kCropPad) return std::nullopt;
  // The picture's pixels the crop was made from.
  const std::uint32_t sw = crop.width - 2 * kCropPad, sh = crop.height - 2 * kCropPad;
  const auto x0 = std::uint32_t(std::max(0L, std::lround(crop.origin_x + float(kCropPad) / crop.scale)));
  const auto y0 = std::uint32_t(std::max(0L, std::lround(crop.origin_y + float(kCropPad) / crop.scale)));
  std::uint32_t w = crop.full.empty() ? std::uint32_t(std::lround(float(sw) / crop.scale)) : crop.full_width;
  std::uint32_t h = crop.full.empty() ? std::uint32_t(std::lround(float(sh) / crop.scale)) : crop.full_height;
  w = std::min(w, picture.width > x0 ? picture.width - x0 : 0);
  h = std::min(h, picture.height > y0 ? picture.height - y0 : 0);
  if (w < 4 || h < 4) return std::nullopt;
  auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    return picture.rgba.data() + (size_t(y0 + y) * picture.width + x0 + x) * 4;
  };

  // Starting colours at even steps of brightness, then a few rounds of k-means over a sample.
  const std::uint32_t step = std::max<std::uint32_t>(1, std::uint32_t(std::sqrt(double(w) * h / 6000)));
  std::vector<const std::uint8_t*> sample;
  for (std::uint32_t y = 0; y < h; y += step)
    for (std::uint32_t x = 0; x < w; x += step) sample.push_back(pixel(x, y));
  std::sort(sample.begin(), sample.end(), [](auto* a, auto* b) { return luma(a) < luma(b); });
  std::array<Colour, kColours> centre{};
  for (size_t k = 0; k < kColours; ++k) {
    const auto* p = sample[(2 * k + 1) * sample.size() / (2 * kColours)];
    centre[k] = {float(p[0]), float(p[1]), float(p[2])};
  }
  auto nearest = [&](const std::uint8_t* p) {
    size_t best = 0;
    for (size_t k = 1; k < kColours; ++k)
      if (distance(centre[k], p) < distance(centre[best], p)) best = k;
    return best;
  };
  for (int round = 0; round < 8; ++round) {
    std::array<std::array<double, 4>, kColours> sums{};
    for (const auto* p : sample) {
      auto& s = sums[nearest(p)];
      s[0] += p[0], s[1] += p[1], s[2] += p[2], s[3] += 1;
    }
    for (size_t k = 0; k < kColours; ++k)
      if (sums[k][3] > 0)
        for (int c = 0; c < 3; ++c) centre[k][size_t(c)] = float(sums[k][size_t(c)] / sums[k][3]);
  }

  // Each pixel's colour; the shares of each in the rim (the ground all round) and in the line's middle
  // third across (the text's strokes).
  std::vector<std::uint8_t> colour(size_t(w) * h);
  std::array<double, kColours> rim{}, middle{};
  double rim_count = 0, middle_count = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto k = nearest(pixel(x, y));
      colour[size_t(y) * w + x] = std::uint8_t(k);
      if (x < 2 || y < 2 || x + 2 >= w || y + 2 >= h) rim[k] += 1, rim_count += 1;
      std::uint32_t across = box.vertical ? x : y, size = box.vertical ? w : h;
      if (3 * across >= size && 3 * across < 2 * size) middle[k] += 1, middle_count += 1;
    }
  size_t text = kColours;
  float most = kTextOverRim;
  for (size_t k = 0; k < kColours; ++k) {
    float in_middle = float(middle[k] / std::max(1.0, middle_count)), on_rim = float(rim[k] / std::max(1.0, rim_count));
    if (in_middle >= kTextShare && in_middle - on_rim > most) most = in_middle - on_rim, text = k;
  }
  if (text == kColours) return std::nullopt;

  std::vector<std::uint8_t> black(colour.size());
  for (size_t i = 0; i < colour.size(); ++i) black[i] = colour[i] == text ? 0 : 255;
  // Pieces of the text's colour that reach the rim along the line are ground: the boxes come grown
  // across it, so glyphs stay inside. A faint line's box may stop inside its first or last glyph, so
  // the ends do not count.
  std::vector<std::uint32_t> stack;
  auto reach = [&](std::uint32_t x, std::uint32_t y) {
    auto at = size_t(y) * w + x;
    if (black[at] == 0) black[at] = 255, stack.push_back(std::uint32_t(at));
  };
  if (box.vertical)
    for (std::uint32_t y = 0; y < h; ++y) reach(0, y), reach(w - 1, y);
  else
    for (std::uint32_t x = 0; x < w; ++x) reach(x, 0), reach(x, h - 1);
  while (!stack.empty()) {
    std::uint32_t x = stack.back() % w, y = stack.back() / w;
    stack.pop_back();
    for (std::uint32_t ny = y > 0 ? y - 1 : 0; ny <= std::min(h - 1, y + 1); ++ny)
      for (std::uint32_t nx = x > 0 ? x - 1 : 0; nx <= std::min(w - 1, x + 1); ++nx) reach(nx, ny);
  }
  if (!crop.full.empty() && w == crop.full_width && h == crop.full_height) return black_on_white(crop, black);
  // At the crop's own size, margin and all.
  auto shrunk = capture::resize(black, w, h, 1, sw, sh);
  std::vector<std::uint8_t> at_crop(crop.grey.size(), 255);
  for (std::uint32_t y = 0; y < sh; ++y)
    std::copy_n(&shrunk[size_t(y) * sw], sw, &at_crop[size_t(y + kCropPad) * crop.width + kCropPad]);
  for (auto& g : at_crop) g = g < 128 ? 0 : 255;
  LineCrop plain = crop;
  plain.full.clear();
  return black_on_white(plain, at_crop);
}

}  // namespace vorn::ocr
