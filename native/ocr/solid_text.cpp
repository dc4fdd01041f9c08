#include "ocr/solid_text.hpp"

#include <algorithm>
#include <vector>

namespace vorn::ocr {

namespace {

// A flat fill renders at one level; grain on a pale ground only now and then reaches it.
constexpr int kSolidBand = 8;

// 3 × 3 erosion (`keep_all`) or dilation of the black pixels (0) of a w × h mask.
std::vector<std::uint8_t> spread(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t h, bool keep_all) {
  std::vector<std::uint8_t> out(mask.size(), 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      bool all = true, any = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          auto yy = std::int64_t(y) + dy, xx = std::int64_t(x) + dx;
          bool black = yy >= 0 && xx >= 0 && yy < h && xx < w && mask[size_t(yy) * w + size_t(xx)] == 0;
          all = all && black;
          any = any || black;
        }
      if (keep_all ? all : any) out[size_t(y) * w + x] = 0;
    }
  return out;
}

}  // namespace

std::optional<LineCrop> solid_text_only(const LineCrop& crop) {
  if (crop.full.empty()) return std::nullopt;
  const auto& grey = crop.full;
  const std::uint32_t w = crop.full_width, h = crop.full_height;
  int darkest = 255;
  for (auto g : grey) darkest = std::min<int>(darkest, g);
  std::vector<std::uint8_t> mask(grey.size());
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = grey[i] <= darkest + kSolidBand ? 0 : 255;
  return black_on_white(crop, spread(spread(mask, w, h, true), w, h, false));
}

}  // namespace vorn::ocr
