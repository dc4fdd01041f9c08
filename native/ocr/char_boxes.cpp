#include "ocr/char_boxes.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "unicode/unicode.hpp"

namespace vorn::ocr {
namespace {

// A code point taking a whole share of the line: CJK and full-width forms, not half-width kana.
bool full_width(char32_t c) {
  return c >= 0x2000 && !(c >= 0xFF40 && c <= 0xFF7F);  // U+FF6x: half-width kana
}

// Full-width punctuation inked in the first (last) part of its cell along a line, and how much of the
// cell that ink takes.
bool inked_at_start(char32_t c) {
  return std::u32string_view(U"。、，．」』）】〉》").find(c) != std::u32string_view::npos;
}
bool inked_at_end(char32_t c) { return std::u32string_view(U"「『（【〈《").find(c) != std::u32string_view::npos; }
constexpr float kOneSidedShare = 0.4f;

}  // namespace

void mend_char_boxes(OcrLine& line, bool vertical, float picture_width, float picture_height) {
  constexpr Box kNone{0, 0, 0, 0};
  const auto& b = line.bbox;
  // Lengths in pixels: "along" the reading direction, "across" it.
  auto along = [&](const Box& box) { return vertical ? box[3] * picture_height : box[2] * picture_width; };
  auto start = [&](const Box& box) { return vertical ? box[1] * picture_height : box[0] * picture_width; };
  // The glyphs' typical size across the line (the line's box grows with any stray symbol).
  std::vector<float> across;
  for (const auto& c : line.chars)
    if (c != kNone) across.push_back(vertical ? c[2] * picture_width : c[3] * picture_height);
  if (across.empty()) return;
  std::nth_element(across.begin(), across.begin() + across.size() / 2, across.end());
  float thickness = across[across.size() / 2];
  bool sane = true;
  float previous_end = -1e9f;
  for (const auto& c : line.chars) {
    if (c == kNone) continue;
    float length = along(c);
    if (!(length >= 0.1f * thickness) || length > 1.5f * thickness || start(c) < previous_end - 0.3f * thickness)
      sane = false;
    previous_end = start(c) + length;
  }
  if (sane) return;

  std::vector<float> shares;
  float total = 0;
  const auto points = unicode::decode_utf8(line.text);
  for (char32_t c : points) {
    size_t i = shares.size();
    float share = i < line.chars.size() && line.chars[i] == kNone ? 0.0f : full_width(c) ? 1.0f : 0.5f;
    // The line's box ends at its glyphs' ink: a closing stop or bracket at its end (an opening bracket
    // at its start) is inked on one side of its cell only, and a whole share for it would pull every
    // other glyph's box towards it (遺跡 of 「…遺跡があるという。」 came out over the い before it).
    if (share == 1.0f && ((i + 1 == points.size() && inked_at_start(c)) || (i == 0 && inked_at_end(c))))
      share = kOneSidedShare;
    shares.push_back(share);
    total += share;
  }
  if (total <= 0 || shares.size() != line.chars.size()) return;
  // Across the line: the glyphs' typical edges, not the union a stray symbol box has stretched.
  std::vector<float> lows, highs;
  for (const auto& c : line.chars)
    if (c != kNone) {
      lows.push_back(vertical ? c[0] : c[1]);
      highs.push_back(vertical ? c[0] + c[2] : c[1] + c[3]);
    }
  std::nth_element(lows.begin(), lows.begin() + lows.size() / 2, lows.end());
  std::nth_element(highs.begin(), highs.begin() + highs.size() / 2, highs.end());
  float low = lows[lows.size() / 2], high = highs[highs.size() / 2];
  if (!(high > low)) low = vertical ? b[0] : b[1], high = vertical ? b[0] + b[2] : b[1] + b[3];
  float offset = 0;
  for (size_t k = 0; k < shares.size(); ++k) {
    if (shares[k] == 0) continue;
    float from = offset / total, size = shares[k] / total;
    line.chars[k] = vertical ? Box{low, b[1] + b[3] * from, high - low, b[3] * size}
                             : Box{b[0] + b[2] * from, low, b[2] * size, high - low};
    offset += shares[k];
  }
}

}  // namespace vorn::ocr
