#include "ocr_neural/pixels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace vorn::ocr_neural {

namespace {

// Output pixels from which the resampling runs on several threads.
constexpr size_t kPixelsOnThreadsFrom = 100'000;

// One sample's two neighbours along an axis and the weight of the second: the same for every output
// pixel in a row or column, so worked out once per axis rather than per sample.
struct Tap {
  long first, second;
  float weight;
};

// Samples `along` apart from `origin`, or back from `origin + span` when `backwards`.
std::vector<Tap> taps_along(std::uint32_t out_size, int samples, float along, float origin, long max,
                            bool backwards = false, float span = 0) {
  std::vector<Tap> taps(size_t(out_size) * samples);
  for (std::uint32_t o = 0; o < out_size; ++o)
    for (int k = 0; k < samples; ++k) {
      float at = (o + (k + 0.5f) / samples) * along;
      float f = std::clamp(origin + (backwards ? span - at : at) - 0.5f, 0.0f, float(max));
      long first = long(f);
      taps[size_t(o) * samples + k] = {first, std::min(first + 1, max), f - first};
    }
  return taps;
}

}  // namespace

std::vector<float> resize_to_planes(const capture::Capture& picture, Region region, std::uint32_t out_width,
                                    std::uint32_t out_height, bool rotate_left) {
  size_t plane = size_t(out_width) * out_height;
  std::vector<float> out(plane * 3, 0.0f);
  if (picture.width == 0 || picture.height == 0 || plane == 0) return out;
  // Region pixels per output pixel along the output's x and y.
  float along_x = (rotate_left ? region.h : region.w) / out_width;
  float along_y = (rotate_left ? region.w : region.h) / out_height;
  int nx = std::clamp(int(std::ceil(along_x)), 1, 4), ny = std::clamp(int(std::ceil(along_y)), 1, 4);
  long max_x = long(picture.width) - 1, max_y = long(picture.height) - 1;
  // Turned a quarter left: output x runs down the region, output y runs from its right edge.
  auto by_u = rotate_left ? taps_along(out_width, nx, along_x, region.y, max_y)
                          : taps_along(out_width, nx, along_x, region.x, max_x);
  auto by_v = rotate_left ? taps_along(out_height, ny, along_y, region.x, max_x, true, region.w)
                          : taps_along(out_height, ny, along_y, region.y, max_y);
  const std::uint8_t* rgba = picture.rgba.data();
  auto at = [&](long x, long y) { return rgba + (size_t(y) * picture.width + size_t(x)) * 4; };
  float weight = 1.0f / float(nx * ny);
  auto rows = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t v = from; v < to; ++v)
      for (std::uint32_t u = 0; u < out_width; ++u) {
        float bgr[3] = {0, 0, 0};
        for (int j = 0; j < ny; ++j)
          for (int i = 0; i < nx; ++i) {
            const Tap& a = by_u[size_t(u) * nx + i];
            const Tap& b = by_v[size_t(v) * ny + j];
            const Tap& tx = rotate_left ? b : a;
            const Tap& ty = rotate_left ? a : b;
            const std::uint8_t *p00 = at(tx.first, ty.first), *p10 = at(tx.second, ty.first);
            const std::uint8_t *p01 = at(tx.first, ty.second), *p11 = at(tx.second, ty.second);
            for (int c = 0; c < 3; ++c) {
              float top = p00[c] + (p10[c] - p00[c]) * tx.weight, bottom = p01[c] + (p11[c] - p01[c]) * tx.weight;
              bgr[2 - c] += top + (bottom - top) * ty.weight;
            }
          }
        size_t i = size_t(v) * out_width + u;
        for (int c = 0; c < 3; ++c) out[c * plane + i] = bgr[c] * weight;
      }
  };
  // A whole screen for the detector is tens of milliseconds on one core, before anything else of a read
  // can start: its bands of rows are shared out. A line for a recogniser is too small to be worth a thread.
  const unsigned bands = plane < kPixelsOnThreadsFrom ? 1 : std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  std::vector<std::jthread> helpers;
  for (unsigned b = 1; b < bands; ++b)
    helpers.emplace_back(rows, std::uint32_t(size_t(out_height) * b / bands),
                         std::uint32_t(size_t(out_height) * (b + 1) / bands));
  rows(0, std::uint32_t(out_height / bands));
  helpers.clear();  // every band written before the planes are handed on
  return out;
}

