#include "ocr/outline_fill.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace vorn::ocr {

namespace {

// The fill and the rim are the two ends of the line's tones: their levels are the 2nd and 98th
// percentiles, so a few stray pixels do not set them. A line whose ends lie closer than this is not
// drawn in two tones.
constexpr int kLeastSpan = 96;
// A fill pixel is nearer the fill's level than the rim's; a rim pixel within this share of the span of
// the rim's level (the scene's own darks count too: they do no harm beside a glyph).
constexpr float kRimShare = 0.3f;
// A fill pixel lies within this many grey levels of the fill's: a scene's pale patches, a little
// darker than a white fill, stay apart from it where they touch a glyph through a gap in its rim.
constexpr int kFillBand = 40;
// A piece is fill when at least this share of its edge has the rim next to it.
constexpr float kRimmedAtLeast = 0.8f;

struct Region {
  std::span<const std::uint8_t> grey;
  std::uint32_t width, height;
  std::uint32_t stride, left, top;  // where the region lies in `grey`
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return grey[size_t(top + y) * stride + left + x]; }
};

int percentile(const std::array<std::uint32_t, 256>& histogram, std::uint64_t rank) {
  std::uint64_t seen = 0;
  for (int level = 0; level < 256; ++level)
    if ((seen += histogram[level]) > rank) return level;
  return 255;
}

// Pixels within `radius` of a set one (a square around each), grown along rows, then down columns.
std::vector<std::uint8_t> grown(const std::vector<std::uint8_t>& set, std::uint32_t w, std::uint32_t h,
                                std::uint32_t radius) {
  std::vector<std::uint8_t> rows(set.size(), 0), out(set.size(), 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (set[size_t(y) * w + x])
        for (std::uint32_t k = x > radius ? x - radius : 0; k <= std::min(w - 1, x + radius); ++k)
          rows[size_t(y) * w + k] = 1;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (rows[size_t(y) * w + x])
        for (std::uint32_t k = y > radius ? y - radius : 0; k <= std::min(h - 1, y + radius); ++k)
          out[size_t(k) * w + x] = 1;
  return out;
}

// The rimmed fill pieces for one polarity (`dark_fill`: the fill is the dark end), as a mask of the
// region; `kept` counts their pixels.
struct Fill {
  std::vector<std::uint8_t> mask;
  std::uint64_t kept = 0;              // pixels kept
  std::uint64_t edge = 0, rimmed = 0;  // edge pixels of the kept pieces, and those with the rim beside them
};

Fill rimmed_fill(const Region& region, bool dark_fill) {
  const std::uint32_t w = region.width, h = region.height;
  Fill found;
  std::array<std::uint32_t, 256> histogram{};
  std::vector<std::uint8_t> level(size_t(w) * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto g = region.at(x, y);
      auto v = std::uint8_t(dark_fill ? g : 255 - g);  // the fill's end low
      level[size_t(y) * w + x] = v;
      ++histogram[v];
    }
  const std::uint64_t count = level.size();
  const int fill_level = percentile(histogram, count / 50), rim_level = percentile(histogram, count - 1 - count / 50);
  const int span = rim_level - fill_level;
  if (span < kLeastSpan) return found;
  const int fill_below = fill_level + std::min(span / 2, kFillBand),
            rim_from = rim_level - int(kRimShare * float(span));
  std::vector<std::uint8_t> fill(level.size()), rim(level.size());
  for (size_t i = 0; i < level.size(); ++i) {
    fill[i] = level[i] <= fill_below;
    rim[i] = level[i] >= rim_from;
  }
  // Anti-aliasing puts a pixel or two of middle tones between fill and rim, more on a line scaled up.
  const std::uint32_t blur = std::max<std::uint32_t>(2, h / 20);
  // A rim hugs the glyphs; where the rim's tone is the ground itself (most of the crop's border: a dark
  // sky, city lights at night), the rim cannot be told from the ground, and the fill's narrow band would
  // thin out strokes whose edges fade into it: those edges, the pixels beside the fill that lie nearer
  // its end than the rim's, join it. Only the edges: a pale patch of the scene that meets a glyph
  // through a gap in its rim stays out.
  std::uint64_t border = 0, rim_border = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (y == 0 || x == 0 || y + 1 == h || x + 1 == w) ++border, rim_border += rim[size_t(y) * w + x];
  if (rim_border * 2 > border) {
    const auto near_fill = grown(fill, w, h, blur);
    for (size_t i = 0; i < level.size(); ++i) fill[i] = fill[i] || (near_fill[i] && level[i] <= fill_level + span / 2);
  }
  const auto near_rim = grown(rim, w, h, blur);

  found.mask.assign(level.size(), 0);
  std::vector<std::int32_t> piece_of(level.size(), -1);
  std::vector<std::uint32_t> piece, stack;
  for (std::uint32_t start = 0; start < level.size(); ++start) {
    if (!fill[start] || piece_of[start] >= 0) continue;
    piece.clear();
    stack.assign(1, start);
    piece_of[start] = std::int32_t(start);
    std::uint64_t edge = 0, rimmed = 0;
    std::uint32_t left = w, right = 0;
    while (!stack.empty()) {
      auto at = stack.back();
      stack.pop_back();
      piece.push_back(at);
      const std::uint32_t x = at % w, y = at / w;
      left = std::min(left, x), right = std::max(right, x);
      bool on_edge = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          std::int64_t nx = std::int64_t(x) + dx, ny = std::int64_t(y) + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          auto next = std::uint32_t(ny * w + nx);
          if (!fill[next]) {
            if (dx == 0 || dy == 0) on_edge = true;
            continue;
          }
          if (piece_of[next] < 0) {
            piece_of[next] = std::int32_t(start);
            stack.push_back(next);
          }
        }
      if (on_edge) {
        ++edge;
        // Where the picture cuts a piece, nothing says it is rimmed.
        bool cut = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
        rimmed += !cut && near_rim[at];
      }
    }
    // No glyph is wider than the line is high: a longer rimmed piece is a glint or stripe of the scene.
    const bool glyph_wide = right - left < h;
    if (glyph_wide && edge > 0 && float(rimmed) >= kRimmedAtLeast * float(edge)) {
      for (auto at : piece) found.mask[at] = 1;
      found.kept += piece.size();
      found.edge += edge;
      found.rimmed += rimmed;
    }
  }
  return found;
}

}  // namespace

