/*
 * Boils finished runs down to Markdown tables on standard output. Totals is the accumulator behind
 * the per-kind and overall rows: a print function fills fresh ones screen by screen and takes
 * means, medians and shares from them only when a row is printed. A screen's times enter as the
 * median of its reads, so the times in those rows are medians of medians. The command line's reads
 * sit in a nested ConfigRun and are paired with a run's screens by ScreenSpec pointer, which works
 * because run_config gives both the same pointer.
 */
#pragma once
// The printed tables of a run: per configuration by kind and resolution with memory and load, the
// configurations side by side, the worst screens, every screen, and with --verbose the text read.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_measures.hpp"
#include "bench/ocr_runs.hpp"
#include "bench/ocr_screens.hpp"

namespace ocr_bench {

struct Totals {
  std::set<std::string> langs, engines;
  // One value per screen, so the size of `cers` doubles as the screen count.
  std::vector<double> cers, ms, cpu_ms;
  size_t lines = 0, found = 0, edits = 0, chars = 0;

  void add(const ScreenRun& s) {
    langs.insert(s.spec->lang);
    engines.insert(s.engine.empty() ? "error" : s.engine);
    cers.push_back(s.score.cer());
    ms.push_back(median(s.ms));
    cpu_ms.push_back(median(s.cpu_ms));
    lines += s.score.lines;
    found += s.score.found;
    edits += s.score.edits;
    chars += s.score.chars;
  }
  // Each screen weighs the same here, while weighted_cer pools the edits. Example: 5 edits in 10
  // characters and none in 990 give a mean of 0.250 but a weighted 0.005.
  double cer() const {
    double sum = 0;
    for (double c : cers) sum += c;
    return cers.empty() ? 0 : sum / double(cers.size());
  }
  double recall() const { return lines ? double(found) / double(lines) : 0; }
  double weighted_cer() const { return chars ? double(edits) / double(chars) : 0; }
  static std::string list(const std::set<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
  }
};

// A negative value means that no figure was reported, and prints as a question mark.
inline std::string mb(long kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", kb / 1024.0);
  return kb < 0 ? "?" : text;
}

// Kinds in the order the set defines them.
inline std::vector<std::string> kinds_of(const ConfigRun& run) {
  std::vector<std::string> kinds;
  for (const auto& s : run.screens)
    if (std::find(kinds.begin(), kinds.end(), s.spec->kind) == kinds.end()) kinds.push_back(s.spec->kind);
  return kinds;
}

inline std::string one_line(const std::vector<std::string>& lines, size_t limit = 110) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : " / ") + line;
  if (out.size() > limit) {
    // The limit is in bytes, so the cut may fall inside a UTF-8 character. With a limit of 110 and
    // a three-byte character starting at byte 109, byte 110 is a continuation byte and the cut
    // moves back to 109. The ellipsis comes on top of the limit.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;  // whole code points
    out = out.substr(0, cut) + "…";
  }
  return out;
}

