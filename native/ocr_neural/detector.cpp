#include "ocr_neural/detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "ocr_neural/pixels.hpp"

namespace vorn::ocr_neural {

namespace {

std::uint8_t grey_at(const capture::Capture& picture, std::uint32_t x, std::uint32_t y) {
  const auto* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
  return std::uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
}

struct Extent {
  std::uint32_t left, right, top, bottom;
};

// The 8-connected region of `start` among the pixels `in` takes, marked in `seen`; `visit` sees each.
template <class In, class Visit>
Extent flood(std::uint32_t width, std::uint32_t height, size_t start, std::vector<std::uint8_t>& seen,
             std::vector<std::uint32_t>& stack, In in, Visit visit) {
  Extent e{std::uint32_t(start % width), std::uint32_t(start % width), std::uint32_t(start / width),
           std::uint32_t(start / width)};
  seen[start] = 1;
  stack.assign(1, std::uint32_t(start));
  while (!stack.empty()) {
    std::uint32_t at = stack.back();
    stack.pop_back();
    std::uint32_t x = at % width, y = at / width;
    e.left = std::min(e.left, x), e.right = std::max(e.right, x), e.top = std::min(e.top, y),
    e.bottom = std::max(e.bottom, y);
    visit(at);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        long nx = long(x) + dx, ny = long(y) + dy;
        if (nx < 0 || ny < 0 || nx >= long(width) || ny >= long(height)) continue;
        size_t n = size_t(ny) * width + size_t(nx);
        if (!seen[n] && in(n)) {
          seen[n] = 1;
          stack.push_back(std::uint32_t(n));
        }
      }
  }
  return e;
}

}  // namespace

MapSize detector_map_size(std::uint32_t picture_width, std::uint32_t picture_height, std::uint32_t max_side) {
  double scale = std::min(1.0, double(max_side) / std::max({picture_width, picture_height, 1u}));
  auto round32 = [](double v) { return std::max<std::uint32_t>(32, std::uint32_t(std::lround(v / 32)) * 32); };
  return {round32(picture_width * scale), round32(picture_height * scale)};
}

DetectorInput detector_input(const capture::Capture& picture, std::uint32_t max_side) {
  auto size = detector_map_size(picture.width, picture.height, max_side);
  return detector_input(picture, {0, 0, float(picture.width), float(picture.height)}, size.width, size.height);
}

DetectorInput detector_input(const capture::Capture& picture, Region region, std::uint32_t width,
                             std::uint32_t height) {
  DetectorInput input;
  input.width = width;
  input.height = height;
  // ImageNet mean and deviation, per B G R plane as the model was trained.
  static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
  input.chw = resize_to_planes(picture, region, width, height, false);
  size_t plane = size_t(width) * height;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < plane; ++i) {
      float& v = input.chw[c * plane + i];
      v = (v / 255.0f - kMean[c]) / kStd[c];
    }
  return input;
}

std::vector<TextBox> boxes_from_map(const float* map, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t picture_width, std::uint32_t picture_height, const DbParams& params) {
  std::vector<TextBox> boxes;
  std::vector<std::uint8_t> seen(size_t(width) * height, 0);
  std::vector<std::uint32_t> stack;
  double sx = double(picture_width) / width, sy = double(picture_height) / height;
  for (std::uint32_t y0 = 0; y0 < height; ++y0)
    for (std::uint32_t x0 = 0; x0 < width; ++x0) {
      size_t start = size_t(y0) * width + x0;
      if (seen[start] || map[start] <= params.threshold) continue;
      // One 8-connected region: its bounding rectangle and mean probability.
      double sum = 0;
      size_t count = 0;
      auto [left, right, top, bottom] = flood(
          width, height, start, seen, stack, [&](size_t n) { return map[n] > params.threshold; },
          [&](size_t at) { sum += map[at], ++count; });
      double w = right - left + 1.0, h = bottom - top + 1.0;
      if (std::min(w, h) < params.min_side || sum / count < params.box_threshold) continue;
      // Grow by the offset that reverses the training-time shrink of a rectangle.
      double d = w * h * params.unclip_ratio / (2 * (w + h));
      double l = std::max(0.0, (left - d) * sx), t = std::max(0.0, (top - d) * sy);
      double r = std::min<double>(picture_width, (right + 1 + d) * sx);
      double b = std::min<double>(picture_height, (bottom + 1 + d) * sy);
      if (r - l < 1 || b - t < 1) continue;
      TextBox box{float(l), float(t), float(r - l), float(b - t), float(sum / count), false};
      box.vertical = box.h >= 1.5f * box.w;
      boxes.push_back(box);
    }
  join_split_lines(boxes);
  join_bridged_pieces(boxes, map, width, height, sx, sy);
  sort_reading_order(boxes);
  return boxes;
}

