#include "ocr/look_bound.hpp"

#include <algorithm>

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

// Once is not enough: a look of a mixed line ("ゲン Lv10") may lose its CJK to the set now and then.
bool set_misreads_line(int taken_for_latin) { return taken_for_latin >= 2; }

}  // namespace vorn::ocr