std::optional<LineCrop> outline_fill(const LineCrop& crop) {
  // The line at the picture's own pixels where the crop shrank it, else the crop without its margin.
  const bool full = !crop.full.empty();
  constexpr std::uint32_t pad = kCropPad;
  if (!full && (crop.width <= 2 * pad || crop.height <= 2 * pad)) return std::nullopt;
  Region region = full ? Region{crop.full, crop.full_width, crop.full_height, crop.full_width, 0, 0}
                       : Region{crop.grey, crop.width - 2 * pad, crop.height - 2 * pad, crop.width, pad, pad};
  // Which tone is the fill: where the light-on-dark test took the line the wrong way round, the rims
  // pass for fill too (a ring between glyph and scene), but their outer edge meets the scene, so fewer
  // of their edge pixels have the other tone beside them than a glyph's do. The glyphs' holes are
  // rimmed as well, and small: a tone that keeps far less than the other is not the fill. At least a
  // glyph's worth of fill: a few rimmed specks of the scene are no outlined line.
  const std::uint64_t least = std::uint64_t(region.height) * region.height / 40;
  auto dark = rimmed_fill(region, true), light = rimmed_fill(region, false);
  auto share = [&](const Fill& f, const Fill& other) {
    return f.kept < least || f.kept * 2 < other.kept ? -1.0 : double(f.rimmed) / double(f.edge);
  };
  const Fill& fill = share(dark, light) >= share(light, dark) ? dark : light;
  if (fill.kept < least) return std::nullopt;
  const auto& mask = fill.mask;
  std::vector<std::uint8_t> black(full ? crop.full.size() : crop.grey.size(), 255);
  for (std::uint32_t y = 0; y < region.height; ++y)
    for (std::uint32_t x = 0; x < region.width; ++x)
      if (mask[size_t(y) * region.width + x]) black[size_t(region.top + y) * region.stride + region.left + x] = 0;
  return black_on_white(crop, black);
}

}  // namespace vorn::ocr