namespace {

float across(const TextBox& box) { return box.vertical ? box.w : box.h; }
bool small_text(const TextBox& box, double map_scale) { return across(box) * map_scale < kSmallTextMapPixels; }

bool overlap(const TextBox& a, const TextBox& b) {
  return std::min(a.x + a.w, b.x + b.w) > std::max(a.x, b.x) && std::min(a.y + a.h, b.y + b.h) > std::max(a.y, b.y);
}

// Any two boxes that `belong` together become the box around both, until no two do.
template <class Belong>
void merge_while(std::vector<TextBox>& boxes, Belong belong) {
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < boxes.size() && !merged; ++i)
      for (size_t j = i + 1; j < boxes.size() && !merged; ++j) {
        if (!belong(boxes[i], boxes[j])) continue;
        auto& a = boxes[i];
        const auto& b = boxes[j];
        float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
        float r = std::max(a.x + a.w, b.x + b.w), btm = std::max(a.y + a.h, b.y + b.h);
        a = {l, t, r - l, btm - t, std::min(a.score, b.score), a.vertical && b.vertical};
        boxes.erase(boxes.begin() + std::ptrdiff_t(j));
        merged = true;
      }
  }
}

// A closer look at `area` (picture pixels) at twice the first look's scale, at most the picture's own:
// each side grown (about its middle, kept inside the picture) to a multiple of 32 map pixels.
CloserLook look_at(const TextBox& area, double map_scale, std::uint32_t picture_width, std::uint32_t picture_height) {
  double zoom = std::min(1.0, 2 * map_scale);
  auto fit = [&](float start, float length, std::uint32_t limit, std::uint32_t& map_length) {
    auto cells = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(length * zoom / 32)));
    map_length = cells * 32;
    float wanted = std::min(float(limit), float(map_length / zoom));
    float from = std::clamp(start - (wanted - length) / 2, 0.0f, float(limit) - wanted);
    return std::pair{from, wanted};
  };
  CloserLook look;
  auto [x, w] = fit(area.x, area.w, picture_width, look.map_width);
  auto [y, h] = fit(area.y, area.h, picture_height, look.map_height);
  look.region = {x, y, w, h};
  return look;
}

}  // namespace

void join_split_lines(std::vector<TextBox>& boxes) {
  // Wide letter spacing (titles) can break one line into pieces whose grown boxes still touch, and a
  // patch as bright as the text behind part of a line leaves the map a narrow blank there: of about the
  // same height, in the same row, at most kSplitGap of their height apart, they are one line.
  auto same_line = [](const TextBox& a, const TextBox& b) {
    if (a.vertical || b.vertical) return false;
    float low = std::min(a.h, b.h), high = std::max(a.h, b.h);
    float overlap = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    const TextBox& left = a.x <= b.x ? a : b;
    const TextBox& right = a.x <= b.x ? b : a;
    return high <= 1.4f * low && overlap >= 0.7f * low && right.x <= left.x + left.w + kSplitGap * low &&
           right.x + right.w > left.x + left.w;
  };
  merge_while(boxes, same_line);
}

