#pragma once
// Where a screen's read time goes: each detected line read alone, one after another, by the line reader
// the chosen engine uses, with every reading it made (picture, set, time). Lines are read one at a time
// here, so the sum is the work a read shares out among its workers, not its wall time. With --verbose,
// each reading's text and confidence too.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_bench_set.hpp"
#include "bench/ocr_measures.hpp"
#include "bench/ocr_pictures.hpp"
#include "ocr/engine.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/plan.hpp"

namespace ocr_bench {

// At most `width` code points of `text`, for a table's column.
inline std::string clipped(const std::string& text, size_t width) {
  size_t points = 0, at = 0;
  for (; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && points++ == width) break;
  return at < text.size() ? text.substr(0, at) + "…" : text;
}

inline vorn::Status print_line_costs_of(const ScreenSpec& spec, const capture::Capture& picture, bool verbose) {
  auto choice = vorn::ocr::engine_for(options_for(spec).langs);
  if (choice != vorn::ocr::EngineChoice::Hybrid) {
    std::printf("\n### %s: read by %s, not line by line by Tesseract\n", spec.name.c_str(),
                std::string(vorn::ocr::engine_name(choice)).c_str());
    return vorn::ok();
  }
  auto plan = VORN_TRY(vorn::ocr::plan_read(options_for(spec).langs, choice));
  VORN_CHECK(vorn::ocr::warm_line_engines(plan, 1));
  auto started = Clock::now();
  auto detected = VORN_TRY(vorn::ocr::detect_lines(plan, picture));
  std::printf("\n### %s: %zu lines found in %.0f ms, each read alone\n\n", spec.name.c_str(), detected.lines.size(),
              ms_since(started));
  std::printf("| line | read | looks | ms | readings (picture set ms) |\n|---:|---|---:|---:|---|\n");
  double total = 0, beyond_first = 0;
  std::map<size_t, std::pair<size_t, double>> by_looks;  // looks → lines, ms
  std::map<std::string, std::pair<size_t, double>> by_set;
  // The first lines decide how the others are read first, as in a read.
  const size_t first_lines = plan.alone_first ? std::min(detected.lines.size(), vorn::ocr::kFirstLines) : 0;
  size_t mixed_at_once = 0;
  for (size_t i = 0; i < detected.lines.size(); ++i) {
    std::vector<vorn::ocr::LookCost> costs;
    auto first = i < first_lines ? vorn::ocr::FirstRead::Alone : vorn::ocr::first_read_after(mixed_at_once);
    auto line =
        VORN_TRY(vorn::ocr::read_line_by_tesseract(plan, picture, detected, i, &costs, nullptr, first,
                                                   [&](bool mixed) { mixed_at_once += i < first_lines && mixed; }));
    double ms = 0;
    std::string readings;
    for (const auto& cost : costs) {
      ms += cost.ms;
      by_set[cost.set].first++, by_set[cost.set].second += cost.ms;
      char part[96];
      std::snprintf(part, sizeof part, "%s%.*s %s %.0f", readings.empty() ? "" : ", ", int(cost.picture.size()),
                    cost.picture.data(), cost.set.c_str(), cost.ms);
      readings += part;
      if (verbose) readings += " «" + cost.text + "» " + std::to_string(cost.confidence);
    }
    total += ms;
    if (!costs.empty()) beyond_first += ms - costs.front().ms;
    by_looks[costs.size()].first++, by_looks[costs.size()].second += ms;
    std::printf("| %zu | %s | %zu | %.0f | %s |\n", i + 1, line ? clipped(line->text, 28).c_str() : "—", costs.size(),
                ms, readings.c_str());
  }
  std::printf("\nAll lines: %.0f ms of readings, %.0f ms (%.0f %%) past each line's first.\n", total, beyond_first,
              total > 0 ? 100 * beyond_first / total : 0);
  std::printf("\n| readings a line | lines | ms |\n|---:|---:|---:|\n");
  for (const auto& [looks, figures] : by_looks)
    std::printf("| %zu | %zu | %.0f |\n", looks, figures.first, figures.second);
  std::printf("\n| set | readings | ms |\n|---|---:|---:|\n");
  for (const auto& [set, figures] : by_set)
    std::printf("| %s | %zu | %.0f |\n", set.c_str(), figures.first, figures.second);
  return vorn::ok();
}

// Every selected screen's lines, as drawn in o.pictures.
inline int print_line_costs(const Options& o) {
  for (const auto* spec : selected(o)) {
    auto drawn = load_drawn(o, *spec);
    auto printed =
        drawn ? print_line_costs_of(*spec, drawn->picture, o.verbose) : vorn::Status(std::unexpected(drawn.error()));
    if (!printed) {
      std::fprintf(stderr, "%s: %s\n", spec->name.c_str(), printed.error().message.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace ocr_bench
