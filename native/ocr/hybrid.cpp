#include "ocr/hybrid.hpp"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "capture/image.hpp"
#include "ocr/diacritics.hpp"
#include "ocr/engine.hpp"
#include "ocr/outline_fill.hpp"
#include "ocr/solid_text.hpp"
#include "ocr/pixel_lines.hpp"
#include "ocr/tesseract_lines.hpp"
#include "ocr/tesseract_pool.hpp"

namespace vorn::ocr {

namespace {

using ocr_neural::TextBox;

// Otsu's threshold of a grey histogram.
int otsu(const std::array<std::uint32_t, 256>& histogram, std::uint64_t count) {
  double total = 0;
  for (int i = 0; i < 256; ++i) total += double(i) * histogram[i];
  double below_sum = 0, best = -1;
  std::uint64_t below = 0;
  int threshold = 128;
  for (int t = 0; t < 256; ++t) {
    below += histogram[t];
    if (below == 0) continue;
    if (below == count) break;
    below_sum += double(t) * histogram[t];
    double mean_below = below_sum / double(below), mean_above = (total - below_sum) / double(count - below);
    double between = double(below) * double(count - below) * (mean_below - mean_above) * (mean_below - mean_above);
    if (between > best) {
      best = between;
      threshold = t;
    }
  }
  return threshold;
}

// Light text on a dark ground? The crop's rim is ground nearly everywhere (boxes come with a margin),
// so its median against the text/ground threshold decides; where the rim is as mixed as the line (text
// straight on a busy scene), the text is the smaller of the two classes.
bool light_on_dark(const std::vector<std::uint8_t>& grey, std::uint32_t width, std::uint32_t height) {
  std::array<std::uint32_t, 256> histogram{}, rim{};
  std::uint64_t rim_count = 0;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      auto g = grey[size_t(y) * width + x];
      ++histogram[g];
      if (y < 2 || y + 2 >= height || x < 2 || x + 2 >= width) {
        ++rim[g];
        ++rim_count;
      }
    }
  std::uint64_t count = std::uint64_t(width) * height;
  int threshold = otsu(histogram, count);
  std::uint64_t seen = 0;
  int rim_median = 0;
  for (; rim_median < 256; ++rim_median)
    if ((seen += rim[rim_median]) * 2 >= rim_count) break;
  if (std::abs(rim_median - threshold) > 12) return rim_median < threshold;
  std::uint64_t bright = 0;
  for (int i = threshold + 1; i < 256; ++i) bright += histogram[i];
  return bright * 2 < count;
}

// The ground around a line is busy (a scene, not a box or a panel) when the crop's rim varies this much:
// the standard deviation of its grey levels. Grain alone stays near 10, a flat box near 3.
constexpr double kBusyGround = 24;
// A rim that holds one grey level (within kFlatBand) on at least kFlatShare of its pixels, and the rest
// on one side of it (at most kOtherSide on the other), is a plain ground all the same: the glyphs of a
// tightly boxed line cross it (a dense page's every line), and those alone vary it that much. Outlined
// text crosses it with both its rim and its fill, a scene and grain with levels either side.
constexpr int kFlatBand = 8;
constexpr double kFlatShare = 0.75, kOtherSide = 0.01;

bool busy_ground(const std::vector<std::uint8_t>& grey, std::uint32_t width, std::uint32_t height) {
  double sum = 0, squares = 0;
  std::uint64_t count = 0;
  std::array<std::uint32_t, 256> histogram{};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      if (y < 2 || y + 2 >= height || x < 2 || x + 2 >= width) {
        auto g = grey[size_t(y) * width + x];
        sum += g, squares += double(g) * g, ++count;
        ++histogram[g];
      }
  if (count == 0) return false;
  double mean = sum / double(count);
  if (squares / double(count) - mean * mean <= kBusyGround * kBusyGround) return false;
  // The fullest window of 2 * kFlatBand + 1 levels, ending at `top`.
  std::uint64_t window = 0, most = 0;
  int top = 0;
  for (int g = 0; g < 256; ++g) {
    window += histogram[g];
    if (g > 2 * kFlatBand) window -= histogram[g - 2 * kFlatBand - 1];
    if (window > most) most = window, top = g;
  }
  std::uint64_t below = 0, above = 0;
  for (int g = 0; g < top - 2 * kFlatBand; ++g) below += histogram[g];
  for (int g = top + 1; g < 256; ++g) above += histogram[g];
  return double(most) < kFlatShare * double(count) || double(std::min(below, above)) > kOtherSide * double(count);
}

// The ground judged again at a line's two ends alone: ruby along its top, and glyphs reaching the top
// and bottom of its tight box, make a flat box look as busy as a scene, and text on a box is plain,
// not outlined. The ends are mostly ground: the detector's boxes come grown along the line.
bool busy_ground_at_ends(const LineCrop& crop) {
  constexpr std::uint32_t kEnd = 4;
  if (crop.width <= 2 * (kCropPad + kEnd) || crop.height <= 2 * kCropPad) return false;
  const std::uint32_t w = crop.width - 2 * kCropPad, h = crop.height - 2 * kCropPad;
  std::vector<std::uint8_t> ends(size_t(2 * kEnd) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row = &crop.grey[size_t(y + kCropPad) * crop.width + kCropPad];
    std::copy_n(row, kEnd, &ends[size_t(y) * 2 * kEnd]);
    std::copy_n(row + w - kEnd, kEnd, &ends[size_t(y) * 2 * kEnd + kEnd]);
  }
  return busy_ground(ends, 2 * kEnd, h);
}

// Blocky pixel-font glyphs softened (a 3 x 3 box blur, twice) so they look like the shapes Tesseract knows.
LineCrop softened(const LineCrop& crop) {
  LineCrop out = crop;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::uint8_t> from = out.grey;
    for (std::uint32_t y = 1; y + 1 < out.height; ++y)
      for (std::uint32_t x = 1; x + 1 < out.width; ++x) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) sum += from[size_t(y + dy) * out.width + (x + dx)];
        out.grey[size_t(y) * out.width + x] = std::uint8_t(sum / 9);
      }
  }
  return out;
}

