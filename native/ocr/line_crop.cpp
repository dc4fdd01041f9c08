#include "ocr/line_crop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <tuple>

#include "capture/image.hpp"
#include "ocr/blocky_glyphs.hpp"
#include "ocr/engine.hpp"
#include "ocr_neural/pixels.hpp"

namespace vorn::ocr {

using ocr_neural::TextBox;

namespace {

// Otsu's threshold of a grey histogram.
int otsu(const std::array<std::uint32_t, 256>& histogram, std::uint64_t count) {
  double total = 0;
  for (int i = 0; i < 256; ++i) total += double(i) * histogram[i];
  double below_sum = 0, best = -1;
  std::uint64_t below = 0;
  int threshold = 128;
  for (int t = 0; t < 256; ++t) {
    below += histogram[t];
    if (below == 0) continue;
    if (below == count) break;
    below_sum += double(t) * histogram[t];
    double mean_below = below_sum / double(below), mean_above = (total - below_sum) / double(count - below);
    double between = double(below) * double(count - below) * (mean_below - mean_above) * (mean_below - mean_above);
    if (between > best) {
      best = between;
      threshold = t;
    }
  }
  return threshold;
}

// Light text on a dark ground? The crop's rim is ground nearly everywhere (boxes come with a margin),
// so its median against the text/ground threshold decides; where the rim is as mixed as the line (text
// straight on a busy scene), the text is the smaller of the two classes.
bool light_on_dark(const std::vector<std::uint8_t>& grey, std::uint32_t width, std::uint32_t height) {
  std::array<std::uint32_t, 256> histogram{}, rim{};
  std::uint64_t rim_count = 0;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      auto g = grey[size_t(y) * width + x];
      ++histogram[g];
      if (y < 2 || y + 2 >= height || x < 2 || x + 2 >= width) {
        ++rim[g];
        ++rim_count;
      }
    }
  std::uint64_t count = std::uint64_t(width) * height;
  int threshold = otsu(histogram, count);
  std::uint64_t seen = 0;
  int rim_median = 0;
  for (; rim_median < 256; ++rim_median)
    if ((seen += rim[rim_median]) * 2 >= rim_count) break;
  if (std::abs(rim_median - threshold) > 12) return rim_median < threshold;
  std::uint64_t bright = 0;
  for (int i = threshold + 1; i < 256; ++i) bright += histogram[i];
  return bright * 2 < count;
}

// The ground around a line is busy (a scene, not a box or a panel) when the crop's rim varies this much:
// the standard deviation of its grey levels. Grain alone stays near 10, a flat box near 3.
constexpr double kBusyGround = 24;
// A rim that holds one grey level (within kFlatBand) on at least kFlatShare of its pixels, and the rest
// on one side of it (at most kOtherSide on the other), is a plain ground all the same: the glyphs of a
// tightly boxed line cross it (a dense page's every line), and those alone vary it that much. Outlined
// text crosses it with both its rim and its fill, a scene and grain with levels either side.
constexpr int kFlatBand = 8;
constexpr double kFlatShare = 0.75, kOtherSide = 0.01;

bool busy_ground(const std::vector<std::uint8_t>& grey, std::uint32_t width, std::uint32_t height) {
  double sum = 0, squares = 0;
  std::uint64_t count = 0;
  std::array<std::uint32_t, 256> histogram{};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      if (y < 2 || y + 2 >= height || x < 2 || x + 2 >= width) {
        auto g = grey[size_t(y) * width + x];
        sum += g, squares += double(g) * g, ++count;
        ++histogram[g];
      }
  if (count == 0) return false;
  double mean = sum / double(count);
  if (squares / double(count) - mean * mean <= kBusyGround * kBusyGround) return false;
  // The fullest window of 2 * kFlatBand + 1 levels, ending at `top`.
  std::uint64_t window = 0, most = 0;
  int top = 0;
  for (int g = 0; g < 256; ++g) {
    window += histogram[g];
    if (g > 2 * kFlatBand) window -= histogram[g - 2 * kFlatBand - 1];
    if (window > most) most = window, top = g;
  }
  std::uint64_t below = 0, above = 0;
  for (int g = 0; g < top - 2 * kFlatBand; ++g) below += histogram[g];
  for (int g = top + 1; g < 256; ++g) above += histogram[g];
  return double(most) < kFlatShare * double(count) || double(std::min(below, above)) > kOtherSide * double(count);
}

}  // namespace