inline void print_config(const ConfigRun& run) {
  std::printf("\n### %s: %s\n\n", run.name.c_str(), std::string(config_about(run.name)).c_str());
  if (run.exit_code != 0) std::printf("(the child process ended with %d: the table may be partial)\n\n", run.exit_code);
  // Per screen, this configuration's median time over the command line's on the same picture.
  std::map<const ScreenSpec*, double> ratio, cpu_ratio;
  if (run.yardstick)
    for (const auto& cli : run.yardstick->screens)
      for (const auto& s : run.screens)
        if (s.spec == cli.spec && median(cli.ms) > 0 && median(cli.cpu_ms) > 0) {
          // A screen enters both maps or neither: a zero median would be a division by zero, and
          // sharing the test keeps the time and CPU ratios on the same screens.
          ratio[s.spec] = median(s.ms) / median(cli.ms);
          cpu_ratio[s.spec] = median(s.cpu_ms) / median(cli.cpu_ms);
        }
  // An empty `kind` takes every screen. The contains test keeps operator[] from adding a zero
  // ratio for an unpaired screen.
  auto ratios = [&](const std::string& kind, std::map<const ScreenSpec*, double>& of) {
    std::vector<double> out;
    for (const auto& s : run.screens)
      if ((kind.empty() || s.spec->kind == kind) && of.contains(s.spec)) out.push_back(of[s.spec]);
    char text[32] = "-";  // without the yardstick
    if (!out.empty()) std::snprintf(text, sizeof text, "%.2fx", median(out));
    return std::string(text);
  };
  std::printf(
      "| kind | langs | screens | engine | page CER | line recall | median ms | CPU ms | time / command line | CPU / "
      "command line |\n");
  std::printf("|---|---|---:|---|---:|---:|---:|---:|---:|---:|\n");
  Totals all;
  for (const auto& kind : kinds_of(run)) {
    Totals t;
    for (const auto& s : run.screens)
      if (s.spec->kind == kind) t.add(s), all.add(s);
    std::printf("| %s | %s | %zu | %s | %.3f | %.0f %% (%zu/%zu) | %.0f | %.0f | %s | %s |\n", kind.c_str(),
                Totals::list(t.langs).c_str(), t.cers.size(), Totals::list(t.engines).c_str(), t.cer(),
                100 * t.recall(), t.found, t.lines, median(t.ms), median(t.cpu_ms), ratios(kind, ratio).c_str(),
                ratios(kind, cpu_ratio).c_str());
  }
  std::printf("| **overall** | | %zu | %s | **%.3f** | **%.1f %%** (%zu/%zu) | %.0f | %.0f | **%s** | **%s** |\n\n",
              all.cers.size(), Totals::list(all.engines).c_str(), all.cer(), 100 * all.recall(), all.found, all.lines,
              median(all.ms), median(all.cpu_ms), ratios("", ratio).c_str(), ratios("", cpu_ratio).c_str());
  // The two sorts of ratio can disagree. With run times of 100, 200 and 900 ms against 200, 100
  // and 300 ms, the per-screen ratios 0.5, 2 and 3 have the median 2.00x, while the medians 200
  // and 200 give 1.00x.
  if (run.yardstick && !run.yardstick->screens.empty()) {
    Totals cli;
    for (const auto& s : run.yardstick->screens) cli.add(s);
    std::printf(
        "Yardstick, the Tesseract command line (psm 3, OMP_THREAD_LIMIT=1) on the same pictures, read in turn with "
        "these: median %.0f ms"
        " (CPU %.0f ms) a screen, page CER %.3f, line recall %.1f %%. Median of the per-screen ratios: time %s, CPU"
        " %s; ratio of the medians: time %.2fx, CPU %.2fx.\n\n",
        median(cli.ms), median(cli.cpu_ms), cli.cer(), 100 * cli.recall(), ratios("", ratio).c_str(),
        ratios("", cpu_ratio).c_str(), median(all.ms) / std::max(1e-9, median(cli.ms)),
        median(all.cpu_ms) / std::max(1e-9, median(cli.cpu_ms)));
  }
  std::printf("Character-weighted page CER (all edits / all truth characters): %.3f\n\n", all.weighted_cer());

  std::printf("| resolution | screens | median ms | slowest ms |\n|---|---:|---:|---:|\n");
  // A screen whose height resolution_name calls anything else gets no row here, though it counts
  // in the table above.
  for (std::string res : {"720p", "1080p", "4K"}) {
    std::vector<double> ms;
    for (const auto& s : run.screens)
      if (resolution_name(s.spec->height) == res) ms.push_back(median(s.ms));
    if (ms.empty()) continue;
    std::printf("| %s | %zu | %.0f | %.0f |\n", res.c_str(), ms.size(), median(ms),
                *std::max_element(ms.begin(), ms.end()));
  }
  // A high-water mark cannot fall, so its growth since before the engines loaded is put down to
  // them and the reads: a peak of 900 MB after 200 MB before gives about 700 MB. With either mark
  // unknown the difference would be made from a -1, hence the question mark.
  std::printf(
      "\nRSS before the engines loaded: %s (peak %s after drawing the largest screen); peak after the warm-up"
      " reads: %s; peak RSS of the run: %s, so engines and reads took about %s\n",
      mb(run.rss_before_kb).c_str(), mb(run.hwm_before_kb).c_str(), mb(run.warmed_kb).c_str(), mb(run.peak_kb).c_str(),
      run.peak_kb < 0 || run.hwm_before_kb < 0 ? "?" : mb(run.peak_kb - run.hwm_before_kb).c_str());
  // The end load stays -1.0 when the child stopped before its end record.
  std::printf("Load average of the machine (%ld cores) at the start and the end: %.1f, %.1f\n",
              sysconf(_SC_NPROCESSORS_ONLN), run.load_start, run.load_end);
  std::printf("First read per engine and language set (untimed warm-up):");
  for (const auto& [key, ms] : run.warm) std::printf(" %s %.0f ms;", key.c_str(), ms);
  std::printf("\n");
}

