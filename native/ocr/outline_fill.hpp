#pragma once
// Outlined text (a light fill inside a dark rim, straight on a scene) as Tesseract reads it best: the
// fill alone, black on white. In the line's own crop the rim around a glyph's curve reads as a voicing
// mark (は as ば, か as が) and the scene around it as stray strokes.
#include <cstdint>
#include <optional>

#include "ocr/line_crop.hpp"

namespace vorn::ocr {

// The crop with only the fill of its outlined glyphs kept: the pieces of one extreme tone that are
// nearly all bordered by the other extreme (the rim); pieces of that tone in the scene, which border
// the scene's middle tones, drop out with everything else. Nothing when no piece is rimmed, so the line
// is not outlined. Either tone may be the fill: the one whose pieces are the more wholly rimmed.
std::optional<LineCrop> outline_fill(const LineCrop& crop);

}  // namespace vorn::ocr
