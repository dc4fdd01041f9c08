/*
 * Renders the selected screens in turn and asks one shared neural engine about each twice: for its
 * probability map, then for its boxes. The map becomes a grey picture at the map's own size, while
 * the boxes are painted on a copy of the screen. A missing engine, a failed render or a failed map
 * ends the run with 1, leaving pictures already written in place.
 */
#pragma once
// The detector's view of each screen, written as pictures for a person to look at (--maps).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_bench_set.hpp"
#include "ocr/engines.hpp"

namespace ocr_bench {

// For each screen: the detector's probability map of the whole picture (NAME.map.png, white is text) and
// the picture with the boxes the engine reads framed in red (NAME.boxes.png).
inline int dump_maps(const Options& o) {
  auto engine = vorn::ocr::neural_engine();
  if (!engine) {
    std::fprintf(stderr, "no neural engine: %s\n", engine.error().message.c_str());
    return 1;
  }
  std::filesystem::create_directories(o.maps);
  for (const auto* spec : selected(o)) {
    auto screen = render(*spec, o.variant);
    if (!screen) return 1;
    const auto& picture = screen->picture;
    auto size = vorn::ocr_neural::detector_map_size(picture.width, picture.height);
    auto map = (*engine)->probability_map(picture, {0, 0, float(picture.width), float(picture.height)}, size.width,
                                          size.height);
    if (!map) {
      std::fprintf(stderr, "%s: %s\n", spec->name.c_str(), map.error().message.c_str());
      return 1;
    }
    capture::Capture grey;
    grey.width = map->width;
    grey.height = map->height;
    for (float v : map->values) {
      // Clamping first keeps the cast in a byte's range; the fraction is dropped, so 0.5 gives
      // 127.
      auto g = std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255);
      grey.rgba.insert(grey.rgba.end(), {g, g, g, 255});
    }
    auto base = std::filesystem::path(o.maps) / spec->name;
    write_png(grey, base.string() + ".map.png");
    capture::Capture framed = picture;
    auto boxes = (*engine)->detect(picture);
    // A failed detection counts as no boxes: the picture is still written, without frames.
    for (const auto& box : boxes ? *boxes : std::vector<vorn::ocr_neural::TextBox>{}) {
      if (o.verbose)
        std::fprintf(stderr, "%s box %.0f %.0f %.0f %.0f%s\n", spec->name.c_str(), box.x, box.y, box.w, box.h,
                     box.vertical ? " vertical" : "");
      auto paint = [&](long x, long y) {
        // Signed coordinates let this drop pixels left of or above the picture, as well as a box's
        // far edge at x + w == width.
        if (x < 0 || y < 0 || x >= long(framed.width) || y >= long(framed.height)) return;
        auto* p = &framed.rgba[(size_t(y) * framed.width + size_t(x)) * 4];
        p[0] = 255, p[1] = 0, p[2] = 0;
      };
      long l = long(box.x), t = long(box.y), r = long(box.x + box.w), b = long(box.y + box.h);
      // Frames are two pixels thick, growing inwards: x 10 and w 20 paint columns 10, 11, 29 and
      // 30.
      for (long x = l; x <= r; ++x) paint(x, t), paint(x, b), paint(x, t + 1), paint(x, b - 1);
      for (long y = t; y <= b; ++y) paint(l, y), paint(r, y), paint(l + 1, y), paint(r - 1, y);
    }
    write_png(framed, base.string() + ".boxes.png");
  }
  std::fprintf(stderr, "maps written to %s\n", o.maps.c_str());
  return 0;
}

}  // namespace ocr_bench