// The ground judged again at a line's two ends alone: ruby along its top, and glyphs reaching the top
// and bottom of its tight box, make a flat box look as busy as a scene, and text on a box is plain,
// not outlined. The ends are mostly ground: the detector's boxes come grown along the line.
bool busy_ground_at_ends(const LineCrop& crop) {
  constexpr std::uint32_t kEnd = 4;
  if (crop.width <= 2 * (kCropPad + kEnd) || crop.height <= 2 * kCropPad) return false;
  const std::uint32_t w = crop.width - 2 * kCropPad, h = crop.height - 2 * kCropPad;
  std::vector<std::uint8_t> ends(size_t(2 * kEnd) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row = &crop.grey[size_t(y + kCropPad) * crop.width + kCropPad];
    std::copy_n(row, kEnd, &ends[size_t(y) * 2 * kEnd]);
    std::copy_n(row + w - kEnd, kEnd, &ends[size_t(y) * 2 * kEnd + kEnd]);
  }
  return busy_ground(ends, 2 * kEnd, h);
}

LineCrop softened(const LineCrop& crop) {
  LineCrop out = crop;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::uint8_t> from = out.grey;
    for (std::uint32_t y = 1; y + 1 < out.height; ++y)
      for (std::uint32_t x = 1; x + 1 < out.width; ++x) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) sum += from[size_t(y + dy) * out.width + (x + dx)];
        out.grey[size_t(y) * out.width + x] = std::uint8_t(sum / 9);
      }
  }
  return out;
}

LineCrop with_other_polarity(const LineCrop& crop) {
  LineCrop out = crop;
  out.inverted = !crop.inverted;
  for (auto& g : out.full) g = std::uint8_t(255 - g);
  for (std::uint32_t y = kCropPad; y + kCropPad < out.height; ++y)
    for (std::uint32_t x = kCropPad; x + kCropPad < out.width; ++x) {
      auto& g = out.grey[size_t(y) * out.width + x];
      g = std::uint8_t(255 - g);
    }
  return out;
}

// The largest ruby box, across, as a share of its line's box.
constexpr float kRubyAtMost = 0.8f;
// Ruby this long, as a share of its line's length, reaches into the line's box.
constexpr float kLongRuby = 0.5f;

