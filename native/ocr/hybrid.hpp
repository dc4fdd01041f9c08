#pragma once
// The neural detector in front of Tesseract, for the languages the neural recognisers do not cover
// (Japanese, Korean, Traditional Chinese, Cyrillic, …): the detector finds every line, even on a busy
// scene, and Tesseract reads one prepared line crop at a time, vertical ones with its vertical data.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_store.hpp"
#include "core/result.hpp"
#include "ocr/languages.hpp"
#include "ocr/line_crop.hpp"
#include "ocr/ocr_result.hpp"
#include "ocr/plan.hpp"
#include "ocr/reads_ahead.hpp"
#include "ocr/tesseract_pool.hpp"
#include "ocr_neural/neural_engine.hpp"

namespace vorn::ocr {

// The lines the detector finds on the picture, for Japanese without the ruby over them.
Result<RubyFree> detect_lines(const ReadPlan& plan, const capture::Capture& picture);

// One reading of a line by Tesseract: the picture read ("crop", "flipped", …), the set read with, how
// long it took, and what it read.
struct LookCost {
  std::string_view picture;
  std::string set;
  double ms = 0;
  std::string text;
  int confidence = 0;
};

// How a Japanese line across is read first where the plan reads the data alone first: so (a line without
// Latin letters then takes one read), or by the line's set with English (a menu's line mixing Japanese
// with Latin words and digits, "攻撃力 (ATK) 214", then takes one read where that set reads it confidently).
// Either way the line ends at the same text, but for the lines the set's first reading settles.
enum class FirstRead { Alone, BySet };

// Line `index` of the detected lines read by Tesseract with the plan's set for its direction: its crop,
// and other looks at it where the reading is doubtful. Nothing when no text was read there. With
// `costs`, every reading the line made itself is added there, in turn. With `threads`, the read's idle threads read the
// line's next looks ahead: the line reads to the same text, sooner. With `crop_read`, the line tells there once, as
// soon as its crop has been read by its set (or it ended without), whether that reading was a mixed line that stands at
// once.
Result<std::optional<OcrLine>> read_line_by_tesseract(const ReadPlan& plan, const capture::Capture& picture,
                                                      const RubyFree& detected, size_t index,
                                                      std::vector<LookCost>* costs = nullptr,
                                                      ReadThreads* threads = nullptr,
                                                      FirstRead first = FirstRead::Alone,
                                                      const std::function<void(bool)>& crop_read = {});

// A screen's first lines in the detector's order (from the top) are read by the data alone first; the
// lines after them by the set first where enough of these read as mixed at once (a menu), so the lines
// read the same whichever thread reads them and however many there are.
inline constexpr size_t kFirstLines = 6;
FirstRead first_read_after(size_t first_lines_mixed_at_once);

// A line of the English recogniser read again by Tesseract with `languages` (the target language's own
// data), its letters taking the diacritics Tesseract reads. Fails, leaving the line as it was, when the
// engine does not load or read.
Status restore_diacritics(const capture::Capture& picture, OcrLine& line, LineEngines& engines,
                          const std::string& languages);

// How many line crops Tesseract has read in this process, every look a line took counted (read by the
// line or ahead of it): what a line cost. Reads ahead that no line used are counted by line_reads_ahead.
std::uint64_t line_crops_read();

// Loads the plan's engines into the pool: one of the common set for each of `workers` (as many as it
// may have), so a read's workers load none, and one of each other set lines are read with.
Status warm_line_engines(const ReadPlan& plan, unsigned workers);

}  // namespace vorn::ocr
