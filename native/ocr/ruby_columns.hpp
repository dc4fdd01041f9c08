#pragma once
// A column's box that took in its ruby: Tesseract reads the ruby as a column of its own beside the text.
#include <vector>

#include "ocr/ocr_result.hpp"

namespace vorn::ocr {

// `columns` (what Tesseract read in one vertical box) without the ruby beside the text: a column right of
// the widest one, at well under its width across.
void drop_ruby_columns(std::vector<OcrLine>& columns);

}  // namespace vorn::ocr
