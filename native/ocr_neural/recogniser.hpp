#pragma once
// The CTC line recogniser's picture side: the input tensor from a detected line and, from the class
// probabilities it gives back, the text with one box per code point.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_store.hpp"
#include "ocr_neural/detector.hpp"

namespace vorn::ocr_neural {

inline constexpr std::uint32_t kLineHeight = 48;
// Wider crops are read squeezed: a line this long is never one line of screen text.
inline constexpr std::uint32_t kMaxLineWidth = 48 * 50;

struct LineInput {
  std::uint32_t width = 0;       // of the tensor: a multiple of 8
  std::uint32_t text_width = 0;  // the scaled line inside it; the rest is padding
  std::vector<float> chw;        // 3 x kLineHeight x width, normalised to -1..1
};

// The box scaled to kLineHeight (a column turned a quarter left first, so it reads left to right).
LineInput line_input(const capture::Capture& picture, const TextBox& box);

using Box = std::array<float, 4>;  // x, y, w, h as fractions of the picture

// One line as read: its text, the mean confidence, its box and one box per code point of the text.
struct Line {
  std::string text;
  float conf = 0;
  Box bbox{};
  std::vector<Box> chars;
};

struct Decoded {
  std::vector<std::string> chars;              // one code point each
  std::vector<std::pair<float, float>> spans;  // per char: first and one-past-last time step it covers
  float conf = 0;                              // mean of the emitted characters' probabilities
};

// Greedy CTC: the best class per step, repeats merged, blanks (class 0) dropped. `classes` maps class
// i + 1 to its text. Each character's span reaches halfway to its neighbours' peaks.
Decoded ctc_decode(const float* probs, std::uint32_t steps, std::uint32_t class_count,
                   const std::vector<std::string>& classes);

// The line in picture fractions: spaces get zero boxes and are kept single, trimmed at the ends; each
// other character's span is mapped back through the crop's scaling (and turn, for columns).
Line line_from_decoded(const Decoded& decoded, const TextBox& box, const LineInput& input, std::uint32_t steps,
                       std::uint32_t picture_width, std::uint32_t picture_height);

}  // namespace vorn::ocr_neural