LineCrop with_other_polarity(const LineCrop& crop) {
  LineCrop out = crop;
  out.inverted = !crop.inverted;
  for (auto& g : out.full) g = std::uint8_t(255 - g);
  for (std::uint32_t y = kCropPad; y + kCropPad < out.height; ++y)
    for (std::uint32_t x = kCropPad; x + kCropPad < out.width; ++x) {
      auto& g = out.grey[size_t(y) * out.width + x];
      g = std::uint8_t(255 - g);
    }
  return out;
}

struct Reading {
  std::vector<OcrLine> lines;
  int confidence = 0;  // Tesseract's mean word confidence, 0-100
};

Result<Reading> read_crop(EngineLease& engine, const LineCrop& crop, bool vertical, bool split,
                          const capture::Capture& picture) {
  engine->SetPageSegMode(vertical ? tesseract::PSM_SINGLE_BLOCK_VERT_TEXT : tesseract::PSM_SINGLE_LINE);
  engine->SetImage(crop.grey.data(), int(crop.width), int(crop.height), 1, int(crop.width));
  engine->SetSourceResolution(96);
  if (engine->Recognize(nullptr) != 0) return fail("OCR failed");
  Reading reading;
  PixelFrame frame{float(picture.width), float(picture.height), crop.origin_x, crop.origin_y, crop.scale};
  reading.lines = read_lines(*engine, frame, split);
  reading.confidence = engine->MeanTextConf();
  engine->Clear();
  return reading;
}

// One line out of what Tesseract read in a crop (a column may come back as several lines).
OcrLine join_lines(std::vector<OcrLine> lines, bool split) {
  OcrLine joined;
  float left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  for (auto& line : lines) {
    if (!first && !split) {
      joined.text += ' ';
      joined.chars.push_back({0, 0, 0, 0});
    }
    joined.text += line.text;
    joined.chars.insert(joined.chars.end(), line.chars.begin(), line.chars.end());
    const auto& b = line.bbox;
    if (first) {
      left = b[0], top = b[1], right = b[0] + b[2], bottom = b[1] + b[3];
    } else {
      left = std::min(left, b[0]), top = std::min(top, b[1]);
      right = std::max(right, b[0] + b[2]), bottom = std::max(bottom, b[1] + b[3]);
    }
    first = false;
  }
  joined.bbox = {left, top, right - left, bottom - top};
  return joined;
}

// Tesseract's symbol boxes from its line model are often wrong for CJK: one spanning two glyphs, an
// empty one, or (down a column) none that make sense. Where any is, the line's box is divided along its
// length instead, a full-width code point taking twice a narrow one's share; spaces keep their zero box.
bool full_width(std::string_view code_point) {
  auto lead = static_cast<unsigned char>(code_point.front());
  return lead >= 0xE2 && !(lead == 0xEF && code_point.size() == 3 &&
                           static_cast<unsigned char>(code_point[1]) == 0xBD);  // U+FF6x: half-width kana
}

