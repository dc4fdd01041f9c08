#include "ocr/ruby_columns.hpp"

#include <algorithm>

namespace vorn::ocr {

// Ruby is set at about half its text's size; a second column of text is as wide as the first.
constexpr float kRubyWidthBelow = 0.75f;

void drop_ruby_columns(std::vector<OcrLine>& columns) {
  if (columns.size() < 2) return;
  auto widest = std::max_element(columns.begin(), columns.end(),
                                 [](const OcrLine& a, const OcrLine& b) { return a.bbox[2] < b.bbox[2]; });
  const float width = widest->bbox[2], middle = widest->bbox[0] + width / 2;
  std::erase_if(columns, [&](const OcrLine& column) {
    return column.bbox[2] < kRubyWidthBelow * width && column.bbox[0] + column.bbox[2] / 2 > middle;
  });
}

}  // namespace vorn::ocr
