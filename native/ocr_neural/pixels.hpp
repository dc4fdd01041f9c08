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

}  // namespace vorn::ocr_neural