void mend_char_boxes(OcrLine& line, bool vertical, float picture_width, float picture_height) {
  constexpr Box kNone{0, 0, 0, 0};
  const auto& b = line.bbox;
  // Lengths in pixels: "along" the reading direction, "across" it.
  auto along = [&](const Box& box) { return vertical ? box[3] * picture_height : box[2] * picture_width; };
  auto start = [&](const Box& box) { return vertical ? box[1] * picture_height : box[0] * picture_width; };
  // The glyphs' typical size across the line (the line's box grows with any stray symbol).
  std::vector<float> across;
  for (const auto& c : line.chars)
    if (c != kNone) across.push_back(vertical ? c[2] * picture_width : c[3] * picture_height);
  if (across.empty()) return;
  std::nth_element(across.begin(), across.begin() + across.size() / 2, across.end());
  float thickness = across[across.size() / 2];
  bool sane = true;
  float previous_end = -1e9f;
  for (const auto& c : line.chars) {
    if (c == kNone) continue;
    float length = along(c);
    if (!(length >= 0.1f * thickness) || length > 1.5f * thickness || start(c) < previous_end - 0.3f * thickness)
      sane = false;
    previous_end = start(c) + length;
  }
  if (sane) return;

  std::vector<float> shares;
  float total = 0;
  size_t i = 0;
  for (size_t at = 0; at < line.text.size(); ++i) {
    size_t n = 1;
    while (at + n < line.text.size() && (static_cast<unsigned char>(line.text[at + n]) & 0xC0) == 0x80) ++n;
    float share = i < line.chars.size() && line.chars[i] == kNone ? 0.0f
                  : full_width(std::string_view(line.text).substr(at, n)) ? 1.0f : 0.5f;
    shares.push_back(share);
    total += share;
    at += n;
  }
  if (total <= 0 || shares.size() != line.chars.size()) return;
  // Across the line: the glyphs' typical edges, not the union a stray symbol box has stretched.
  std::vector<float> lows, highs;
  for (const auto& c : line.chars)
    if (c != kNone) {
      lows.push_back(vertical ? c[0] : c[1]);
      highs.push_back(vertical ? c[0] + c[2] : c[1] + c[3]);
    }
  std::nth_element(lows.begin(), lows.begin() + lows.size() / 2, lows.end());
  std::nth_element(highs.begin(), highs.begin() + highs.size() / 2, highs.end());
  float low = lows[lows.size() / 2], high = highs[highs.size() / 2];
  if (!(high > low)) low = vertical ? b[0] : b[1], high = vertical ? b[0] + b[2] : b[1] + b[3];
  float offset = 0;
  for (size_t k = 0; k < shares.size(); ++k) {
    if (shares[k] == 0) continue;
    float from = offset / total, size = shares[k] / total;
    line.chars[k] = vertical ? Box{low, b[1] + b[3] * from, high - low, b[3] * size}
                             : Box{b[0] + b[2] * from, low, b[2] * size, high - low};
    offset += shares[k];
  }
}

// Confidence below which a reading is read a second time. Tesseract gives 90+ to clean lines; garbage
// from outlines or a busy ground scores lower, though not reliably, hence the second look rather than a
// verdict.
constexpr int kSecondLookBelow = 80;

// How much less confident the reading of an outlined line's fill may be than the other looks and win,
// as long as it lost no more than one glyph: where the fill comes apart (a thin stroke broken at a gap
// in the rim), its glyphs drop out rather than change.
constexpr int kFillLeeway = 5;

// Code points read, spaces left out.
size_t glyphs(const Reading& reading) {
  size_t n = 0;
  for (const auto& line : reading.lines)
    for (unsigned char c : line.text) n += (c & 0xC0) != 0x80 && c != ' ';
  return n;
}

// Any CJK ideograph, kana or hangul (U+2E80 and up, below the surrogates' and private use's ranges)?
bool has_cjk(const std::vector<OcrLine>& lines) {
  for (const auto& line : lines)
    for (size_t i = 0; i < line.text.size(); ++i) {
      auto lead = static_cast<unsigned char>(line.text[i]);
      if (lead < 0xE2 || lead > 0xED || i + 2 >= line.text.size()) continue;
      std::uint32_t cp = (lead & 0x0F) << 12 | (static_cast<unsigned char>(line.text[i + 1]) & 0x3F) << 6 |
                         (static_cast<unsigned char>(line.text[i + 2]) & 0x3F);
      if (cp >= 0x2E80 && cp < 0xD800) return true;
    }
  return false;
}

// A word of Latin letters amid CJK text: a few kana taken for Latin ("あけた！" as "Hitt!") as often as
// a real label ("HP").
bool latin_word_amid_cjk(const std::vector<OcrLine>& lines) {
  if (!has_cjk(lines)) return false;
  for (const auto& line : lines) {
    int run = 0;
    for (char c : line.text) {
      bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      run = letter ? run + 1 : 0;
      if (run >= 2) return true;
    }
  }
  return false;
}

