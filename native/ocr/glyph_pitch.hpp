#pragma once
// A line set in full-width glyphs steps along at one pitch, a glyph to a cell: how many cells its ink
// covers, to catch a reading with a glyph Tesseract made up (at some crop geometries it reads a kana
// twice: 「遺跡がかある」 for 「遺跡がある」).
#include <cstddef>
#include <optional>
#include <string_view>

#include "ocr/line_crop.hpp"

namespace vorn::ocr {

// The cells of one pitch a line's ink covers across, from the cell its first inked column falls in to
// the cell its last one does: the glyphs' cells lie where the ink's strongest repeat peaks. Nothing
// where the ink repeats at no pitch near the glyphs' height, or spans too few glyphs to tell one, or
// lies on a busy ground.
std::optional<std::size_t> ink_cells(const LineCrop& crop);

// The cells the crop's ink covers, where a reading of full-width glyphs alone holds one or two glyphs
// more: nothing where it fits, or where the reading is not judged, holding anything else (Latin, digits,
// half-width forms, signs of a width unknown) or a run of punctuation or small kana, which some fonts
// set closer than a cell each.
std::optional<std::size_t> cells_for_too_many(std::string_view text, const LineCrop& crop);

// The line cut out again with its box a tenth larger across: the same ink at another scale, which
// Tesseract reads at other places along its length.
LineCrop crop_at_other_scale(const capture::Capture& picture, const ocr_neural::TextBox& box);

// `fewer` is `text` with glyphs left out, down to `cells` of them, and nothing else changed.
bool left_out_to_fit(std::string_view fewer, std::string_view text, std::size_t cells);

}  // namespace vorn::ocr
