/*
 * Writes a recognition result as JSON text by appending straight to the caller's string, which is
 * not cleared first. Both serialisers share the line, box and number writers and differ only in
 * member order. Member names and commas are written by hand, so a new field has to be added to
 * both orders.
 */
#include "ocr/ocr_result.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json.hpp"

namespace vorn::ocr {

void write_f32(std::string& out, float value) { jsonx::append_float(out, value); }

void write_bbox(std::string& out, const Box& box) {
  out += '[';
  for (size_t i = 0; i < 4; ++i) {
    if (i) out += ',';
    write_f32(out, box[i]);
  }
  out += ']';
}

namespace {

void write_chars(std::string& out, const std::vector<Box>& chars) {
  out += '[';
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i) out += ',';
    write_bbox(out, chars[i]);
  }
  out += ']';
}

// `sorted` sets the order within each line, and has to match the order its caller uses for the
// outer object.
void write_lines(std::string& out, const std::vector<OcrLine>& lines, bool sorted) {
  out += '[';
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (i) out += ',';
    // The dumped text brings its own quotes and escapes, so both branches append it bare.
    std::string text = jsonx::dump(json(line.text));
    if (sorted) {
      out += "{\"bbox\":";
      write_bbox(out, line.bbox);
      out += ",\"chars\":";
      write_chars(out, line.chars);
      out += ",\"conf\":";
      write_f32(out, line.conf);
      out += ",\"text\":" + text + "}";
    } else {
      out += "{\"text\":" + text + ",\"conf\":";
      write_f32(out, line.conf);
      out += ",\"bbox\":";
      write_bbox(out, line.bbox);
      out += ",\"chars\":";
      write_chars(out, line.chars);
      out += '}';
    }
  }
  out += ']';
}

}  // namespace

void serialize_ocr_result(const OcrResult& r, std::string& out) {
  out += "{\"width\":" + std::to_string(r.width) + ",\"height\":" + std::to_string(r.height) + ",\"lines\":";
  write_lines(out, r.lines, false);
  out += ",\"elapsedMs\":" + std::to_string(r.elapsed_ms) + ",\"engine\":" + jsonx::dump(json(r.engine)) + "}";
}

// The order is alphabetical by hand: elapsedMs, engine, height, lines, width; a new member must go
// in at its sorted place.
void serialize_ocr_result_sorted(const OcrResult& r, std::string& out) {
  out += "{\"elapsedMs\":" + std::to_string(r.elapsed_ms) + ",\"engine\":" + jsonx::dump(json(r.engine)) +
         ",\"height\":" + std::to_string(r.height) + ",\"lines\":";
  write_lines(out, r.lines, true);
  out += ",\"width\":" + std::to_string(r.width) + "}";
}

}  // namespace vorn::ocr