// How much less confident a CJK reading of a CJK-language line may be than a Latin one and still win.
constexpr int kCjkLeeway = 15;

// Latin letters run about twice as many to a line's length as CJK glyphs, which are about as wide as the
// line is high: this many characters per line height and more is Latin text.
constexpr float kLatinPerGlyph = 1.5f;

}  // namespace

TextBox short_of_neighbours(TextBox longer, const TextBox& box, const std::vector<TextBox>& boxes) {
  for (const auto& other : boxes) {
    if (other.vertical || std::min(box.y + box.h, other.y + other.h) - std::max(box.y, other.y) < 0.5f * std::min(box.h, other.h))
      continue;
    if (other.x >= box.x + box.w && longer.x + longer.w > other.x) longer.w = other.x - longer.x;
    if (other.x + other.w <= box.x && longer.x < other.x + other.w) {
      longer.w -= other.x + other.w - longer.x;
      longer.x = other.x + other.w;
    }
  }
  return longer;
}

Result<std::optional<OcrLine>> read_line_by_tesseract(const ReadPlan& plan, const capture::Capture& picture,
                                                      const RubyFree& detected, size_t index, LineEngines& engines) {
  TextBox box = detected.lines[index];
  EngineLease* lease = VORN_TRY(engines.get(plan.set_for(box)));
  EngineLease* alone = nullptr;
  auto crop = prepare_line_crop(picture, box);
  if (crop.width == 0 || crop.height == 0) return std::optional<OcrLine>{};
  if (crop.busy_ground)
    if (auto longer = short_of_neighbours(run_on(picture, box, crop.inverted), box, detected.lines);
        longer.x != box.x || longer.w != box.w) {
      box = longer;
      crop = prepare_line_crop(picture, box);
    }
  erase_readings(crop, box, detected.readings[index]);
  if (crop.busy_ground && !detected.readings[index].empty()) crop.busy_ground = busy_ground_at_ends(crop);
  auto reading = VORN_TRY(read_crop(*lease, crop, box.vertical, plan.split, picture));
  // Straight on a scene, the text's own pixels without the outline and clutter around them often read
  // better than the crop; confidence decides.
  if (crop.busy_ground) {
    auto core = VORN_TRY(read_crop(*lease, extreme_pixels_only(crop), box.vertical, plan.split, picture));
    if (!core.lines.empty() && (reading.lines.empty() || core.confidence >= reading.confidence)) reading = std::move(core);
    // An outlined Japanese line reads best as its fill alone: the rim then makes no voicing marks, the
    // scene no strokes. Tesseract is less sure of the bare fill than it is of a misread with the rim in it.
    auto fill = plan.japanese ? outline_fill(crop) : std::nullopt;
    if (fill) {
      erase_readings(*fill, box, detected.readings[index]);
      auto filled = VORN_TRY(read_crop(*lease, *fill, box.vertical, plan.split, picture));
      if (!filled.lines.empty() && (reading.lines.empty() || (filled.confidence + kFillLeeway >= reading.confidence &&
                                                               glyphs(filled) + 1 >= glyphs(reading))))
        reading = std::move(filled);
    }
  }
  // A doubtful reading gets other looks at the same crop: the other polarity (a light line with a dark
  // shadow or outline can fool the light-on-dark test), then only the extreme pixels of either, in a wide
  // band and in a narrow one (for a light, grainy ground); for a CJK line read as Latin, also by the
  // target language's data alone (with English beside it Tesseract sometimes takes a whole CJK line for
  // Latin: "おい、待てよ！" came back "BW.HTK!"); last, either polarity softened, for pixel fonts.
  const bool cjk_target = plan.split && !box.vertical;
  auto doubtful = [&](const Reading& r) {
    return r.lines.empty() || r.confidence < kSecondLookBelow ||
           (cjk_target && (!has_cjk(r.lines) || latin_word_amid_cjk(r.lines)));
  };
  // Confidence decides, except that a CJK reading of a CJK-language line may be a little less sure than
  // a Latin one, and so may one without Latin words amid its CJK than one with.
  auto better = [&](const Reading& a, const Reading& b) {
    if (a.lines.empty()) return false;
    if (b.lines.empty()) return true;
    auto cjk_score = [](const Reading& r) {
      return (has_cjk(r.lines) ? kCjkLeeway : 0) - (latin_word_amid_cjk(r.lines) ? kCjkLeeway : 0);
    };
    int bonus = cjk_target ? cjk_score(a) - cjk_score(b) : 0;
    return a.confidence + bonus > b.confidence;
  };
  // A confident Latin reading of a line on a CJK-language screen is doubted for one reason alone: with
  // English beside it, Tesseract may have taken a CJK line for Latin. The same picture read by the target
  // language's data alone settles that in one read: when it finds no better CJK reading, the line is
  // Latin (a label, a menu entry), and the other looks, which only trade one Latin reading for another,
  // are spared (on a screen of English menus they cost every line ten reads).
  const bool by_alone_too = cjk_target && plan.alone != plan.horizontal;
  // Only a reading with clearly more characters than the box holds CJK glyphs counts: a CJK line taken
  // for Latin comes back about one letter a glyph ("長老" as "RE"), and its other looks still run.
  auto confident_latin = [&](const Reading& r) {
    if (!by_alone_too || r.lines.empty() || r.confidence < kSecondLookBelow || has_cjk(r.lines)) return false;
    size_t characters = 0;
    for (const auto& line : r.lines)
      for (char c : line.text) characters += c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return float(characters) >= kLatinPerGlyph * box.w / std::max(1.0f, box.h);
  };
  // True when the Latin reading stands; else `reading` is the better CJK one read from `look`.
  auto latin_stands = [&](const LineCrop& look) -> Result<bool> {
    if (!alone) alone = VORN_TRY(engines.get(plan.alone));
    auto next = VORN_TRY(read_crop(*alone, look, box.vertical, plan.split, picture));
    if (!has_cjk(next.lines) || !better(next, reading)) return true;
    reading = std::move(next);
    return false;
  };
  bool settled = false, crop_read_alone = false;
  if (confident_latin(reading)) {
    settled = VORN_TRY(latin_stands(crop));
    crop_read_alone = true;
  }
  if (!settled && doubtful(reading)) {
    auto flipped = with_other_polarity(crop);
    std::vector<std::pair<bool, LineCrop>> looks{{false, flipped},
                                                 {false, extreme_pixels_only(crop)},
                                                 {false, extreme_pixels_only(flipped)},
                                                 {false, extreme_pixels_only(crop, kNarrowBand)},
                                                 {false, extreme_pixels_only(flipped, kNarrowBand)}};
    // A large line straight on a scene: its strokes at the one level of its fill, for a pale patch of the
    // scene that touches them.
    if (auto solid = crop.busy_ground ? solid_text_only(crop) : std::nullopt) looks.emplace(looks.begin() + 1, false, std::move(*solid));
    if (by_alone_too) {
      if (!crop_read_alone) looks.emplace_back(true, crop);
      looks.emplace_back(true, flipped);
    }
    for (const auto* look : {&crop, &flipped}) looks.emplace_back(false, softened(*look));
    const LineCrop* best_look = nullptr;  // a look other than the crop and its flip, read with both sets
    for (const auto& [by_alone, look] : looks) {
      if (by_alone && !alone) alone = VORN_TRY(engines.get(plan.alone));
      auto next = VORN_TRY(read_crop(by_alone ? *alone : *lease, look, box.vertical, plan.split, picture));
      if (better(next, reading)) {
        reading = std::move(next);
        best_look = by_alone || &look == &looks.front().second ? nullptr : &look;
        if (!by_alone && confident_latin(reading) && VORN_TRY(latin_stands(look))) break;
      }
      if (!doubtful(reading)) break;
    }
    // The look that fared best, if still doubtful, once more by the target language's data alone: the
    // cleanest picture of a CJK line can still be taken for Latin ("第三章" as "B==").
    if (by_alone_too && best_look && doubtful(reading)) {
      if (!alone) alone = VORN_TRY(engines.get(plan.alone));
      auto next = VORN_TRY(read_crop(*alone, *best_look, box.vertical, plan.split, picture));
      if (better(next, reading)) reading = std::move(next);
    }
  }
  if (reading.lines.empty()) return std::optional<OcrLine>{};
  auto line = join_lines(std::move(reading.lines), plan.split);
  if (plan.split || box.vertical) mend_char_boxes(line, box.vertical, float(picture.width), float(picture.height));
  return std::optional<OcrLine>(std::move(line));
}

