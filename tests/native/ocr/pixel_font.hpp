#pragma once
// Bitmap text for the OCR tests: glyphs drawn small in two levels, every pixel grown, as a console's
// screen is shown on a large one; and the damage a capture scaled on its way does to it.
#include <cstdint>
#include <string>
#include <vector>

#include "capture/image.hpp"
#include "support/text_picture.hpp"

namespace vorn::ocr {

// `lines` drawn at `size` px in two levels, every pixel grown `zoom` times (to the nearest pixel where
// the factor is not whole, as a game window scaled to fit a screen does).
inline capture::Capture pixel_font(testing::Cairo& cairo, const std::vector<std::string>& lines, double size,
                                   double zoom, std::uint32_t ink, std::uint32_t ground) {
  std::vector<testing::TextRun> runs;
  for (size_t i = 0; i < lines.size(); ++i)
    runs.push_back({lines[i], 6, size * (1.3 + 1.6 * double(i)), size, 0xffffff});
  auto small =
      cairo.draw(std::uint32_t(size * 22), std::uint32_t(size * (1.8 + 1.6 * double(lines.size()))), 0, {}, runs);
  capture::Capture picture;
  picture.width = std::uint32_t(small.width * zoom);
  picture.height = std::uint32_t(small.height * zoom);
  picture.rgba.resize(size_t(picture.width) * picture.height * 4);
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      bool on = small.rgba[(size_t(y / zoom) * small.width + std::uint32_t(x / zoom)) * 4] > 110;
      std::uint32_t c = on ? ink : ground;
      auto* to = &picture.rgba[(size_t(y) * picture.width + x) * 4];
      to[0] = std::uint8_t(c >> 16), to[1] = std::uint8_t(c >> 8), to[2] = std::uint8_t(c), to[3] = 255;
    }
  return picture;
}

// The picture shrunk by `factor` and grown back to its size: every hard edge smeared over a pixel or two.
inline capture::Capture shrunk_and_grown_back(const capture::Capture& picture, double factor) {
  auto w = std::uint32_t(picture.width * factor), h = std::uint32_t(picture.height * factor);
  capture::Capture out = picture;
  out.rgba = capture::resize(capture::resize(picture.rgba, picture.width, picture.height, 4, w, h), w, h, 4,
                             picture.width, picture.height);
  return out;
}

}  // namespace vorn::ocr
