#pragma once
// Resampling a region of an RGBA picture into float planes, the form both networks take.
#include <cstdint>
#include <vector>

#include "capture/capture_store.hpp"

namespace vorn::ocr_neural {

struct Region {
  float x, y, w, h;  // picture pixels
};

// B G R planes (0-255) of `region` resampled to out_width x out_height: bilinear, averaged over up to 4x4
// samples a pixel when shrinking so thin strokes survive. With `rotate_left` the region is turned a quarter
// counter-clockwise first, so a column's top comes out at the left.
std::vector<float> resize_to_planes(const capture::Capture& picture, Region region, std::uint32_t out_width,
                                    std::uint32_t out_height, bool rotate_left);

// Bitmap glyphs enlarged without smoothing change level only on the enlarged pixel grid: the size of that
// grid's cells (3 to 8) when nearly every strong step along the rows of a grey picture that has the text's
// own lightest or darkest level on one side falls on it, else 0: the edges of a busy scene behind the
// text, off the grid, do not hide it.
std::uint32_t pixel_grid(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height);

// The pixels of `box` (clamped to the picture) as a picture of their own, with the box moved into it.
struct Cropped {
  capture::Capture picture;
  Region box;
};
Cropped cropped(const capture::Capture& picture, Region box);

// pixel_grid() of the grey levels inside `box`.
std::uint32_t pixel_grid_in(const capture::Capture& picture, Region box);

// Box blur of `radius`, twice over, of every channel of an interleaved picture: square pixel glyphs come
// out rounded, as the type the recognisers learnt.
void smooth(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
            std::uint32_t radius);

}  // namespace vorn::ocr_neural