// The largest ruby box, across, as a share of its line's box.
constexpr float kRubyAtMost = 0.8f;

RubyFree without_readings(std::vector<TextBox> boxes) {
  // Ruby sits just above a line (right of a column), at about half its size, within its span: the
  // index of the line it reads, or none. Boxes come grown by a margin that is larger for small text, so
  // half-size ruby measures up to about three quarters of its line's box.
  auto reading_of = [&](const TextBox& small) -> std::optional<size_t> {
    for (size_t i = 0; i < boxes.size(); ++i) {
      const auto& line = boxes[i];
      if (&line == &small || line.vertical != small.vertical) continue;
      if (!line.vertical) {
        float centre = small.x + small.w / 2, bottom = small.y + small.h;
        if (small.h < kRubyAtMost * line.h && centre > line.x && centre < line.x + line.w &&
            bottom > line.y - 0.6f * line.h && bottom < line.y + 0.35f * line.h)
          return i;
      } else {
        float centre = small.y + small.h / 2, line_right = line.x + line.w;
        if (small.w < kRubyAtMost * line.w && centre > line.y && centre < line.y + line.h &&
            small.x > line_right - 0.35f * line.w && small.x < line_right + 0.6f * line.w)
          return i;
      }
    }
    return std::nullopt;
  };
  std::vector<std::optional<size_t>> owner(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) owner[i] = reading_of(boxes[i]);
  // A box with ruby of its own is a line, whatever lies under it: two lines of ruby text close
  // together, the upper one's box shorter as its ruby came apart from it, look like ruby and its line.
  for (size_t i = 0; i < boxes.size(); ++i)
    if (owner[i]) owner[*owner[i]] = std::nullopt;
  RubyFree out;
  std::vector<size_t> kept_at(boxes.size(), 0);
  for (size_t i = 0; i < boxes.size(); ++i)
    if (!owner[i]) {
      kept_at[i] = out.lines.size();
      out.lines.push_back(boxes[i]);
    }
  out.readings.resize(out.lines.size());
  for (size_t i = 0; i < boxes.size(); ++i)
    if (owner[i] && !owner[*owner[i]]) out.readings[kept_at[*owner[i]]].push_back(boxes[i]);
  return out;
}

