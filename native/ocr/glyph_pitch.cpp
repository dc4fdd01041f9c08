#include "ocr/glyph_pitch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "unicode/unicode.hpp"

namespace vorn::ocr {
namespace {

// Full-width glyphs are about as wide as the line's ink is high; a letter-spaced line's a little wider.
// The pitch is looked for between these many ink heights: half a glyph (the two halves of 北 or 跡) and
// two glyphs stay out.
constexpr double kShortestPitch = 0.75, kLongestPitch = 1.6;
// The share of the ink profile's variance the pitch's wave must carry (a line of full-width glyphs
// gives 0.08 to 0.45).
constexpr double kClearPitch = 0.05;
// A reading with more glyphs than this past the ink's cells is no reading with a glyph made up: the
// pitch was taken from something else (ruby left over, a line set in proportional kana).
constexpr std::size_t kMostMadeUp = 2;
// Text darker than the ground by less than this tells its ink from the ground poorly.
constexpr int kLeastContrast = 60;

// Punctuation and small kana.
bool small_or_punctuation(char32_t c) {
  if ((c >= 0x3000 && c <= 0x3004) || (c >= 0x3008 && c <= 0x3020) || c == 0x30FB) return true;
  if (std::u32string_view(U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ").find(c) != std::u32string_view::npos)
    return true;
  // Full-width ASCII punctuation: ！（），．：；？ and the rest that is not a digit or a letter.
  return c >= 0xFF01 && c <= 0xFF5E && !(c >= 0xFF10 && c <= 0xFF19) && !(c >= 0xFF21 && c <= 0xFF3A) &&
         !(c >= 0xFF41 && c <= 0xFF5A);
}

// A glyph set in a full cell: kana, ideographs (and 々), hangul, full-width forms, CJK punctuation.
bool full_width(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3041 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF01 && c <= 0xFF5E);
}

}  // namespace

std::optional<std::size_t> ink_cells(const LineCrop& crop) {
  if (crop.busy_ground || crop.width <= 2 * kCropPad || crop.height <= 2 * kCropPad) return std::nullopt;
  const std::uint32_t x0 = kCropPad, x1 = crop.width - kCropPad, y0 = kCropPad, y1 = crop.height - kCropPad;
  // Ink is nearer the darkest level (its 2nd percentile, past stray pixels) than the ground's (the
  // median: most of a line's box is ground).
  std::array<std::uint64_t, 256> histogram{};
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) ++histogram[crop.grey[size_t(y) * crop.width + x]];
  const std::uint64_t count = std::uint64_t(x1 - x0) * (y1 - y0);
  auto level = [&](std::uint64_t parts) {
    std::uint64_t seen = 0;
    int g = 0;
    for (; g < 255; ++g)
      if ((seen += histogram[g]) * parts > count) break;
    return g;
  };
  const int dark = level(50), ground = level(2);
  if (ground - dark < kLeastContrast) return std::nullopt;
  const int ink_below = (dark + ground) / 2;

  // The line's rows: of the runs of inked rows, the one with the most ink (the crop may cut into the
  // lines above and below).
  auto inked = [&](std::uint32_t x, std::uint32_t y) { return crop.grey[size_t(y) * crop.width + x] < ink_below; };
  std::uint32_t top = y0, bottom = y0;
  std::uint64_t most = 0;
  for (std::uint32_t y = y0; y < y1;) {
    std::uint64_t run = 0;
    std::uint32_t end = y;
    for (; end < y1; ++end) {
      std::uint64_t row = 0;
      for (std::uint32_t x = x0; x < x1; ++x) row += inked(x, end);
      if (row == 0) break;
      run += row;
    }
    if (run > most) most = run, top = y, bottom = end;
    y = end + 1;
  }
  // The ink's column profile over those rows, from its first inked column to its last.
  std::vector<double> columns(x1 - x0, 0);
  for (std::uint32_t y = top; y < bottom; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) columns[x - x0] += inked(x, y);
  auto first = std::find_if(columns.begin(), columns.end(), [](double c) { return c > 0; });
  if (first == columns.end()) return std::nullopt;
  auto last = std::find_if(columns.rbegin(), columns.rend(), [](double c) { return c > 0; }).base();
  std::vector<double> ink(first, last);
  const double height = bottom - top, span = double(ink.size());
  const double shortest = kShortestPitch * height, longest = kLongestPitch * height;
  if (shortest < 2 || 2 * longest > span) return std::nullopt;
  double mean = 0, variance = 0;
  for (double c : ink) mean += c;
  mean /= span;
  for (double& c : ink) c -= mean, variance += c * c;
  if (variance <= 0) return std::nullopt;

  // The profile's wave of a period: its phase, and how much of the variance it carries (1 for a pure
  // wave, near 0 for none).
  auto wave = [&](double period) {
    std::complex<double> sum = 0, turn = 1;
    const auto step = std::polar(1.0, -2 * std::numbers::pi / period);
    for (double c : ink) sum += c * turn, turn *= step;
    return sum;
  };
  auto share = [&](std::complex<double> w) { return 2 * std::norm(w) / (span * variance); };
  // The strongest in the range, by half pixels, then by hundredths around it.
  double pitch = shortest, strongest = -1;
  for (double period = shortest; period <= longest; period += 0.5)
    if (double s = share(wave(period)); s > strongest) strongest = s, pitch = period;
  const double coarse = pitch;
  for (double period = coarse - 0.5; period <= coarse + 0.5; period += 0.01)
    if (double s = share(wave(period)); s > strongest) strongest = s, pitch = period;
  if (strongest < kClearPitch) return std::nullopt;
  // A glyph's ink gathers about its cell's middle: the wave peaks there, cells end halfway between.
  const double middle = -std::arg(wave(pitch)) / (2 * std::numbers::pi) * pitch;
  const double first_cell = std::floor(-middle / pitch + 0.5),
               last_cell = std::floor((span - 1 - middle) / pitch + 0.5);
  return std::size_t(last_cell - first_cell + 1);
}

std::optional<std::size_t> cells_for_too_many(std::string_view text, const LineCrop& crop) {
  const auto points = unicode::decode_utf8(text);
  for (size_t i = 0; i < points.size(); ++i)
    if (!full_width(points[i]) || (i > 0 && small_or_punctuation(points[i]) && small_or_punctuation(points[i - 1])))
      return std::nullopt;
  auto cells = ink_cells(crop);
  if (!cells || points.size() <= *cells || points.size() > *cells + kMostMadeUp) return std::nullopt;
  return cells;
}

LineCrop crop_at_other_scale(const capture::Capture& picture, const ocr_neural::TextBox& box) {
  constexpr float kGrown = 0.1f;
  auto grown = box;
  if (box.vertical)
    grown.x -= kGrown / 2 * box.w, grown.w += kGrown * box.w;
  else
    grown.y -= kGrown / 2 * box.h, grown.h += kGrown * box.h;
  return prepare_line_crop(picture, grown);
}

bool left_out_to_fit(std::string_view fewer, std::string_view text, std::size_t cells) {
  const auto short_points = unicode::decode_utf8(fewer), points = unicode::decode_utf8(text);
  if (short_points.size() != cells || cells >= points.size()) return false;
  size_t at = 0;
  for (char32_t c : points)
    if (at < short_points.size() && short_points[at] == c) ++at;
  return at == short_points.size();
}

}  // namespace vorn::ocr