std::uint32_t pixel_grid(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t kLargest = 8;
  constexpr int kStep = 40;  // grey levels: an edge of a glyph, not grain
  // Only the text's own edges count: a step with one side within kTextBand of the lightest pixels or of
  // the darkest (the text, its shadow or its box; each the 1st percentile from its end), not the edges
  // of a scene straight behind the line, which fall anywhere.
  constexpr int kTextBand = 40;
  std::array<std::uint32_t, 256> histogram{};
  const size_t count = size_t(width) * height;
  for (size_t i = 0; i < count; ++i) ++histogram[grey[i]];
  int darkest = 0, lightest = 255;
  for (size_t seen = 0; darkest < 255 && (seen += histogram[darkest]) <= count / 100;) ++darkest;
  for (size_t seen = 0; lightest > 0 && (seen += histogram[lightest]) <= count / 100;) --lightest;
  std::array<std::array<std::uint32_t, kLargest + 1>, kLargest + 1> at{};  // [cell][x % cell]
  std::uint32_t steps = 0;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 1; x < width; ++x) {
      const auto* row = grey + size_t(y) * width;
      int here = row[x], before = row[x - 1];
      if (std::abs(here - before) < kStep) continue;
      if (std::max(here, before) < lightest - kTextBand && std::min(here, before) > darkest + kTextBand) continue;
      ++steps;
      for (std::uint32_t cell = 2; cell <= kLargest; ++cell) ++at[cell][x % cell];
    }
  if (steps < 60) return 0;
  // The largest cell whose one phase holds 90 % of the steps (a cell of 4 also fits 2).
  for (std::uint32_t cell = kLargest; cell >= 3; --cell) {
    auto most = *std::max_element(at[cell].begin(), at[cell].begin() + cell);
    if (most * 10 >= steps * 9) return cell;
  }
  return 0;
}

Cropped cropped(const capture::Capture& picture, Region box) {
  Cropped out;
  auto x0 = std::uint32_t(std::clamp(std::floor(box.x), 0.0f, float(picture.width)));
  auto y0 = std::uint32_t(std::clamp(std::floor(box.y), 0.0f, float(picture.height)));
  auto x1 = std::uint32_t(std::clamp(std::ceil(box.x + box.w), 0.0f, float(picture.width)));
  auto y1 = std::uint32_t(std::clamp(std::ceil(box.y + box.h), 0.0f, float(picture.height)));
  out.box = {box.x - float(x0), box.y - float(y0), box.w, box.h};
  if (x1 <= x0 || y1 <= y0) return out;
  out.picture.width = x1 - x0;
  out.picture.height = y1 - y0;
  out.picture.rgba.resize(size_t(out.picture.width) * out.picture.height * 4);
  for (std::uint32_t y = 0; y < out.picture.height; ++y)
    std::copy_n(&picture.rgba[(size_t(y0 + y) * picture.width + x0) * 4], size_t(out.picture.width) * 4,
                &out.picture.rgba[size_t(y) * out.picture.width * 4]);
  return out;
}

std::uint32_t pixel_grid_in(const capture::Capture& picture, Region box) {
  auto part = cropped(picture, box);
  const auto& p = part.picture;
  std::vector<std::uint8_t> grey(size_t(p.width) * p.height);
  for (size_t i = 0; i < grey.size(); ++i) {
    const auto* px = &p.rgba[i * 4];
    grey[i] = std::uint8_t((px[0] * 77 + px[1] * 150 + px[2] * 29) >> 8);
  }
  return pixel_grid(grey.data(), p.width, p.height);
}

void smooth(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
            std::uint32_t radius) {
  if (radius == 0 || width == 0 || height == 0) return;
  std::vector<std::uint8_t> tmp(size_t(width) * height * channels);
  auto pass = [&](const std::uint8_t* from, std::uint8_t* to, bool down) {
    const std::uint32_t lines = down ? width : height, length = down ? height : width;
    for (std::uint32_t l = 0; l < lines; ++l)
      for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < length; ++i) {
          std::uint32_t sum = 0, n = 0;
          for (std::uint32_t k = i > radius ? i - radius : 0; k <= std::min(length - 1, i + radius); ++k, ++n)
            sum += from[(down ? size_t(k) * width + l : size_t(l) * width + k) * channels + c];
          to[(down ? size_t(i) * width + l : size_t(l) * width + i) * channels + c] = std::uint8_t(sum / n);
        }
  };
  for (int round = 0; round < 2; ++round) {
    pass(pixels, tmp.data(), false);
    pass(tmp.data(), pixels, true);
  }
}

}  // namespace vorn::ocr_neural
