/*
 * Turns a detected text box into the float tensor a line network reads, then turns the class
 * scores that come back into text with a box per code point. line_input scales and pads the crop,
 * ctc_decode picks characters with their time-step spans, and line_from_decoded maps those spans
 * to picture fractions. The LineInput of the first step must be kept for the last, because its two
 * widths convert time steps back into lengths along the box.
 */
#include "ocr_neural/recogniser.hpp"

#include <algorithm>
#include <cmath>

#include "ocr_neural/pixels.hpp"

namespace vorn::ocr_neural {

LineInput line_input(const capture::Capture& picture, const TextBox& box) {
  float along = box.vertical ? box.h : box.w, across = box.vertical ? box.w : box.h;
  LineInput input;
  // A box 300 long and 32 across gives 48 * 300 / 32 = 450; the max with 1 keeps a box of no
  // thickness from dividing by zero.
  input.text_width = std::clamp<std::uint32_t>(std::uint32_t(std::ceil(kLineHeight * along / std::max(across, 1.0f))),
                                               8, kMaxLineWidth);
  // Rounded up to a multiple of 8: 450 becomes 456, with 6 columns of padding.
  input.width = (input.text_width + 7) / 8 * 8;
  auto planes = resize_to_planes(picture, {box.x, box.y, box.w, box.h}, input.text_width, kLineHeight, box.vertical);
  input.chw.assign(size_t(3) * kLineHeight * input.width, 0.0f);  // padding: mid grey after normalising
  for (int c = 0; c < 3; ++c)
    for (std::uint32_t y = 0; y < kLineHeight; ++y)
      for (std::uint32_t x = 0; x < input.text_width; ++x)
        input.chw[(size_t(c) * kLineHeight + y) * input.width + x] =
            planes[(size_t(c) * kLineHeight + y) * input.text_width + x] / 127.5f - 1.0f;
  return input;
}

Decoded ctc_decode(const float* probs, std::uint32_t steps, std::uint32_t class_count,
                   const std::vector<std::string>& classes) {
  struct Peak {
    std::uint32_t first, last;
    float prob;
  };
  Decoded decoded;
  std::vector<Peak> peaks;
  std::uint32_t previous = 0;
  double sum = 0;
  for (std::uint32_t t = 0; t < steps; ++t) {
    const float* row = probs + size_t(t) * class_count;
    auto best = std::uint32_t(std::max_element(row, row + class_count) - row);
    if (best != 0 && best - 1 < classes.size()) {
      if (best == previous) {
        peaks.back().last = t;
        peaks.back().prob = std::max(peaks.back().prob, row[best]);
      } else {
        decoded.chars.push_back(classes[best - 1]);
        peaks.push_back({t, t, row[best]});
      }
    }
    // Set for blanks too, so a class that returns after a blank is a new character: A A blank A
    // gives peaks 0-1 and 3, which meet at (1 + 1 + 3) / 2 = 2.5.
    previous = best;
  }
  for (size_t i = 0; i < peaks.size(); ++i) {
    sum += peaks[i].prob;
    // Halfway between this run and its neighbours; the ends get one step of margin for the glyph's edge.
    float start = i == 0 ? std::max(0.0f, peaks[i].first - 1.0f) : (peaks[i - 1].last + 1 + peaks[i].first) / 2.0f;
    float end = i + 1 == peaks.size() ? std::min<float>(steps, peaks[i].last + 2.0f)
                                      : (peaks[i].last + 1 + peaks[i + 1].first) / 2.0f;
    decoded.spans.emplace_back(start, end);
  }
  decoded.conf = peaks.empty() ? 0.0f : float(sum / peaks.size());
  return decoded;
}

Line line_from_decoded(const Decoded& decoded, const TextBox& box, const LineInput& input, std::uint32_t steps,
                       std::uint32_t picture_width, std::uint32_t picture_height) {
  Line line;
  line.conf = decoded.conf;
  float pw = float(std::max(picture_width, 1u)), ph = float(std::max(picture_height, 1u));
  line.bbox = {box.x / pw, box.y / ph, box.w / pw, box.h / ph};
  // Time steps to fractions of the line's length: steps cover the padded tensor, the text only its start.
  float step_share = float(input.width) / float(std::max(steps, 1u)) / float(std::max(input.text_width, 1u));
  for (size_t i = 0; i < decoded.chars.size(); ++i) {
    const std::string& c = decoded.chars[i];
    if (c == " ") {
      if (line.text.empty() || line.text.back() == ' ') continue;
      line.text += ' ';
      line.chars.push_back({0, 0, 0, 0});
      continue;
    }
    // With width 456, text_width 450 and 57 steps, a step is 8 / 450 of the line, so step 57 lands
    // at 1.013; the clamp keeps spans that reach into the padding inside the box.
    float from = std::clamp(decoded.spans[i].first * step_share, 0.0f, 1.0f);
    float to = std::clamp(decoded.spans[i].second * step_share, from, 1.0f);
    // A class of several code points (none in the shipped dictionaries) shares its span evenly.
    size_t count = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped, which leaves the number of code points.
    for (unsigned char byte : c) count += (byte & 0xC0) != 0x80;
    for (size_t k = 0; k < count; ++k) {
      float a = from + (to - from) * k / count, z = from + (to - from) * (k + 1) / count;
      line.chars.push_back(box.vertical ? Box{box.x / pw, (box.y + a * box.h) / ph, box.w / pw, (z - a) * box.h / ph}
                                        : Box{(box.x + a * box.w) / pw, box.y / ph, (z - a) * box.w / pw, box.h / ph});
    }
    line.text += c;
  }
  // A space is one byte and one zero box, so popping both keeps text and chars in step.
  while (!line.text.empty() && line.text.back() == ' ') {
    line.text.pop_back();
    line.chars.pop_back();
  }
  return line;
}

}  // namespace vorn::ocr_neural
