#pragma once
// Bitmap glyphs enlarged by a whole or fractional factor, told from type drawn at its size also where
// scaling or compression has since smeared their hard edges.
#include <cstdint>

namespace vorn::ocr {

// How the edges of a grey line picture keep to one grid of square cells, across the line and along it.
struct GlyphGrid {
  float cell = 0;   // the cell's size in pixels (2.5 to 10), 0 where the picture has too few edges
  float share = 0;  // how closely the edges keep to it: 1 exactly on it, under 0.5 for type drawn at its size
};
GlyphGrid glyph_grid(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height);

// The whole pixels of the cell a line's glyphs were enlarged by, for smoothing them: the hard steps'
// exact grid, else one their smeared edges keep to; 0 for type drawn at its size.
std::uint32_t blocky_cell(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height);

}  // namespace vorn::ocr
