#pragma once
// The DB text detector's picture side: the input tensor from a picture and text boxes from the
// probability map it gives back.
#include <cstdint>
#include <vector>

#include "capture/capture_store.hpp"
#include "ocr_neural/pixels.hpp"

namespace vorn::ocr_neural {

// Longest side the detector sees: above it its memory grows with the square and screen text stays
// detectable at this size.
inline constexpr std::uint32_t kDetectorMaxSide = 960;

struct DetectorInput {
  std::uint32_t width = 0, height = 0;  // of the tensor: multiples of 32
  std::vector<float> chw;               // 3 x height x width, B G R planes, normalised
};

// The map of a picture: scaled so the longest side is at most `max_side` (never up), each side rounded
// to a multiple of 32.
struct MapSize {
  std::uint32_t width = 0, height = 0;
};
MapSize detector_map_size(std::uint32_t picture_width, std::uint32_t picture_height,
                          std::uint32_t max_side = kDetectorMaxSide);

// The whole picture at its map size.
DetectorInput detector_input(const capture::Capture& picture, std::uint32_t max_side = kDetectorMaxSide);
// `region` of the picture resampled to width x height (multiples of 32).
DetectorInput detector_input(const capture::Capture& picture, Region region, std::uint32_t width, std::uint32_t height);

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

// Horizontal pieces of one line (about the same height, same row, their boxes touching or at most
// kSplitGap of their height apart) made one box.
inline constexpr float kSplitGap = 0.25f;
void join_split_lines(std::vector<TextBox>& boxes);

// A box with kInsideShare of its area inside a larger box is dropped: the same text found twice.
inline constexpr double kInsideShare = 0.8;
void drop_inner_boxes(std::vector<TextBox>& boxes);

// Pieces of one row of the same height, at most kBridgedGap of their height apart, whose map between
// them nowhere falls below kBridgeTrace across the row's middle, made one box (map: width x height map
// pixels, `sx` and `sy` picture pixels per map pixel).
inline constexpr float kBridgedGap = 1.0f, kBridgeTrace = 0.01f;
void join_bridged_pieces(std::vector<TextBox>& boxes, const float* map, std::uint32_t width, std::uint32_t height,
                         double sx, double sy);

// Text under this many pixels across in the detector's map comes back in pieces, with its first and last
// letters cut off, or not at all; such lines get a closer look.
inline constexpr float kSmallTextMapPixels = 20;

// A closer look: a region of the picture (picture pixels) detected again at map_width x map_height.
struct CloserLook {
  Region region;
  std::uint32_t map_width = 0, map_height = 0;
};

// Around the small lines of a picture detected at `map_scale` (< 1; map pixels per picture pixel): regions
// to detect again at twice that scale (at most the picture's own), overlapping ones merged, each grown so
// its map's sides are multiples of 32 without stretching.
std::vector<CloserLook> closer_looks(const std::vector<TextBox>& boxes, double map_scale, std::uint32_t picture_width,
                                     std::uint32_t picture_height);

// What a closer look at `region` found (`closer`, picture pixels) replaces the small boxes it covers;
// small boxes it did not find again stay, and it adds nothing over larger lines.
void take_closer_look(std::vector<TextBox>& boxes, const std::vector<TextBox>& closer, const Region& region,
                      double map_scale);

// Lines the first look may miss altogether: plain text over a busy scene (a title's "press start" among
// lit windows) can leave the whole picture's map blank where a crop of it is found. Such text still shows
// as thin, strongly contrasted strokes in rows; rows of strokes that no box covers get a look at twice
// the scale, crops only, their maps together at most kUnreadLookShare of the first map.
inline constexpr float kStrokeContrast = 64;      // grey levels between a stroke and both its sides
inline constexpr std::uint32_t kStrokeWidth = 3;  // map pixels: a stroke is narrower than twice this
inline constexpr float kUnreadLookShare = 0.5f;

// The rows of strokes of a picture at `map_scale` (< 1), whatever the boxes: they need only the picture,
// so they are found while the detector's first look runs.
struct StrokeRow {
  float left, right, top, height;  // map pixels
  size_t strokes;
};
struct StrokeRows {
  double map_scale = 0;
  std::uint32_t map_width = 0, map_height = 0;
  std::vector<StrokeRow> rows;
};
StrokeRows stroke_rows(const capture::Capture& picture, double map_scale);

// Regions (picture pixels, map sizes as closer_looks gives them) around rows of strokes `boxes` leave
// mostly uncovered, the strongest first, for a picture detected at `map_scale` (< 1).
std::vector<CloserLook> unread_looks(const capture::Capture& picture, const StrokeRows& rows,
                                     const std::vector<TextBox>& boxes);
std::vector<CloserLook> unread_looks(const capture::Capture& picture, const std::vector<TextBox>& boxes,
                                     double map_scale);

// What a look at `region` found (`found`, picture pixels), added; a line found whole replaces the pieces
// of it in `boxes`, and nothing is taken over a box it does not hold.
void take_unread_look(std::vector<TextBox>& boxes, const std::vector<TextBox>& found, const Region& region);

// Straight on a busy scene a box can stop short of a line's last glyphs (a lit window behind them lowers
// the map there). The line runs on past either end while columns holding the text's own extreme pixels
// (within kRunOnBand of the box's most extreme level: the brightest for light text) follow within half
// a line height of each other, up to two line heights; a column is its box's middle three fifths.
inline constexpr int kRunOnBand = 24;
TextBox run_on(const capture::Capture& picture, const TextBox& box, bool light_text);

// Light text on a darker ground, by the middle three fifths of its box.
bool light_text(const capture::Capture& picture, const TextBox& box);

// A window's title-bar buttons (or its icon), found as a line: a row of two or more small squares of the
// same size, each a frame of one shade (a ring) round its sign, and nothing else in the box but ground
// reaching its edge. They are the frame around a game, not text, and are dropped.
inline constexpr float kButtonSmallest = 7, kButtonLargest = 32;  // a square's side, picture pixels
bool window_buttons(const capture::Capture& picture, const TextBox& box);
void drop_window_buttons(const capture::Capture& picture, std::vector<TextBox>& boxes);

// Rows top to bottom, left to right in a row; where columns dominate a band, right to left.
void sort_reading_order(std::vector<TextBox>& boxes);

}  // namespace vorn::ocr_neural
