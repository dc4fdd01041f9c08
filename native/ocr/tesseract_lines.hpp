#pragma once
// Lines, words and per-code-point boxes out of a Tesseract engine that has recognised a picture.
#include <vector>

#include "ocr/ocr_result.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace vorn::ocr {

// Where the pixels Tesseract read lie in the picture: read pixel p is picture pixel origin + p / scale.
struct PixelFrame {
  float picture_width, picture_height;
  float origin_x = 0, origin_y = 0, scale = 1;
  Box box(int left, int top, int right, int bottom) const {
    return {(origin_x + float(left) / scale) / picture_width, (origin_y + float(top) / scale) / picture_height,
            float(right - left) / scale / picture_width, float(bottom - top) / scale / picture_height};
  }
};

// The recognised lines in Tesseract's order, blank ones left out. With `split` (CJK) words join without
// spaces (except between two Latin words) and each code point gets its symbol's box; without it a space
// with a zero box goes between words and every code point carries its word's box.
std::vector<OcrLine> read_lines(tesseract::TessBaseAPI& engine, const PixelFrame& frame, bool split);

}  // namespace vorn::ocr
