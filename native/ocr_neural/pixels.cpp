#include "ocr_neural/pixels.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::ocr_neural {

std::vector<float> resize_to_planes(const capture::Capture& picture, Region region, std::uint32_t out_width,
                                    std::uint32_t out_height, bool rotate_left) {
  size_t plane = size_t(out_width) * out_height;
  std::vector<float> out(plane * 3, 0.0f);
  if (picture.width == 0 || picture.height == 0 || plane == 0) return out;
  // Region pixels per output pixel along the output's x and y.
  float along_x = (rotate_left ? region.h : region.w) / out_width;
  float along_y = (rotate_left ? region.w : region.h) / out_height;
  int nx = std::clamp(int(std::ceil(along_x)), 1, 4), ny = std::clamp(int(std::ceil(along_y)), 1, 4);
  const std::uint8_t* rgba = picture.rgba.data();
  long max_x = long(picture.width) - 1, max_y = long(picture.height) - 1;
  auto sample = [&](float fx, float fy, float* bgr) {
    fx = std::clamp(fx - 0.5f, 0.0f, float(max_x));
    fy = std::clamp(fy - 0.5f, 0.0f, float(max_y));
    long x0 = long(fx), y0 = long(fy);
    long x1 = std::min(x0 + 1, max_x), y1 = std::min(y0 + 1, max_y);
    float ax = fx - x0, ay = fy - y0;
    auto at = [&](long x, long y) { return rgba + (size_t(y) * picture.width + size_t(x)) * 4; };
    const std::uint8_t *p00 = at(x0, y0), *p10 = at(x1, y0), *p01 = at(x0, y1), *p11 = at(x1, y1);
    for (int c = 0; c < 3; ++c) {
      float top = p00[c] + (p10[c] - p00[c]) * ax, bottom = p01[c] + (p11[c] - p01[c]) * ax;
      bgr[2 - c] += top + (bottom - top) * ay;
    }
  };
  float weight = 1.0f / float(nx * ny);
  for (std::uint32_t v = 0; v < out_height; ++v)
    for (std::uint32_t u = 0; u < out_width; ++u) {
      float bgr[3] = {0, 0, 0};
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
          float ou = (u + (i + 0.5f) / nx) * along_x, ov = (v + (j + 0.5f) / ny) * along_y;
          // Turned a quarter left: output x runs down the region, output y runs from its right edge.
          float rx = rotate_left ? region.w - ov : ou, ry = rotate_left ? ou : ov;
          sample(region.x + rx, region.y + ry, bgr);
        }
      size_t i = size_t(v) * out_width + u;
      for (int c = 0; c < 3; ++c) out[c * plane + i] = bgr[c] * weight;
    }
  return out;
}

}  // namespace vorn::ocr_neural