void erase_readings(LineCrop& crop, const TextBox& line, const std::vector<TextBox>& readings) {
  if (readings.empty() || crop.width == 0) return;
  // Work along "rows" across the reading direction: rows of a horizontal line, columns of a vertical
  // one (whose ruby is on the right, so its rows count from the right edge).
  const bool vertical = line.vertical;
  const std::uint32_t rows = vertical ? crop.width : crop.height, cols = vertical ? crop.height : crop.width;
  auto at = [&](std::uint32_t row, std::uint32_t col) -> std::uint8_t& {
    return vertical ? crop.grey[size_t(col) * crop.width + (crop.width - 1 - row)] : crop.grey[size_t(row) * crop.width + col];
  };
  // Picture coordinates to crop rows and columns.
  auto to_row = [&](float picture) {
    float p = vertical ? (picture - crop.origin_x) * crop.scale : (picture - crop.origin_y) * crop.scale;
    return vertical ? float(crop.width) - p : p;
  };
  auto to_col = [&](float picture) {
    return vertical ? (picture - crop.origin_y) * crop.scale : (picture - crop.origin_x) * crop.scale;
  };
  std::array<std::uint32_t, 256> histogram{};
  for (auto g : crop.grey) ++histogram[g];
  const int ink_below = otsu(histogram, crop.grey.size());
  const float line_middle = to_row(vertical ? line.x + line.w / 2 : line.y + line.h / 2);
  for (const auto& reading : readings) {
    float middle = to_row(vertical ? reading.x + reading.w / 2 : reading.y + reading.h / 2);
    float c0 = to_col(vertical ? reading.y : reading.x), c1 = to_col(vertical ? reading.y + reading.h : reading.x + reading.w);
    auto first_col = std::uint32_t(std::clamp(std::floor(c0), 0.0f, float(cols)));
    auto last_col = std::uint32_t(std::clamp(std::ceil(c1), 0.0f, float(cols)));
    auto from = std::uint32_t(std::clamp(middle, 0.0f, float(rows)));
    auto to = std::uint32_t(std::clamp(line_middle, 0.0f, float(rows)));
    if (from >= to || first_col >= last_col) continue;
    // The emptiest row between the ruby's middle and the line's: the gap; the lowest of equals, next
    // to the line's glyphs.
    std::uint32_t cut = from, least = ~0u;
    for (std::uint32_t row = from; row < to; ++row) {
      std::uint32_t ink = 0;
      for (std::uint32_t col = first_col; col < last_col; ++col) ink += at(row, col) <= ink_below;
      if (ink <= least) least = ink, cut = row;
    }
    for (std::uint32_t row = 0; row < cut; ++row)
      for (std::uint32_t col = first_col; col < last_col; ++col) at(row, col) = 255;
  }
}