void drop_inner_boxes(std::vector<TextBox>& boxes) {
  // Looks at other scales can find again, whole or in part, a line another look found: the text inside
  // both would be read twice.
  auto area = [](const TextBox& b) { return double(b.w) * b.h; };
  auto inside = [&](const TextBox& inner, const TextBox& outer) {
    double w = std::min(inner.x + inner.w, outer.x + outer.w) - std::max(inner.x, outer.x);
    double h = std::min(inner.y + inner.h, outer.y + outer.h) - std::max(inner.y, outer.y);
    return w > 0 && h > 0 && w * h >= kInsideShare * area(inner);
  };
  std::vector<bool> dropped(boxes.size(), false);
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = 0; j < boxes.size() && !dropped[i]; ++j) {
      if (i == j || dropped[j] || !inside(boxes[i], boxes[j])) continue;
      // Of two boxes each inside the other, the larger stays.
      if (area(boxes[i]) < area(boxes[j]) || (area(boxes[i]) == area(boxes[j]) && i > j)) dropped[i] = true;
    }
  std::vector<TextBox> kept;
  for (size_t i = 0; i < boxes.size(); ++i)
    if (!dropped[i]) kept.push_back(boxes[i]);
  boxes = std::move(kept);
}

void join_bridged_pieces(std::vector<TextBox>& boxes, const float* map, std::uint32_t width, std::uint32_t height,
                         double sx, double sy) {
  // A full-width comma or stop leaves a blank after it that can part one line in two; the map still
  // holds a faint trace of text across that blank, where two labels of a row have none.
  auto bridged = [&](const TextBox& a, const TextBox& b) {
    if (a.vertical || b.vertical) return false;
    const TextBox& left = a.x <= b.x ? a : b;
    const TextBox& right = a.x <= b.x ? b : a;
    float low = std::min(a.h, b.h), high = std::max(a.h, b.h);
    float top = std::max(a.y, b.y), bottom = std::min(a.y + a.h, b.y + b.h);
    float gap_from = left.x + left.w, gap_to = right.x;
    if (high > 1.3f * low || bottom - top < 0.7f * low || gap_to <= gap_from || gap_to - gap_from > kBridgedGap * low)
      return false;
    // The middle of the shared rows, in map pixels; every map column of the blank needs some trace.
    auto row0 = std::uint32_t(std::clamp((top + 0.3f * (bottom - top)) / sy, 0.0, double(height - 1)));
    auto row1 = std::uint32_t(std::clamp((bottom - 0.3f * (bottom - top)) / sy, 0.0, double(height - 1)));
    auto col0 = std::uint32_t(std::clamp(std::floor(gap_from / sx), 0.0, double(width - 1)));
    auto col1 = std::uint32_t(std::clamp(std::ceil(gap_to / sx), 0.0, double(width - 1)));
    for (std::uint32_t col = col0; col <= col1; ++col) {
      float most = 0;
      for (std::uint32_t row = row0; row <= row1; ++row) most = std::max(most, map[size_t(row) * width + col]);
      if (most < kBridgeTrace) return false;
    }
    return true;
  };
  merge_while(boxes, bridged);
}

std::vector<CloserLook> closer_looks(const std::vector<TextBox>& boxes, double map_scale, std::uint32_t picture_width,
                                     std::uint32_t picture_height) {
  if (map_scale >= 1 || picture_width == 0 || picture_height == 0) return {};
  // Around each small line: a line's height above and below (context the network needs), two along
  // (the letters the first look cut off).
  std::vector<TextBox> areas;
  for (const auto& box : boxes) {
    if (!small_text(box, map_scale)) continue;
    float a = across(box), along_margin = 2 * a;
    float mx = box.vertical ? a : along_margin, my = box.vertical ? along_margin : a;
    float l = std::max(0.0f, box.x - mx), t = std::max(0.0f, box.y - my);
    float r = std::min(float(picture_width), box.x + box.w + mx),
          b = std::min(float(picture_height), box.y + box.h + my);
    areas.push_back({l, t, r - l, b - t});
  }
  merge_while(areas, overlap);
  std::vector<CloserLook> looks;
  for (const auto& area : areas) looks.push_back(look_at(area, map_scale, picture_width, picture_height));
  return looks;
}

