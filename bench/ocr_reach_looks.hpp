#pragma once
// Every look the line reader can take of one detected line, made by its own functions, and the language
// sets a look is read with when a screen's reach is measured.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_store.hpp"
#include "ocr/colour_apart.hpp"
#include "ocr/languages.hpp"
#include "ocr/line_crop.hpp"
#include "ocr/outline_fill.hpp"
#include "ocr/plan.hpp"

namespace ocr_bench {

// Line `index`'s looks as the reader makes them, whether or not its first reading was doubtful: the crop
// without ruby, its other polarity, the extreme pixels of either in the wide and the narrow band, either
// softened, the outline fill (a Japanese line on a busy ground, when outlined) and the line parted from
// its ground by colour (when a colour stands out). None when the crop is empty.
inline std::vector<vorn::ocr::LineCrop> looks_of(const vorn::ocr::ReadPlan& plan, const capture::Capture& picture,
                                                 const vorn::ocr::RubyFree& detected, size_t index) {
  using namespace vorn::ocr;
  const auto& box = detected.lines[index];
  const auto& readings = detected.readings[index];
  auto crop = prepare_line_crop(picture, box);
  if (crop.width == 0 || crop.height == 0) return {};
  erase_readings(crop, box, readings);
  if (crop.busy_ground && !readings.empty()) crop.busy_ground = busy_ground_at_ends(crop);
  std::vector<LineCrop> looks{crop, with_other_polarity(crop)};
  for (size_t polarity = 0; polarity < 2; ++polarity) {
    const LineCrop source = looks[polarity];  // a copy: the vector grows
    looks.push_back(extreme_pixels_only(source));
    looks.push_back(extreme_pixels_only(source, kNarrowBand));
    looks.push_back(softened(source));
  }
  if (plan.japanese && crop.busy_ground)
    if (auto fill = outline_fill(crop)) {
      erase_readings(*fill, box, readings);
      looks.push_back(std::move(*fill));
    }
  if (auto apart = colour_apart(picture, crop, box)) looks.push_back(std::move(*apart));
  return looks;
}

// The sets a line is read with: those the reader reads its direction with (across, the plan's set and
// the target language's data alone; columns, the vertical set) and, for Japanese, Debian's script data
// for that direction where installed.
inline std::vector<std::string> reach_sets(const vorn::ocr::ReadPlan& plan, bool vertical) {
  std::vector<std::string> sets;
  auto add = [&](const std::string& set) {
    if (!set.empty() && std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
  };
  if (vertical) {
    add(plan.vertical);
  } else {
    add(plan.horizontal);
    add(plan.alone);
  }
  if (plan.japanese) {
    std::string script = vertical ? "Japanese_vert" : "Japanese";
    // Debian puts it in a folder of its own; some installs beside the languages.
    for (const auto& name : {script, "script/" + script})
      if (vorn::ocr::traineddata_installed(name)) {
        add(name);
        break;
      }
  }
  return sets;
}

}  // namespace ocr_bench
