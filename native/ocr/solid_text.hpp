#pragma once
// Text of one flat tone over a grainy ground of nearly the same tone (white text across a pale disc in
// the scene): the pixels at the text's very level, with the scene's grain that reaches that level now and
// then cleared as specks.
#include <optional>

#include "ocr/hybrid.hpp"

namespace vorn::ocr {

// Black on white: the pixels within a few levels of the darkest the line reaches, opened (shrunk and
// grown back by a pixel) so the ground's scattered pixels at that level drop out and solid strokes stay.
// Only for a line the crop shrank: at its own pixels its strokes are several pixels wide and survive
// the opening; a small line's would not. Nothing otherwise.
std::optional<LineCrop> solid_text_only(const LineCrop& crop);

}  // namespace vorn::ocr