void take_closer_look(std::vector<TextBox>& boxes, const std::vector<TextBox>& closer, const Region& region,
                      double map_scale) {
  auto inside = [&](const TextBox& box) {
    float cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    return cx >= region.x && cx < region.x + region.w && cy >= region.y && cy < region.y + region.h;
  };
  std::vector<TextBox> taken;
  std::vector<bool> replaced(boxes.size(), false);
  for (const auto& found : closer) {
    bool over_small = false, over_large = false;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (!overlap(found, boxes[i])) continue;
      if (small_text(boxes[i], map_scale) && inside(boxes[i]))
        over_small = true;
      else
        over_large = true;
    }
    if (!over_small || over_large) continue;
    for (size_t i = 0; i < boxes.size(); ++i)
      if (overlap(found, boxes[i]) && small_text(boxes[i], map_scale) && inside(boxes[i])) replaced[i] = true;
    taken.push_back(found);
  }
  std::vector<TextBox> kept;
  for (size_t i = 0; i < boxes.size(); ++i)
    if (!replaced[i]) kept.push_back(boxes[i]);
  kept.insert(kept.end(), taken.begin(), taken.end());
  boxes = std::move(kept);
}

StrokeRows stroke_rows(const capture::Capture& picture, double map_scale) {
  StrokeRows found;
  if (map_scale >= 1 || map_scale <= 0 || picture.width == 0 || picture.height == 0) return found;
  auto width = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(picture.width * map_scale)));
  auto height = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(picture.height * map_scale)));
  // Grey at the map's scale: the mean of four points of each map pixel.
  std::vector<float> grey(size_t(width) * height);
  for (std::uint32_t v = 0; v < height; ++v)
    for (std::uint32_t u = 0; u < width; ++u) {
      float sum = 0;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          auto x = std::min(picture.width - 1, std::uint32_t((u + (i + 0.5) / 2) / map_scale));
          auto y = std::min(picture.height - 1, std::uint32_t((v + (j + 0.5) / 2) / map_scale));
          const auto* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
          sum += 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
      grey[size_t(v) * width + u] = sum / 4;
    }
  // A stroke: lighter or darker than both sides at kStrokeWidth, across or along.
  const long k = kStrokeWidth;
  auto at = [&](long x, long y) { return grey[size_t(y) * width + size_t(x)]; };
  auto ridge = [](float c, float a, float b) {
    return c - std::max(a, b) >= kStrokeContrast || std::min(a, b) - c >= kStrokeContrast;
  };
  std::vector<std::uint8_t> stroke(grey.size(), 0);
  for (long y = k; y + k < long(height); ++y)
    for (long x = k; x + k < long(width); ++x) {
      float c = at(x, y);
      if (ridge(c, at(x - k, y), at(x + k, y)) || ridge(c, at(x, y - k), at(x, y + k)))
        stroke[size_t(y) * width + size_t(x)] = 1;
    }
  // Strokes joined along a row across letter and word gaps, then taken as regions.
  const long gap = 2 * k, rise = 1;
  std::vector<std::uint8_t> joined(grey.size(), 0);
  for (long y = 0; y < long(height); ++y)
    for (long x = 0; x < long(width); ++x) {
      if (!stroke[size_t(y) * width + size_t(x)]) continue;
      for (long yy = std::max(0L, y - rise); yy <= std::min(long(height) - 1, y + rise); ++yy)
        for (long xx = std::max(0L, x - gap); xx <= std::min(long(width) - 1, x + gap); ++xx)
          joined[size_t(yy) * width + size_t(xx)] = 1;
    }
  found.map_scale = map_scale;
  found.map_width = width, found.map_height = height;
  std::vector<std::uint32_t> stack;
  std::vector<std::uint8_t> seen(joined.size(), 0);
  for (size_t start = 0; start < joined.size(); ++start) {
    if (seen[start] || !joined[start]) continue;
    size_t strokes = 0;
    auto [left, right, top, bottom] = flood(
        width, height, start, seen, stack, [&](size_t n) { return joined[n] != 0; },
        [&](size_t at) { strokes += stroke[at]; });
    // Text-line shaped: a letter's height or more, several letters long, dense with strokes.
    float w = float(right - left + 1), h = float(bottom - top + 1);
    if (h < 2 * k || h > 2 * kSmallTextMapPixels || w < 2 * h || float(strokes) < 0.15f * w * h) continue;
    found.rows.push_back({float(left), float(right + 1), float(top), h, strokes});
  }
  return found;
}

