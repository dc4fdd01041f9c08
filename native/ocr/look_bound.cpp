#include "ocr/look_bound.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"

namespace vorn::ocr {

bool alone_may_change(const std::string& by_set, bool blurred, const std::vector<std::string>& earlier) {
  // Where the set finds no text at all, its layout found no line, and the data alone finds none either.
  if (by_set.empty()) return false;
  // Softening is for blocky pixel glyphs; a line whose sharp looks were already read by the data alone
  // gets nothing better from their blurred copies, only more misread CJK.
  if (blurred) return false;
  // A picture the set reads as it read another of the line's pictures looks the same to the data alone,
  // which read that one already.
  return std::find(earlier.begin(), earlier.end(), by_set) == earlier.end();
}

// One other look is not enough: a look of a mixed line ("ゲン Lv10") may lose its CJK to the set now and
// then. The crop is: where the set took its CJK for Latin, the set's reads of the other looks did too, and
// each look was read twice over (「Fire Scroll 炎の巻物」 read as "Fire Scroll OAM" through fifteen reads).
bool set_misreads_line(bool crop_taken_for_latin, int taken_for_latin) {
  return crop_taken_for_latin || taken_for_latin >= 2;
}

bool signs_in_order(std::string_view text) {
  auto separator = [](char32_t c) { return c == ',' || c == '.' || c == ':' || c == ';' || c == '/' || c == '-'; };
  int round = 0, full_width = 0;  // brackets open
  char32_t before = 0;
  for (char32_t c : unicode::decode_utf8(text)) {
    if (separator(c) && separator(before)) return false;
    round += c == '(' ? 1 : c == ')' ? -1 : 0;
    full_width += c == U'（' ? 1 : c == U'）' ? -1 : 0;
    if (round < 0 || round > 1 || full_width < 0 || full_width > 1) return false;
    before = c;
  }
  return round == 0 && full_width == 0;
}

}  // namespace vorn::ocr
