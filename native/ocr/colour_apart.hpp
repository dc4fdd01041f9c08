#pragma once
// A line whose text and ground differ in colour more than in brightness (a pale title over a coloured
// stripe, light lettering on a bright scene): in grey they come out alike and every grey look at the
// line reads nothing. Its colours part them.
#include <optional>

#include "capture/capture_store.hpp"
#include "ocr/line_crop.hpp"
#include "ocr_neural/detector.hpp"

namespace vorn::ocr {

// The crop's line black on white by colour: the picture's pixels under the line fall into a few
// colours, and the one the line's middle holds far more of than its rim (the ground's) is the text's;
// its pieces that reach the rim along the line are the ground's all the same. Nothing when no colour
// stands out so.
std::optional<LineCrop> colour_apart(const capture::Capture& picture, const LineCrop& crop,
                                     const ocr_neural::TextBox& box);

}  // namespace vorn::ocr