std::vector<CloserLook> unread_looks(const capture::Capture& picture, const StrokeRows& found,
                                     const std::vector<TextBox>& boxes) {
  if (found.rows.empty()) return {};
  const double map_scale = found.map_scale;
  const auto width = found.map_width, height = found.map_height;
  // A row is read already when boxes across its middle cover most of its length (map pixels); a piece
  // of it found by the first look (its first word) leaves the rest to look at.
  auto covered = [&](float left, float right, float middle) {
    float along = 0;
    for (const auto& b : boxes)
      if (middle >= b.y * map_scale && middle < (b.y + b.h) * map_scale)
        along +=
            std::max(0.0f, std::min(right, float((b.x + b.w) * map_scale)) - std::max(left, float(b.x * map_scale)));
    return along >= 0.7f * (right - left);
  };
  struct Row {
    TextBox area;  // picture pixels
    size_t strokes;
  };
  std::vector<Row> rows;
  for (const auto& [left, right, top, h, strokes] : found.rows) {
    if (covered(left, right, top + h / 2)) continue;
    float along = 3 * h, above = h;  // context for the network, in map pixels
    float l = std::max(0.0f, left - along), t = std::max(0.0f, top - above);
    float r = std::min(float(width), right + along), b = std::min(float(height), top + h + above);
    rows.push_back(
        {{float(l / map_scale), float(t / map_scale), float((r - l) / map_scale), float((b - t) / map_scale)},
         strokes});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.strokes > b.strokes; });
  // The strongest rows first, while the looks' maps stay within their share of the first map; merged
  // regions can outgrow their parts, so the share is kept again for what is looked at.
  double budget = double(kUnreadLookShare) * width * height, spent = 0;
  auto afford = [&](const TextBox& area, std::vector<CloserLook>& taken) {
    auto look = look_at(area, map_scale, picture.width, picture.height);
    double cost = double(look.map_width) * look.map_height;
    if (spent + cost > budget) return false;
    spent += cost;
    taken.push_back(look);
    return true;
  };
  std::vector<CloserLook> first, looks;
  std::vector<TextBox> areas;
  for (const auto& row : rows)
    if (afford(row.area, first)) areas.push_back(row.area);
  merge_while(areas, overlap);
  spent = 0;
  for (const auto& area : areas) afford(area, looks);
  return looks;
}

std::vector<CloserLook> unread_looks(const capture::Capture& picture, const std::vector<TextBox>& boxes,
                                     double map_scale) {
  return unread_looks(picture, stroke_rows(picture, map_scale), boxes);
}

void take_unread_look(std::vector<TextBox>& boxes, const std::vector<TextBox>& found, const Region& region) {
  // A line found whole takes the place of the pieces of it the first look had; over anything it does not
  // hold (a larger line) it is not taken.
  for (const auto& line : found) {
    float cx = line.x + line.w / 2, cy = line.y + line.h / 2;
    if (cx < region.x || cx >= region.x + region.w || cy < region.y || cy >= region.y + region.h) continue;
    auto holds = [&](const TextBox& b) {
      float bx = b.x + b.w / 2, by = b.y + b.h / 2;
      return bx >= line.x && bx < line.x + line.w && by >= line.y && by < line.y + line.h && b.w <= line.w;
    };
    bool taken = true;
    for (const auto& b : boxes) taken = taken && (!overlap(line, b) || holds(b));
    if (!taken) continue;
    std::erase_if(boxes, [&](const TextBox& b) { return overlap(line, b); });
    boxes.push_back(line);
  }
}