void drop_specks(LineCrop& crop, std::uint32_t max_area, std::uint32_t near) {
  // Flood fill over the black pixels (8-connected) into pieces.
  const std::uint32_t w = crop.width, h = crop.height;
  std::vector<std::uint8_t> seen(crop.grey.size(), 0);
  std::vector<std::vector<std::uint32_t>> pieces;
  std::vector<std::uint32_t> stack;
  for (std::uint32_t start = 0; start < crop.grey.size(); ++start) {
    if (crop.grey[start] != 0 || seen[start]) continue;
    auto& piece = pieces.emplace_back();
    stack.assign(1, start);
    seen[start] = 1;
    while (!stack.empty()) {
      auto at = stack.back();
      stack.pop_back();
      piece.push_back(at);
      std::uint32_t x = at % w, y = at / w;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          std::int64_t nx = std::int64_t(x) + dx, ny = std::int64_t(y) + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          auto next = std::uint32_t(ny * w + nx);
          if (crop.grey[next] == 0 && !seen[next]) {
            seen[next] = 1;
            stack.push_back(next);
          }
        }
    }
  }
  // Within `near` pixels of a large piece (a square around it): marks of a glyph, not noise. The square
  // is grown along rows, then down columns.
  std::vector<std::uint8_t> large(crop.grey.size(), 0), rows(crop.grey.size(), 0), close(crop.grey.size(), 0);
  for (const auto& piece : pieces)
    if (piece.size() > max_area)
      for (auto at : piece) large[at] = 1;
  auto grow = [&](const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to, bool down) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        if (!from[size_t(y) * w + x]) continue;
        std::uint32_t at = down ? y : x, last = down ? h - 1 : w - 1;
        for (std::uint32_t k = at > near ? at - near : 0; k <= std::min(last, at + near); ++k)
          to[down ? size_t(k) * w + x : size_t(y) * w + k] = 1;
      }
  };
  grow(large, rows, false);
  grow(rows, close, true);
  for (const auto& piece : pieces) {
    if (piece.size() > max_area) continue;
    bool by_glyph = near > 0 && std::any_of(piece.begin(), piece.end(), [&](auto at) { return close[at] != 0; });
    if (!by_glyph)
      for (auto at : piece) crop.grey[at] = 255;
  }
}

