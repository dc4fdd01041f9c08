#pragma once
// What a recognition gives: lines with their boxes and one box per code point, all as fractions of the
// picture, and the JSON forms of it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::ocr {

using Box = std::array<float, 4>;  // x, y, w, h

struct OcrLine {
  std::string text;
  float conf = 1.0f;
  Box bbox{};
  std::vector<Box> chars;  // one per code point of `text`
};

struct OcrResult {
  std::uint32_t width = 0, height = 0;  // of the picture given, before any scaling
  std::vector<OcrLine> lines;
  std::uint64_t elapsed_ms = 0;
  std::string engine = "tesseract";
};

// Shortest text that reads back as the same float, with a fraction for whole values (1.0); null when
// not finite.
void write_f32(std::string& out, float value);
void write_bbox(std::string& out, const Box& box);

// Declared member order: width, height, lines (text, conf, bbox, chars), elapsedMs, engine.
void serialize_ocr_result(const OcrResult& result, std::string& out);
// Members sorted by name, as in event payloads assembled as JSON values.
void serialize_ocr_result_sorted(const OcrResult& result, std::string& out);

}  // namespace vorn::ocr
