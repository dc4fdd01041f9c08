#pragma once
// A detected line made ready for Tesseract: cut out, turned dark on light, scaled to one size, its ruby
// taken off; and the other looks at it a doubtful reading gets.
#include <cstdint>
#include <vector>

#include "capture/capture_store.hpp"
#include "ocr_neural/detector.hpp"

namespace vorn::ocr {

// One detected line made ready for Tesseract: grey, dark text on a light ground, scaled so the line is
// about kCropLineHeight pixels across, with a margin of ground around it.
struct LineCrop {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> grey;
  float origin_x = 0, origin_y = 0, scale = 1;  // crop pixel p is picture pixel origin + p / scale
  bool inverted = false;                        // the line was light on dark
  bool busy_ground = false;                     // straight on a scene: outlines and clutter around it
  // The same line (no margin) at the picture's own pixels where the crop shrank it: strokes there are
  // solid, so a black-and-white look decides which pixels are text at that size, then shrinks.
  std::uint32_t full_width = 0, full_height = 0;
  std::vector<std::uint8_t> full;
};

inline constexpr float kCropLineHeight = 48;
// A margin of white around the line: Tesseract reads a line poorly when its glyphs touch the edge.
inline constexpr std::uint32_t kCropPad = 12;

LineCrop prepare_line_crop(const capture::Capture& picture, const ocr_neural::TextBox& box);

// Grey levels past the text's own that a second look keeps: the wide band holds anti-aliased and
// blurred strokes; the narrow one drops a light, grainy ground that comes within 60 levels of the text.
inline constexpr int kWideBand = 60, kNarrowBand = 24;

// The second reading's picture: only the pixels as extreme as the text's own (the brightest of a light
// line, the darkest of a dark one), within `band` grey levels, kept black on white; outlines, shadows and
// busy ground drop out.
LineCrop extreme_pixels_only(const LineCrop& crop, int band = kWideBand);

// A black-and-white look at the crop: `black` holds 0 (text) or 255 (ground) for each pixel of the
// crop's `full` picture where it has one, else of the crop itself (its margin stays white). Small
// specks away from the glyphs drop out.
LineCrop black_on_white(const LineCrop& crop, const std::vector<std::uint8_t>& black);

// Japanese lines without their ruby: a detected line just above another (right of a column) at well
// under its size, within its span, is the reading of the characters below it, not text of its own.
// `readings[i]` holds the readings taken off `lines[i]`.
struct RubyFree {
  std::vector<ocr_neural::TextBox> lines;
  std::vector<std::vector<ocr_neural::TextBox>> readings;
};
RubyFree without_readings(std::vector<ocr_neural::TextBox> boxes);

// The line's box reaches into its ruby (boxes come grown): the ruby's pixels in the crop turn to ground,
// down to the emptiest row (column) between the ruby and the line, so only the line is read.
void erase_readings(LineCrop& crop, const ocr_neural::TextBox& line, const std::vector<ocr_neural::TextBox>& readings);

// Black pieces of at most `max_area` pixels in a black-and-white crop turn white (noise of the ground),
// unless within `near` pixels of a larger piece: a glyph's dots and voicing marks stay.
void drop_specks(LineCrop& crop, std::uint32_t max_area, std::uint32_t near);

// The ground judged again at the line's two ends alone: ruby along its top makes a flat box look as
// busy as a scene.
bool busy_ground_at_ends(const LineCrop& crop);

// Blocky pixel-font glyphs softened (a 3 x 3 box blur, twice) so they look like the shapes Tesseract knows.
LineCrop softened(const LineCrop& crop);

// Light text for dark and back: a light line with a dark shadow or outline can fool the crop's test.
LineCrop with_other_polarity(const LineCrop& crop);

}  // namespace vorn::ocr