TextBox run_on(const capture::Capture& picture, const TextBox& box, bool light_text) {
  if (box.vertical || box.h < 4 || picture.width == 0) return box;
  auto level = [&](std::uint32_t x, std::uint32_t y) {
    auto g = grey_at(picture, x, y);
    return light_text ? 255 - g : g;
  };
  const auto y0 = std::uint32_t(std::clamp(box.y + 0.2f * box.h, 0.0f, float(picture.height)));
  const auto y1 = std::uint32_t(std::clamp(box.y + 0.8f * box.h, 0.0f, float(picture.height)));
  const auto x0 = std::uint32_t(std::clamp(box.x, 0.0f, float(picture.width)));
  const auto x1 = std::uint32_t(std::clamp(box.x + box.w, 0.0f, float(picture.width)));
  if (y1 <= y0 || x1 <= x0) return box;
  std::array<std::uint32_t, 256> histogram{};
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) ++histogram[level(x, y)];
  std::uint64_t seen = 0, limit = std::uint64_t(y1 - y0) * (x1 - x0) / 50;
  int darkest = 0;
  for (; darkest < 255; ++darkest)
    if ((seen += histogram[darkest]) > limit) break;
  const int cut = darkest + kRunOnBand;
  auto inked = [&](std::uint32_t x) {
    std::uint32_t count = 0;
    for (std::uint32_t y = y0; y < y1; ++y) count += level(x, y) <= cut;
    return count >= 2;
  };
  const auto gap = std::int64_t(0.5f * box.h), reach = std::int64_t(2 * box.h);
  auto last_ink = [&](std::int64_t from, int step) {
    // The gap counts from the last ink inside the box.
    std::int64_t last = from - step;
    while (std::abs(last - from) <= gap && last >= std::int64_t(x0) && last < std::int64_t(x1) &&
           !inked(std::uint32_t(last)))
      last -= step;
    for (std::int64_t x = from; std::abs(x - from) < reach && x >= 0 && x < std::int64_t(picture.width); x += step) {
      if (inked(std::uint32_t(x)))
        last = x;
      else if (std::abs(x - last) > gap)
        break;
    }
    return last;
  };
  TextBox out = box;
  const float margin = 0.1f * box.h;
  if (auto right = last_ink(std::int64_t(x1), 1); right >= std::int64_t(x1))
    out.w = std::min(float(picture.width), float(right) + 1 + margin) - out.x;
  if (auto left = last_ink(std::int64_t(x0) - 1, -1); left < std::int64_t(x0) - 1) {
    float start = std::max(0.0f, float(left) - margin);
    out.w += out.x - start;
    out.x = start;
  }
  return out;
}

bool window_buttons(const capture::Capture& picture, const TextBox& box) {
  if (box.vertical) return false;
  const auto x0 = std::uint32_t(std::clamp(box.x, 0.0f, float(picture.width)));
  const auto y0 = std::uint32_t(std::clamp(box.y, 0.0f, float(picture.height)));
  const auto x1 = std::uint32_t(std::clamp(box.x + box.w, 0.0f, float(picture.width)));
  const auto y1 = std::uint32_t(std::clamp(box.y + box.h, 0.0f, float(picture.height)));
  if (x1 <= x0 || y1 <= y0) return false;
  const std::uint32_t w = x1 - x0, h = y1 - y0;
  std::vector<std::uint8_t> grey(size_t(w) * h);
  std::array<std::uint32_t, 256> histogram{};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) ++histogram[grey[size_t(y) * w + x] = grey_at(picture, x0 + x, y0 + y)];
  // Otsu's threshold: a frame's shade against the bar's.
  double total = 0;
  for (int i = 0; i < 256; ++i) total += double(i) * histogram[i];
  double below_sum = 0, best = -1;
  std::uint64_t below = 0, count = grey.size();
  int threshold = 128;
  for (int t = 0; t < 256; ++t) {
    below += histogram[t];
    if (below == 0 || below == count) continue;
    below_sum += double(t) * histogram[t];
    double a = below_sum / double(below), b = (total - below_sum) / double(count - below);
    if (double between = double(below) * double(count - below) * (a - b) * (a - b); between > best)
      best = between, threshold = t;
  }
  std::vector<std::uint32_t> stack;
  for (bool dark : {true, false}) {
    auto in = [&](size_t n) { return (grey[n] <= threshold) == dark; };
    std::vector<std::uint8_t> seen(grey.size(), 0);
    std::vector<Extent> rings, others;
    for (size_t start = 0; start < grey.size(); ++start) {
      if (seen[start] || !in(start)) continue;
      std::vector<std::uint32_t> pixels;
      auto e = flood(w, h, start, seen, stack, in, [&](size_t at) { pixels.push_back(std::uint32_t(at)); });
      if (e.left == 0 || e.top == 0 || e.right + 1 == w || e.bottom + 1 == h) continue;  // ground
      const std::uint32_t cw = e.right - e.left + 1, ch = e.bottom - e.top + 1, side = std::max(cw, ch);
      std::uint32_t rim = 0;
      for (auto at : pixels) {
        std::uint32_t x = at % w, y = at / w;
        rim += x == e.left || x == e.right || y == e.top || y == e.bottom;
      }
      const std::uint32_t perimeter = 2 * (cw + ch) - 4;
      const bool ring = side >= kButtonSmallest && side <= kButtonLargest && cw + 2 >= ch && ch + 2 >= cw &&
                        rim * 10 >= perimeter * 9 && pixels.size() < size_t(cw) * ch * 6 / 10;
      (ring ? rings : others).push_back(e);
    }
    if (rings.size() < 2) continue;
    auto side = [](const Extent& e) { return std::max(e.right - e.left, e.bottom - e.top); };
    const auto [small, large] = std::minmax_element(
        rings.begin(), rings.end(), [&](const Extent& a, const Extent& b) { return side(a) < side(b); });
    if (side(*large) > side(*small) + 2) continue;
    // Anything else is a button's sign, inside its frame.
    auto inside_a_ring = [&](const Extent& e) {
      return std::any_of(rings.begin(), rings.end(), [&](const Extent& r) {
        return e.left >= r.left && e.right <= r.right && e.top >= r.top && e.bottom <= r.bottom;
      });
    };
    if (std::all_of(others.begin(), others.end(), inside_a_ring)) return true;
  }
  return false;
}