RubyFree without_readings(std::vector<TextBox> boxes) {
  // Ruby sits just above a line (right of a column), at about half its size, within its span: the
  // index of the line it reads, or none. Boxes come grown by a margin that is larger for small text, so
  // half-size ruby measures up to about three quarters of its line's box. A piece of ruby of a kana or
  // two is about as long as it is wide, and the detector's guess of its direction says nothing. Of
  // several lines it could read, the nearest: the answer must not hang on the detector's order.
  // Height alone does not tell ruby from a menu row without tall glyphs over a row with parentheses
  // (29 px over 43 px): a long box is ruby only where it reaches into its line's box, as ruby set close
  // over its words does; a row stands apart at the rows' spacing.
  auto reading_of = [&](const TextBox& small) -> std::optional<size_t> {
    const bool either_way = std::max(small.w, small.h) < 1.5f * std::min(small.w, small.h);
    std::optional<size_t> best;
    float nearest = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const auto& line = boxes[i];
      if (&line == &small || (line.vertical != small.vertical && !either_way)) continue;
      float gap = 0;
      if (!line.vertical) {
        float centre = small.x + small.w / 2, bottom = small.y + small.h;
        if (!(small.h < kRubyAtMost * line.h && centre > line.x && centre < line.x + line.w &&
              bottom > line.y - 0.6f * line.h && bottom < line.y + 0.35f * line.h))
          continue;
        if (small.w >= kLongRuby * line.w && bottom <= line.y) continue;
        gap = std::abs(bottom - line.y);
      } else {
        float centre = small.y + small.h / 2, line_right = line.x + line.w;
        if (!(small.w < kRubyAtMost * line.w && centre > line.y && centre < line.y + line.h &&
              small.x > line_right - 0.35f * line.w && small.x < line_right + 0.6f * line.w))
          continue;
        if (small.h >= kLongRuby * line.h && small.x >= line_right) continue;
        gap = std::abs(small.x - line_right);
      }
      // Equally near ones by place, not by order.
      if (!best || std::tuple(gap, line.y, line.x) < std::tuple(nearest, boxes[*best].y, boxes[*best].x))
        best = i, nearest = gap;
    }
    return best;
  };
  std::vector<std::optional<size_t>> owner(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) owner[i] = reading_of(boxes[i]);
  // A box with ruby of its own is a line, whatever lies under it: two lines of ruby text close
  // together, the upper one's box shorter as its ruby came apart from it, look like ruby and its line.
  // Which boxes have ruby is settled before any is made a line, so a stack of boxes each over the next
  // comes out the same in any order.
  std::vector<std::uint8_t> has_ruby(boxes.size(), 0);
  for (size_t i = 0; i < boxes.size(); ++i)
    if (owner[i]) has_ruby[*owner[i]] = 1;
  for (size_t i = 0; i < boxes.size(); ++i)
    if (has_ruby[i]) owner[i] = std::nullopt;
  RubyFree out;
  std::vector<size_t> kept_at(boxes.size(), 0);
  for (size_t i = 0; i < boxes.size(); ++i)
    if (!owner[i]) {
      kept_at[i] = out.lines.size();
      out.lines.push_back(boxes[i]);
    }
  out.readings.resize(out.lines.size());
  for (size_t i = 0; i < boxes.size(); ++i)
    if (owner[i]) out.readings[kept_at[*owner[i]]].push_back(boxes[i]);
  return out;
}

void erase_readings(LineCrop& crop, const TextBox& line, const std::vector<TextBox>& readings) {
  if (readings.empty() || crop.width == 0) return;
  // Work along "rows" across the reading direction: rows of a horizontal line, columns of a vertical
  // one (whose ruby is on the right, so its rows count from the right edge).
  const bool vertical = line.vertical;
  const std::uint32_t rows = vertical ? crop.width : crop.height, cols = vertical ? crop.height : crop.width;
  auto at = [&](std::uint32_t row, std::uint32_t col) -> std::uint8_t& {
    return vertical ? crop.grey[size_t(col) * crop.width + (crop.width - 1 - row)]
                    : crop.grey[size_t(row) * crop.width + col];
  };
  // Picture coordinates to crop rows and columns.
  auto to_row = [&](float picture) {
    float p = vertical ? (picture - crop.origin_x) * crop.scale : (picture - crop.origin_y) * crop.scale;
    return vertical ? float(crop.width) - p : p;
  };
  auto to_col = [&](float picture) {
    return vertical ? (picture - crop.origin_y) * crop.scale : (picture - crop.origin_x) * crop.scale;
  };
  std::array<std::uint32_t, 256> histogram{};
  for (auto g : crop.grey) ++histogram[g];
  const int ink_below = otsu(histogram, crop.grey.size());
  const float line_middle = to_row(vertical ? line.x + line.w / 2 : line.y + line.h / 2);
  for (const auto& reading : readings) {
    float middle = to_row(vertical ? reading.x + reading.w / 2 : reading.y + reading.h / 2);
    float c0 = to_col(vertical ? reading.y : reading.x),
          c1 = to_col(vertical ? reading.y + reading.h : reading.x + reading.w);
    auto first_col = std::uint32_t(std::clamp(std::floor(c0), 0.0f, float(cols)));
    auto last_col = std::uint32_t(std::clamp(std::ceil(c1), 0.0f, float(cols)));
    auto from = std::uint32_t(std::clamp(middle, 0.0f, float(rows)));
    auto to = std::uint32_t(std::clamp(line_middle, 0.0f, float(rows)));
    if (from >= to || first_col >= last_col) continue;
    // The emptiest row between the ruby's middle and the line's: the gap; the lowest of equals, next
    // to the line's glyphs.
    std::uint32_t cut = from, least = ~0u;
    for (std::uint32_t row = from; row < to; ++row) {
      std::uint32_t ink = 0;
      for (std::uint32_t col = first_col; col < last_col; ++col) ink += at(row, col) <= ink_below;
      if (ink <= least) least = ink, cut = row;
    }
    for (std::uint32_t row = 0; row < cut; ++row)
      for (std::uint32_t col = first_col; col < last_col; ++col) at(row, col) = 255;
  }
}

