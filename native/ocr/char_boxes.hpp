#pragma once
#include "ocr/ocr_result.hpp"

namespace vorn::ocr {

// Tesseract's symbol boxes from its line model are often wrong for CJK: one spanning two glyphs, an
// empty one, or (down a column) none that make sense. Where any is, the line's box is divided along its
// length instead, a full-width code point taking twice a narrow one's share; spaces keep their zero box.
void mend_char_boxes(OcrLine& line, bool vertical, float picture_width, float picture_height);

}  // namespace vorn::ocr
