#pragma once
// The reach child: each screen's lines detected as the line reader detects them, every look of every
// line read with every set for its direction, and the texts given back, one JSON record a screen on
// standard output, for the parent to score.
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_bench_set.hpp"
#include "bench/ocr_measures.hpp"
#include "bench/ocr_pictures.hpp"
#include "bench/ocr_reach_looks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "ocr/engines.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/plan.hpp"
#include "ocr/tesseract_pool.hpp"

namespace ocr_bench {

// One look read as the line reader reads a crop (one line, or a vertical block for a column); its text.
inline vorn::Result<std::string> read_look(tesseract::TessBaseAPI& engine, const vorn::ocr::LineCrop& look,
                                           bool vertical) {
  engine.SetPageSegMode(vertical ? tesseract::PSM_SINGLE_BLOCK_VERT_TEXT : tesseract::PSM_SINGLE_LINE);
  engine.SetImage(look.grey.data(), int(look.width), int(look.height), 1, int(look.width));
  engine.SetSourceResolution(96);
  if (engine.Recognize(nullptr) != 0) return vorn::fail("OCR failed");
  std::unique_ptr<char[]> text(engine.GetUTF8Text());
  engine.Clear();
  return std::string(text ? text.get() : "");
}

struct LineReadings {
  std::vector<std::string> texts;  // those with any text
  size_t reads = 0;
};

inline vorn::Result<LineReadings> readings_of(const vorn::ocr::ReadPlan& plan, const capture::Capture& picture,
                                              const vorn::ocr::RubyFree& detected, size_t index,
                                              vorn::ocr::LineEngines& engines) {
  const bool vertical = detected.lines[index].vertical;
  auto looks = looks_of(plan, picture, detected, index);
  LineReadings out;
  for (const auto& set : reach_sets(plan, vertical)) {
    auto* engine = VORN_TRY(engines.get(set));
    for (const auto& look : looks) {
      auto text = VORN_TRY(read_look(**engine, look, vertical));
      ++out.reads;
      if (text.find_first_not_of(" \t\n\f\r") != std::string::npos) out.texts.push_back(std::move(text));
    }
  }
  return out;
}

struct ScreenReach {
  std::vector<std::string> readings;
  size_t boxes = 0, reads = 0;
};

// Every reading of every line of one screen, the lines shared out among one worker per core.
inline vorn::Result<ScreenReach> reach_of(const ScreenSpec& spec, const capture::Capture& picture) {
  auto plan = VORN_TRY(vorn::ocr::plan_read(options_for(spec).langs, vorn::ocr::EngineChoice::Hybrid));
  if (!plan.neural) return vorn::fail("the detector's files are missing");
  auto detected = VORN_TRY(vorn::ocr::detect_lines(plan, picture));
  const size_t count = detected.lines.size();
  std::vector<std::optional<vorn::Result<LineReadings>>> lines(count);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    vorn::ocr::LineEngines engines;  // each thread its own: an engine serves one thread at a time
    for (size_t i; (i = next.fetch_add(1)) < count;) lines[i] = readings_of(plan, picture, detected, i, engines);
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < std::max(1u, std::thread::hardware_concurrency()); ++i) helpers.emplace_back(worker);
    worker();
  }
  ScreenReach reach{{}, count, 0};
  for (auto& line : lines) {
    if (!*line) return std::unexpected(line->error());
    reach.reads += (*line)->reads;
    for (auto& text : (*line)->texts) reach.readings.push_back(std::move(text));
  }
  return reach;
}

inline int run_reach_child(const Options& o) {
  // Tesseract may print on standard output: keep it for the records alone.
  int records = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  FILE* out = fdopen(records, "w");
  vorn::log::init_with(vorn::log::parse_filter("warn"), vorn::log::Style::Never, {});
  for (const auto* spec : selected(o)) {
    auto started = Clock::now();
    vorn::json record{{"type", "reach"}, {"name", spec->name}};
    auto reach = [&]() -> vorn::Result<ScreenReach> {
      auto screen = VORN_TRY(load_drawn(o, *spec));
      record["truth"] = screen.truth;
      return reach_of(*spec, screen.picture);
    }();
    if (reach) {
      record["readings"] = reach->readings;
      std::fprintf(stderr, "[reach] %-26s %3zu lines, %5zu reads, %6.0f ms\n", spec->name.c_str(), reach->boxes,
                   reach->reads, ms_since(started));
    } else {
      record["error"] = reach.error().message;
      std::fprintf(stderr, "[reach] %s: %s\n", spec->name.c_str(), reach.error().message.c_str());
    }
    std::fputs((vorn::jsonx::dump(record) + "\n").c_str(), out);
    std::fflush(out);
  }
  std::fclose(out);
  return 0;
}

}  // namespace ocr_bench