void drop_specks(LineCrop& crop, std::uint32_t max_area, std::uint32_t near) {
  // Flood fill over the black pixels (8-connected) into pieces.
  const std::uint32_t w = crop.width, h = crop.height;
  std::vector<std::uint8_t> seen(crop.grey.size(), 0);
  std::vector<std::vector<std::uint32_t>> pieces;
  std::vector<std::uint32_t> stack;
  for (std::uint32_t start = 0; start < crop.grey.size(); ++start) {
    if (crop.grey[start] != 0 || seen[start]) continue;
    auto& piece = pieces.emplace_back();
    stack.assign(1, start);
    seen[start] = 1;
    while (!stack.empty()) {
      auto at = stack.back();
      stack.pop_back();
      piece.push_back(at);
      std::uint32_t x = at % w, y = at / w;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          std::int64_t nx = std::int64_t(x) + dx, ny = std::int64_t(y) + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          auto next = std::uint32_t(ny * w + nx);
          if (crop.grey[next] == 0 && !seen[next]) {
            seen[next] = 1;
            stack.push_back(next);
          }
        }
    }
  }
  // Within `near` pixels of a large piece (a square around it): marks of a glyph, not noise. The square
  // is grown along rows, then down columns.
  std::vector<std::uint8_t> large(crop.grey.size(), 0), rows(crop.grey.size(), 0), close(crop.grey.size(), 0);
  for (const auto& piece : pieces)
    if (piece.size() > max_area)
      for (auto at : piece) large[at] = 1;
  auto grow = [&](const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to, bool down) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        if (!from[size_t(y) * w + x]) continue;
        std::uint32_t at = down ? y : x, last = down ? h - 1 : w - 1;
        for (std::uint32_t k = at > near ? at - near : 0; k <= std::min(last, at + near); ++k)
          to[down ? size_t(k) * w + x : size_t(y) * w + k] = 1;
      }
  };
  grow(large, rows, false);
  grow(rows, close, true);
  for (const auto& piece : pieces) {
    if (piece.size() > max_area) continue;
    bool by_glyph = near > 0 && std::any_of(piece.begin(), piece.end(), [&](auto at) { return close[at] != 0; });
    if (!by_glyph)
      for (auto at : piece) crop.grey[at] = 255;
  }
}

