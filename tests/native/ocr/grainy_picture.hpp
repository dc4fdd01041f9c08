#pragma once
// Grey test pictures for the looks at a line: a grainy ground to paint shapes on, then as a capture.
#include <algorithm>
#include <random>
#include <vector>

#include "capture/capture_store.hpp"

namespace vorn::ocr::testing {

struct GreyCanvas {
  int width, height;
  std::vector<int> level;
  std::mt19937 rng;

  // A ground at `ground` with +-20 of grain.
  GreyCanvas(int w, int h, int ground, unsigned seed) : width(w), height(h), level(size_t(w) * h), rng(seed) {
    for (auto& l : level) l = std::clamp(ground + grain(), 0, 255);
  }
  int grain() { return std::uniform_int_distribution<int>(-20, 20)(rng); }
  void paint(int x0, int y0, int x1, int y1, int value) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) level[size_t(y) * width + x] = value;
  }
  capture::Capture picture() const {
    capture::Capture out;
    out.width = std::uint32_t(width);
    out.height = std::uint32_t(height);
    out.rgba.resize(level.size() * 4);
    for (size_t i = 0; i < level.size(); ++i) {
      auto* p = &out.rgba[i * 4];
      p[0] = p[1] = p[2] = std::uint8_t(level[i]);
      p[3] = 255;
    }
    return out;
  }
};

}  // namespace vorn::ocr::testing