inline void print_comparison(const std::vector<const ConfigRun*>& pointers) {
  if (pointers.size() < 2) return;
  std::vector<std::reference_wrapper<const ConfigRun>> runs;
  for (const auto* run : pointers) runs.push_back(*run);
  std::printf("\n### side by side\n\n| kind |");
  for (const char* what : {"CER", "recall", "ms"})
    for (const ConfigRun& run : runs) std::printf(" %s %s |", what, run.name.c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < runs.size() * 3; ++i) std::printf("---:|");
  std::printf("\n");
  // Only the first run supplies the kinds. One that occurs in a later run alone gets no row but
  // still counts in that run's overall figures.
  auto kinds = kinds_of(runs.front().get());
  kinds.push_back("");  // overall
  for (const auto& kind : kinds) {
    // totals[i] belongs to runs[i], which keeps the cells under their headings: the CERs of all
    // runs first, then the recalls, then the times.
    std::vector<Totals> totals(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
      for (const auto& s : runs[i].get().screens)
        if (kind.empty() || s.spec->kind == kind) totals[i].add(s);
    std::printf("| %s |", kind.empty() ? "**overall**" : kind.c_str());
    for (const auto& t : totals) std::printf(" %.3f |", t.cer());
    for (const auto& t : totals) std::printf(" %.0f %% |", 100 * t.recall());
    for (const auto& t : totals) std::printf(" %.0f |", median(t.ms));
    std::printf("\n");
  }
}

inline void print_worst(const ConfigRun& run, size_t count) {
  std::vector<const ScreenRun*> order;
  for (const auto& s : run.screens) order.push_back(&s);
  // Stable, so screens with equal CER keep the run's order; sorting pointers leaves the run itself
  // untouched. CER can pass 1 when the read is longer than the truth.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->score.cer() > b->score.cer(); });
  std::printf("\nWorst screens, %s:\n\n| screen | CER | lines | read |\n|---|---:|---:|---|\n", run.name.c_str());
  for (size_t i = 0; i < std::min(count, order.size()); ++i) {
    const auto& s = *order[i];
    std::printf("| %s | %.3f | %zu/%zu | %s |\n", s.spec->name.c_str(), s.score.cer(), s.score.found, s.score.lines,
                s.error.empty() ? one_line(s.read).c_str() : ("error: " + s.error).c_str());
  }
}

// Per screen: its scores and times beside the command line's (for merging runs of parts of a set).
inline void print_screens(const ConfigRun& run) {
  std::printf(
      "\nPer screen, %s:\n\n| screen | kind | lines found | truth lines | CER | ms | CPU ms | command line ms | its "
      "CPU ms |\n"
      "|---|---|---:|---:|---:|---:|---:|---:|---:|\n",
      run.name.c_str());
  for (const auto& s : run.screens) {
    // Needs run.yardstick to be set, as run_config does even when it keeps no command line read. A
    // screen without one prints 0 for both times, so those columns stay numeric.
    const ScreenRun* cli = nullptr;
    for (const auto& c : run.yardstick->screens)
      if (c.spec == s.spec) cli = &c;
    std::printf("| %s | %s | %zu | %zu | %.3f | %.0f | %.0f | %.0f | %.0f |\n", s.spec->name.c_str(),
                s.spec->kind.c_str(), s.score.found, s.score.lines, s.score.cer(), median(s.ms), median(s.cpu_ms),
                cli ? median(cli->ms) : 0.0, cli ? median(cli->cpu_ms) : 0.0);
  }
}

// Truth, read and missed lines are printed as they came, while the score compares them normalised,
// so two lines that look different here may still count as a match.
inline void print_verbose(const std::vector<ConfigRun>& runs) {
  for (const auto& run : runs)
    for (const auto& s : run.screens) {
      std::printf("\n--- %s [%s, %s] CER %.3f, lines %zu/%zu, median %.0f ms\n", s.spec->name.c_str(), run.name.c_str(),
                  s.engine.c_str(), s.score.cer(), s.score.found, s.score.lines, median(s.ms));
      for (const auto& line : s.truth) std::printf("  truth | %s\n", line.c_str());
      for (const auto& line : s.read) std::printf("  read  | %s\n", line.c_str());
      for (const auto& line : s.score.missed) std::printf("  miss  | %s\n", line.c_str());
      if (!s.error.empty()) std::printf("  error | %s\n", s.error.c_str());
    }
}

}  // namespace ocr_bench
