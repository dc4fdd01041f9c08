/*
 * Starts the reach child, turns its records into one flag per truth line, and counts those flags
 * against what the chosen run found. The ReachRun from run_reach goes with a ConfigRun to
 * print_reach, which passes both screen by screen to ReachTotals::add and prints the sums as
 * Markdown. The two runs are joined by screen name and then by line position, so both sides must
 * drop the same empty lines and keep the truth's order.
 */
#pragma once
// The parent's side of --reach: the reach child run, its readings scored against each screen's truth,
// and the table of what a perfect choice among them would find beside what the chosen read found.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_bench_set.hpp"
#include "bench/ocr_report.hpp"
#include "bench/ocr_runs.hpp"
#include "bench/ocr_score.hpp"
#include "core/json.hpp"
#include "ocr/engines.hpp"

namespace ocr_bench {

struct ScreenReachRun {
  std::vector<bool> reachable;  // per truth line that counts, as score_page counts them
  std::string error;
};

struct ReachRun {
  std::map<std::string, ScreenReachRun> screens;  // by name
  int exit_code = 0;
};

inline ReachRun run_reach(const Options& o) {
  ReachRun run;
  const auto& specs = screens_by_name();
  // The call fills run.exit_code before the first record is looked at; a child that did not run
  // gives -1 and no records, so the map stays empty.
  for (const auto& r : child_records("reach", o, run.exit_code)) {
    auto spec = specs.find(r.value("name", ""));
    if (r.value("type", "") != "reach" || spec == specs.end()) continue;
    ScreenReachRun s;
    s.error = r.value("error", "");
    if (s.error.empty())
      s.reachable = found_in_any(r.value("truth", std::vector<std::string>{}),
                                 r.value("readings", std::vector<std::string>{}), is_cjk(spec->second->lang));
    run.screens[spec->first] = std::move(s);
  }
  return run;
}

// One kind's (or the whole run's) truth lines by who finds them.
struct ReachTotals {
  size_t screens = 0, lines = 0, chosen = 0, reachable = 0, reachable_only = 0, chosen_only = 0, unmeasured = 0;
  std::set<std::string> engines;

  // Lines and chosen finds are added before the measurement is checked, so an unmeasured screen
  // still lowers the reachable share: with two screens of 10 lines, one unmeasured and 9 lines
  // reachable in the other, the row shows 9/20.
  void add(const ScreenRun& s, const ReachRun& reach) {
    ++screens;
    lines += s.score.lines;
    chosen += s.score.found;
    engines.insert(s.engine.empty() ? "error" : s.engine);
    auto measured = reach.screens.find(s.spec->name);
    // The score holds no flag per line, so the flags are worked out again by the same rule.
    auto by_chosen = found_on_page(s.truth, s.read, is_cjk(s.spec->lang));
    // Equal sizes are what lets the loop below index both vectors with one `i`.
    if (measured == reach.screens.end() || !measured->second.error.empty() ||
        measured->second.reachable.size() != by_chosen.size()) {
      ++unmeasured;
      return;
    }
    for (size_t i = 0; i < by_chosen.size(); ++i) {
      bool by_some = measured->second.reachable[i];
      reachable += by_some;
      reachable_only += by_some && !by_chosen[i];
      chosen_only += by_chosen[i] && !by_some;
    }
  }
};

// An empty whole gives 0 % instead of a division by zero. The percentage is rounded, so 299 of 300
// prints as 100 % and only the counts show the gap.
inline std::string share(size_t part, size_t whole) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f %% (%zu/%zu)", whole ? 100.0 * double(part) / double(whole) : 0.0, part,
                whole);
  return text;
}

inline void print_reach(const ConfigRun& chosen, const ReachRun& reach) {
  std::printf(
      "\n### reach: what a perfect choice among the line reader's readings would find\n\n"
      "Every detected line box of each screen (the detector's, without ruby for Japanese) in every look the\n"
      "line reader makes of it, each read by Tesseract with every set the plan reads that direction with, and\n"
      "Debian's Japanese script data for Japanese screens where installed. Reachable: truth lines found inside\n"
      "one such reading by the line recall's rule, beside the %s read's line recall. Found, not reachable:\n"
      "lines the page holds across two boxes, or that another engine read. The last row: the screens whose\n"
      "language the language table gives the line reader.\n\n",
      chosen.name.c_str());
  if (reach.exit_code != 0)
    std::printf("(the reach child process ended with %d: the table may be partial)\n\n", reach.exit_code);
  std::printf(
      "| kind | screens | engine | lines | %s found | reachable | reachable, not found | found, not reachable |\n"
      "|---|---:|---|---:|---:|---:|---:|---:|\n",
      chosen.name.c_str());
  ReachTotals all;
  auto row = [](const std::string& kind, const ReachTotals& t) {
    std::printf("| %s | %zu | %s | %zu | %s | %s | %zu | %zu |\n", kind.c_str(), t.screens,
                Totals::list(t.engines).c_str(), t.lines, share(t.chosen, t.lines).c_str(),
                share(t.reachable, t.lines).c_str(), t.reachable_only, t.chosen_only);
  };
  for (const auto& kind : kinds_of(chosen)) {
    ReachTotals t;
    for (const auto& s : chosen.screens)
      if (s.spec->kind == kind) t.add(s, reach), all.add(s, reach);
    row(kind, t);
  }
  row("**overall**", all);
  ReachTotals line_reader;  // the screens whose language the table gives the line reader
  // Picked by the screen's languages, not by s.engine, so a screen whose read failed still counts
  // here. These screens are already in `all`; this row overlaps the ones above.
  for (const auto& s : chosen.screens)
    if (vorn::ocr::engine_for(options_for(*s.spec).langs) == vorn::ocr::EngineChoice::Hybrid) line_reader.add(s, reach);
  row("**the line reader's languages**", line_reader);
  if (all.unmeasured)
    std::printf("\n%zu screens have no reach (an error, or no record): their lines count as not reachable.\n",
                all.unmeasured);
}

}  // namespace ocr_bench