LineCrop prepare_line_crop(const capture::Capture& picture, const TextBox& box) {
  LineCrop crop;
  float across = std::max(1.0f, box.vertical ? box.w : box.h);
  // The detector's boxes come grown already; more would take in pieces of the lines around.
  float margin = across * 0.05f;
  auto x0 = std::uint32_t(std::clamp(std::floor(box.x - margin), 0.0f, float(picture.width)));
  auto y0 = std::uint32_t(std::clamp(std::floor(box.y - margin), 0.0f, float(picture.height)));
  auto x1 = std::uint32_t(std::clamp(std::ceil(box.x + box.w + margin), 0.0f, float(picture.width)));
  auto y1 = std::uint32_t(std::clamp(std::ceil(box.y + box.h + margin), 0.0f, float(picture.height)));
  if (x1 <= x0 || y1 <= y0) return crop;
  std::uint32_t w = x1 - x0, h = y1 - y0;
  std::vector<std::uint8_t> grey(size_t(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = picture.rgba.data() + (size_t(y0 + y) * picture.width + x0) * 4;
    for (std::uint32_t x = 0; x < w; ++x) grey[size_t(y) * w + x] = luma(row + size_t(x) * 4);
  }
  crop.inverted = light_on_dark(grey, w, h);
  crop.busy_ground = busy_ground(grey, w, h);
  if (std::uint32_t cell = ocr_neural::pixel_grid(grey.data(), w, h)) ocr_neural::smooth(grey.data(), w, h, 1, cell / 2);
  if (crop.inverted)
    for (auto& g : grey) g = std::uint8_t(255 - g);


  float scale = std::clamp(kCropLineHeight / across, 0.5f, 4.0f);
  auto sw = std::max<std::uint32_t>(1, std::uint32_t(std::lround(float(w) * scale)));
  auto sh = std::max<std::uint32_t>(1, std::uint32_t(std::lround(float(h) * scale)));
  if (sw < w) {
    crop.full_width = w;
    crop.full_height = h;
    crop.full = grey;
  }
  if (sw != w || sh != h) grey = capture::resize(grey, w, h, 1, sw, sh);
  const std::uint32_t pad = kCropPad;
  crop.width = sw + 2 * pad;
  crop.height = sh + 2 * pad;
  crop.grey.assign(size_t(crop.width) * crop.height, 255);
  for (std::uint32_t y = 0; y < sh; ++y)
    std::copy_n(&grey[size_t(y) * sw], sw, &crop.grey[size_t(y + pad) * crop.width + pad]);
  crop.scale = float(sw) / float(w);
  crop.origin_x = float(x0) - float(pad) / crop.scale;
  crop.origin_y = float(y0) - float(pad) / crop.scale;
  return crop;
}

namespace {

// The level `band` grey levels past the darkest the pixels reach (their 2nd percentile, so a few stray
// pixels do not set it).
int band_cut(std::span<const std::uint8_t> grey, int band) {
  std::array<std::uint32_t, 256> histogram{};
  for (auto g : grey) ++histogram[g];
  std::uint64_t seen = 0, limit = grey.size() / 50;
  int darkest = 0;
  for (; darkest < 255; ++darkest)
    if ((seen += histogram[darkest]) > limit) break;
  return std::min(darkest + band, 200);
}

}  // namespace

LineCrop extreme_pixels_only(const LineCrop& crop, int band) {
  // The text is dark now; keep what is within a band of the darkest level the line reaches.
  const auto& grey = crop.full.empty() ? crop.grey : crop.full;
  const int cut = band_cut(grey, band);
  std::vector<std::uint8_t> black(grey.size());
  for (size_t i = 0; i < black.size(); ++i) black[i] = grey[i] <= cut ? 0 : 255;
  return black_on_white(crop, black);
}

LineCrop black_on_white(const LineCrop& crop, const std::vector<std::uint8_t>& black) {
  LineCrop out = crop;
  if (crop.full.empty()) {
    // The margin is ground, white already; only the line's own pixels can be black.
    for (std::uint32_t y = kCropPad; y + kCropPad < out.height; ++y)
      for (std::uint32_t x = kCropPad; x + kCropPad < out.width; ++x) {
        size_t at = size_t(y) * out.width + x;
        out.grey[at] = black[at];
      }
  } else {
    const std::uint32_t sw = crop.width - 2 * kCropPad, sh = crop.height - 2 * kCropPad;
    auto shrunk = capture::resize(black, crop.full_width, crop.full_height, 1, sw, sh);
    std::fill(out.grey.begin(), out.grey.end(), 255);
    for (std::uint32_t y = 0; y < sh; ++y)
      for (std::uint32_t x = 0; x < sw; ++x)
        out.grey[size_t(y + kCropPad) * out.width + x + kCropPad] = shrunk[size_t(y) * sw + x] < 128 ? 0 : 255;
  }
  drop_specks(out, std::uint32_t(kCropLineHeight * kCropLineHeight * 0.015f), std::uint32_t(kCropLineHeight / 8));
  return out;
}

Status warm_line_engines(const ReadPlan& plan, unsigned workers) {
  std::vector<EngineLease> held;
  for (unsigned i = 0; i < workers; ++i) held.push_back(VORN_TRY(take_engine(plan.horizontal)));
  if (plan.vertical != plan.horizontal) held.push_back(VORN_TRY(take_engine(plan.vertical)));
  return ok();
}

namespace {

TextBox picture_box(const OcrLine& line, const capture::Capture& picture) {
  const auto& b = line.bbox;
  return {b[0] * float(picture.width), b[1] * float(picture.height), b[2] * float(picture.width),
          b[3] * float(picture.height), 1, false};
}

}  // namespace

Status restore_diacritics(const capture::Capture& picture, OcrLine& line, LineEngines& engines,
                          const std::string& languages) {
  EngineLease* lease = VORN_TRY(engines.get(languages));
  auto crop = prepare_line_crop(picture, picture_box(line, picture));
  if (crop.width == 0 || crop.height == 0) return ok();
  auto reading = VORN_TRY(read_crop(*lease, crop, false, false, picture));
  if (!reading.lines.empty()) line.text = with_diacritics(line.text, join_lines(std::move(reading.lines), false).text);
  return ok();
}

Status read_pixel_line_again(const capture::Capture& picture, OcrLine& line, LineEngines& engines,
                             const std::string& languages) {
  TextBox box = picture_box(line, picture);
  if (ocr_neural::pixel_grid_in(picture, {box.x, box.y, box.w, box.h}) == 0) return ok();
  EngineLease* lease = VORN_TRY(engines.get(languages));
  auto crop = prepare_line_crop(picture, box);  // smoothed, as the recogniser read it
  if (crop.width == 0 || crop.height == 0) return ok();
  auto reading = VORN_TRY(read_crop(*lease, crop, false, false, picture));
  if (reading.lines.size() == 1 && second_reading_wins(**lease, line.text, reading.lines.front().text)) {
    line.text = std::move(reading.lines.front().text);
    line.chars = std::move(reading.lines.front().chars);
  }
  return ok();
}

}  // namespace vorn::ocr
