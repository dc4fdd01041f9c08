#pragma once
// The DB text detector's picture side: the input tensor from a picture and text boxes from the
// probability map it gives back.
#include <cstdint>
#include <vector>

#include "capture/capture_store.hpp"

namespace vorn::ocr_neural {

// Longest side the detector sees: above it its memory grows with the square and screen text stays
// detectable at this size.
inline constexpr std::uint32_t kDetectorMaxSide = 960;

struct DetectorInput {
  std::uint32_t width = 0, height = 0;  // of the tensor: multiples of 32
  std::vector<float> chw;               // 3 x height x width, B G R planes, normalised
};

// Scaled so the longest side is at most `max_side` (never up), each side rounded to a multiple of 32.
DetectorInput detector_input(const capture::Capture& picture, std::uint32_t max_side = kDetectorMaxSide);

struct TextBox {
  float x = 0, y = 0, w = 0, h = 0;  // picture pixels
  float score = 0;
  bool vertical = false;  // a column read top to bottom
};

struct DbParams {
  float threshold = 0.3f;      // pixel probability that counts as text
  float box_threshold = 0.6f;  // mean probability a box needs
  float unclip_ratio = 1.5f;   // the detector marks shrunk text; this grows it back
  float min_side = 3;          // map pixels
};

// Boxes of the connected text regions of a width x height probability map, mapped to a picture of
// picture_width x picture_height, in reading order.
std::vector<TextBox> boxes_from_map(const float* map, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t picture_width, std::uint32_t picture_height,
                                    const DbParams& params = {});

// Horizontal pieces of one line (same height, same row, their boxes touching) made one box.
void join_split_lines(std::vector<TextBox>& boxes);

// Rows top to bottom, left to right in a row; where columns dominate a band, right to left.
void sort_reading_order(std::vector<TextBox>& boxes);

}  // namespace vorn::ocr_neural