void drop_window_buttons(const capture::Capture& picture, std::vector<TextBox>& boxes) {
  std::erase_if(boxes, [&](const TextBox& box) { return window_buttons(picture, box); });
}

bool light_text(const capture::Capture& picture, const TextBox& box) {
  // Strokes cover less of a line's middle than its ground: the text's level lies the farther from the
  // middle grey.
  const auto y0 = std::uint32_t(std::clamp(box.y + 0.2f * box.h, 0.0f, float(picture.height)));
  const auto y1 = std::uint32_t(std::clamp(box.y + 0.8f * box.h, 0.0f, float(picture.height)));
  const auto x0 = std::uint32_t(std::clamp(box.x, 0.0f, float(picture.width)));
  const auto x1 = std::uint32_t(std::clamp(box.x + box.w, 0.0f, float(picture.width)));
  std::array<std::uint32_t, 256> histogram{};
  std::uint64_t count = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) ++histogram[grey_at(picture, x, y)], ++count;
  if (count == 0) return false;
  auto percentile = [&](std::uint64_t share) {
    std::uint64_t seen = 0;
    int level = 0;
    for (; level < 255; ++level)
      if ((seen += histogram[level]) * 100 > count * share) break;
    return level;
  };
  int low = percentile(2), middle = percentile(50), high = percentile(98);
  return high - middle > middle - low;
}

void sort_reading_order(std::vector<TextBox>& boxes) {
  std::sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) { return a.y < b.y; });
  std::vector<TextBox> ordered;
  ordered.reserve(boxes.size());
  size_t i = 0;
  while (i < boxes.size()) {
    // A band: boxes whose middle falls within the band's extent so far (a column widens it downwards).
    float bottom = boxes[i].y + boxes[i].h;
    size_t j = i + 1;
    while (j < boxes.size()) {
      const auto& b = boxes[j];
      if (b.y + b.h / 2 > bottom) break;
      bottom = std::max(bottom, b.y + b.h);
      ++j;
    }
    size_t columns = std::count_if(boxes.begin() + i, boxes.begin() + j, [](const TextBox& b) { return b.vertical; });
    bool right_to_left = columns * 2 > j - i;
    std::stable_sort(boxes.begin() + i, boxes.begin() + j, [&](const TextBox& a, const TextBox& b) {
      return right_to_left ? a.x + a.w > b.x + b.w : a.x < b.x;
    });
    ordered.insert(ordered.end(), boxes.begin() + i, boxes.begin() + j);
    i = j;
  }
  boxes = std::move(ordered);
}

}  // namespace vorn::ocr_neural