LineCrop prepare_line_crop(const capture::Capture& picture, const TextBox& box) {
  LineCrop crop;
  float across = std::max(1.0f, box.vertical ? box.w : box.h);
  // The detector's boxes come grown already; more would take in pieces of the lines around.
  float margin = across * 0.05f;
  auto x0 = std::uint32_t(std::clamp(std::floor(box.x - margin), 0.0f, float(picture.width)));
  auto y0 = std::uint32_t(std::clamp(std::floor(box.y - margin), 0.0f, float(picture.height)));
  auto x1 = std::uint32_t(std::clamp(std::ceil(box.x + box.w + margin), 0.0f, float(picture.width)));
  auto y1 = std::uint32_t(std::clamp(std::ceil(box.y + box.h + margin), 0.0f, float(picture.height)));
  if (x1 <= x0 || y1 <= y0) return crop;
  std::uint32_t w = x1 - x0, h = y1 - y0;
  std::vector<std::uint8_t> grey(size_t(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = picture.rgba.data() + (size_t(y0 + y) * picture.width + x0) * 4;
    for (std::uint32_t x = 0; x < w; ++x) grey[size_t(y) * w + x] = luma(row + size_t(x) * 4);
  }
  crop.inverted = light_on_dark(grey, w, h);
  crop.busy_ground = busy_ground(grey, w, h);
  if (std::uint32_t cell = blocky_cell(grey.data(), w, h)) ocr_neural::smooth(grey.data(), w, h, 1, cell / 2);
  if (crop.inverted)
    for (auto& g : grey) g = std::uint8_t(255 - g);

  float scale = std::clamp(kCropLineHeight / across, 0.5f, 4.0f);
  auto sw = std::max<std::uint32_t>(1, std::uint32_t(std::lround(float(w) * scale)));
  auto sh = std::max<std::uint32_t>(1, std::uint32_t(std::lround(float(h) * scale)));
  if (sw < w) {
    crop.full_width = w;
    crop.full_height = h;
    crop.full = grey;
  }
  if (sw != w || sh != h) grey = capture::resize(grey, w, h, 1, sw, sh);
  const std::uint32_t pad = kCropPad;
  crop.width = sw + 2 * pad;
  crop.height = sh + 2 * pad;
  crop.grey.assign(size_t(crop.width) * crop.height, 255);
  for (std::uint32_t y = 0; y < sh; ++y)
    std::copy_n(&grey[size_t(y) * sw], sw, &crop.grey[size_t(y + pad) * crop.width + pad]);
  crop.scale = float(sw) / float(w);
  crop.origin_x = float(x0) - float(pad) / crop.scale;
  crop.origin_y = float(y0) - float(pad) / crop.scale;
  return crop;
}

namespace {

// The level `band` grey levels past the darkest the pixels reach (their 2nd percentile, so a few stray
// pixels do not set it).
int band_cut(std::span<const std::uint8_t> grey, int band) {
  std::array<std::uint32_t, 256> histogram{};
  for (auto g : grey) ++histogram[g];
  std::uint64_t seen = 0, limit = grey.size() / 50;
  int darkest = 0;
  for (; darkest < 255; ++darkest)
    if ((seen += histogram[darkest]) > limit) break;
  return std::min(darkest + band, 200);
}

}  // namespace

LineCrop extreme_pixels_only(const LineCrop& crop, int band) {
  // The text is dark now; keep what is within a band of the darkest level the line reaches.
  const auto& grey = crop.full.empty() ? crop.grey : crop.full;
  const int cut = band_cut(grey, band);
  std::vector<std::uint8_t> black(grey.size());
  for (size_t i = 0; i < black.size(); ++i) black[i] = grey[i] <= cut ? 0 : 255;
  return black_on_white(crop, black);
}

LineCrop black_on_white(const LineCrop& crop, const std::vector<std::uint8_t>& black) {
  LineCrop out = crop;
  if (crop.full.empty()) {
    // The margin is ground, white already; only the line's own pixels can be black.
    for (std::uint32_t y = kCropPad; y + kCropPad < out.height; ++y)
      for (std::uint32_t x = kCropPad; x + kCropPad < out.width; ++x) {
        size_t at = size_t(y) * out.width + x;
        out.grey[at] = black[at];
      }
  } else {
    const std::uint32_t sw = crop.width - 2 * kCropPad, sh = crop.height - 2 * kCropPad;
    auto shrunk = capture::resize(black, crop.full_width, crop.full_height, 1, sw, sh);
    std::fill(out.grey.begin(), out.grey.end(), 255);
    for (std::uint32_t y = 0; y < sh; ++y)
      for (std::uint32_t x = 0; x < sw; ++x)
        out.grey[size_t(y + kCropPad) * out.width + x + kCropPad] = shrunk[size_t(y) * sw + x] < 128 ? 0 : 255;
  }
  drop_specks(out, std::uint32_t(kCropLineHeight * kCropLineHeight * 0.015f), std::uint32_t(kCropLineHeight / 8));
  return out;
}

}  // namespace vorn::ocr
