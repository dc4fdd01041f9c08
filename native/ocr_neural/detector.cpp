#include "ocr_neural/detector.hpp"

#include <algorithm>
#include <cmath>

#include "ocr_neural/pixels.hpp"

namespace vorn::ocr_neural {

DetectorInput detector_input(const capture::Capture& picture, std::uint32_t max_side) {
  double scale = std::min(1.0, double(max_side) / std::max({picture.width, picture.height, 1u}));
  auto round32 = [](double v) { return std::max<std::uint32_t>(32, std::uint32_t(std::lround(v / 32)) * 32); };
  DetectorInput input;
  input.width = round32(picture.width * scale);
  input.height = round32(picture.height * scale);
  // ImageNet mean and deviation, per B G R plane as the model was trained.
  static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
  input.chw = resize_to_planes(picture, {0, 0, float(picture.width), float(picture.height)}, input.width,
                               input.height, false);
  size_t plane = size_t(input.width) * input.height;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < plane; ++i) {
      float& v = input.chw[c * plane + i];
      v = (v / 255.0f - kMean[c]) / kStd[c];
    }
  return input;
}

std::vector<TextBox> boxes_from_map(const float* map, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t picture_width, std::uint32_t picture_height,
                                    const DbParams& params) {
  std::vector<TextBox> boxes;
  std::vector<std::uint8_t> seen(size_t(width) * height, 0);
  std::vector<std::uint32_t> stack;
  double sx = double(picture_width) / width, sy = double(picture_height) / height;
  for (std::uint32_t y0 = 0; y0 < height; ++y0)
    for (std::uint32_t x0 = 0; x0 < width; ++x0) {
      size_t start = size_t(y0) * width + x0;
      if (seen[start] || map[start] <= params.threshold) continue;
      // One 8-connected region: its bounding rectangle and mean probability.
      std::uint32_t left = x0, right = x0, top = y0, bottom = y0;
      double sum = 0;
      size_t count = 0;
      seen[start] = 1;
      stack.assign(1, std::uint32_t(start));
      while (!stack.empty()) {
        std::uint32_t at = stack.back();
        stack.pop_back();
        std::uint32_t x = at % width, y = at / width;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        sum += map[at];
        ++count;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            long nx = long(x) + dx, ny = long(y) + dy;
            if (nx < 0 || ny < 0 || nx >= long(width) || ny >= long(height)) continue;
            size_t n = size_t(ny) * width + size_t(nx);
            if (!seen[n] && map[n] > params.threshold) {
              seen[n] = 1;
              stack.push_back(std::uint32_t(n));
            }
          }
      }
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
  sort_reading_order(boxes);
  return boxes;
}

void join_split_lines(std::vector<TextBox>& boxes) {
  // Wide letter spacing (titles) can break one line into pieces whose grown boxes still touch: of the
  // same height, in the same row, they are one line.
  auto same_line = [](const TextBox& a, const TextBox& b) {
    if (a.vertical || b.vertical) return false;
    float low = std::min(a.h, b.h), high = std::max(a.h, b.h);
    float overlap = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    const TextBox& left = a.x <= b.x ? a : b;
    const TextBox& right = a.x <= b.x ? b : a;
    return high <= 1.3f * low && overlap >= 0.7f * low && right.x <= left.x + left.w && right.x + right.w > left.x + left.w;
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < boxes.size() && !joined; ++i)
      for (size_t j = i + 1; j < boxes.size() && !joined; ++j) {
        if (!same_line(boxes[i], boxes[j])) continue;
        auto& a = boxes[i];
        const auto& b = boxes[j];
        float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
        float r = std::max(a.x + a.w, b.x + b.w), btm = std::max(a.y + a.h, b.y + b.h);
        a = {l, t, r - l, btm - t, std::min(a.score, b.score), false};
        boxes.erase(boxes.begin() + std::ptrdiff_t(j));
        joined = true;
      }
  }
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
