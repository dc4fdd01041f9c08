// OCR on rendered game screens with known text: page CER, line recall, time and memory per engine
// configuration, through the same calls the commands make, each screen also read by the Tesseract
// command line (`tesseract PICTURE - -l LANGS --psm 3`, one OpenMP thread as the program's own reads)
// in turn with it, as the yardstick for time.
//
//   ocr_bench [--set evaluation|tuning|all] [--configs tesseract,chosen,hybrid] [--kinds furigana,…]
//             [--screens NAME,…] [--reads N] [--variant N] [--dump DIR] [--pictures DIR] [--maps DIR]
//             [--no-yardstick] [--reach] [--lines] [--verbose] [--list]
//
// --set picks the screens: the evaluation set (the default: generated screens that no change is tuned
// on; decide on these alone), the tuning set (the hand-drawn screens and the other generated ones), or
// both. Run bench/setup first: without its fonts and photographs the generated screens are drawn with
// what the machine has, and the run says what it lacked.
// --dump DIR keeps the drawn screens there, each as PNG with its truth beside it (NAME.txt), and
// --pictures DIR reads the ones an earlier run kept instead of drawing them again; --no-yardstick leaves
// the command line out (times are then not compared); --verbose
// prints truth and read text per screen, and the truth lines missed; --maps DIR writes the detector's probability map
// of each screen and its boxes, and ends there; --variant N draws the same screens over other scenery (a check that a
// change does not fit the benchmark's own screens only; 0, the default, is the benchmark). Each configuration runs in a
// child process of its own (this program again, with --child) so that its peak RSS is its own.
// --reach also reads each screen (whichever engine the language table picks for it) in a child of its
// own as the line reader could: every look it makes of every line the detector finds (without ruby for
// Japanese), each with every language set the plan reads that direction with and, where installed,
// Debian's Japanese script data (Japanese, Japanese_vert for columns). It prints per kind and overall
// how many truth lines some one of those readings holds by the line recall's rule, beside the line
// recall of chosen (of the first configuration when chosen is not run): what a perfect choice among
// the readings would find. That child reads a screen's lines on every core.
// --lines prints, for each screen the chosen engine reads line by line with Tesseract, every line read
// alone: each reading made (picture, language set, time) and the sums by readings a line and by set,
// and ends there: where a screen's time goes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/ocr_assets.hpp"
#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_bench_set.hpp"
#include "bench/ocr_child.hpp"
#include "bench/ocr_line_costs.hpp"
#include "bench/ocr_maps.hpp"
#include "bench/ocr_measures.hpp"
#include "bench/ocr_pictures.hpp"
#include "bench/ocr_reach_child.hpp"
#include "bench/ocr_reach_report.hpp"
#include "bench/ocr_report.hpp"
#include "bench/ocr_runs.hpp"
#include "support/temp_folder.hpp"

using namespace ocr_bench;

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (!parsed) return 2;
  Options o = std::move(*parsed);
  if (!o.child.empty()) return o.child == "reach" ? run_reach_child(o) : run_child(o);
  assets();  // its fonts before any text is laid out

  auto specs = selected(o);
  if (specs.empty()) {
    std::fprintf(stderr, "no screen matches --kinds/--screens (see --list)\n");
    return 2;
  }
  if (o.list) {
    for (const auto* spec : specs)
      std::printf("%-26s %-10s %-12s %-3s %dx%d\n", spec->name.c_str(), spec->evaluation ? "evaluation" : "tuning",
                  spec->kind.c_str(), spec->lang.c_str(), spec->width, spec->height);
    return 0;
  }
  if (!o.maps.empty()) return dump_maps(o);
  // The screens are drawn once, here, for every configuration and the command line to read (or were
  // drawn by an earlier run with --dump, and --pictures names its folder).
  std::optional<vorn::testing::TempFolder> scratch;
  if (o.pictures.empty()) {
    if (o.dump.empty()) {
      o.dump = scratch.emplace("ocr_bench").path().string();
    }
    if (int failed = dump_screens(o)) return failed;
    if (o.configs.empty()) return 0;  // --configs "": the drawing alone
    o.pictures = o.dump;
  } else {
    for (const auto* spec : specs)
      if (!std::filesystem::exists(std::filesystem::path(o.pictures) / (spec->name + ".png"))) {
        std::fprintf(stderr, "%s is not in %s: draw it with --dump first\n", spec->name.c_str(), o.pictures.c_str());
        return 1;
      }
    all_faces();  // what the machine lacks, for the report
  }
  if (o.lines) return print_line_costs(o);

  std::vector<ConfigRun> runs;
  auto started = Clock::now();
  for (const auto& config : o.configs) {
    std::fprintf(stderr, "running %s on %zu screens, %d reads each…\n", config.c_str(), specs.size(), o.reads);
    runs.push_back(run_config(config, o));
  }
  std::optional<ReachRun> reach;
  if (o.reach) {
    std::fprintf(stderr, "reading every look of every line on %zu screens…\n", specs.size());
    reach = run_reach(o);
  }
  scratch.reset();
  std::printf("## OCR on %zu rendered game screens of the %s set%s, %d reads each (medians, warm engines)%s\n",
              specs.size(), o.set.c_str(), o.set == "evaluation" ? " (untouched by tuning)" : "", o.reads,
              o.variant ? (", scenery variant " + std::to_string(o.variant)).c_str() : "");
  if (!missing_fonts().empty() || assets().photos.empty()) {
    std::string lacking;
    for (const auto& family : missing_fonts()) lacking += (lacking.empty() ? "" : ", ") + family;
    std::printf(
        "\n**This machine lacks some of the generated screens' assets, so they were drawn with others: run"
        " bench/setup.** Fonts missing: %s. Photographs found: %zu.\n",
        lacking.empty() ? "none" : lacking.c_str(), assets().photos.size());
  }
  std::printf(
      "\nPage CER: edit distance / truth length, both NFKC, whitespace removed on CJK screens and collapsed\n"
      "otherwise, lines joined by newlines in reading order; mean over screens. Line recall: truth lines found\n"
      "in the page's text (approximate substring) with CER < 0.1. Times: the median of the screens' medians.\n");
  for (const auto& run : runs) print_config(run);
  std::vector<const ConfigRun*> compared;
  for (const auto& run : runs) compared.push_back(&run);
  if (!runs.empty() && !runs.front().yardstick->screens.empty()) compared.push_back(runs.front().yardstick.get());
  print_comparison(compared);
  if (reach && !runs.empty()) {
    auto chosen = std::find_if(runs.begin(), runs.end(), [](const ConfigRun& run) { return run.name == "chosen"; });
    print_reach(chosen == runs.end() ? runs.front() : *chosen, *reach);
  }
  for (const auto& run : runs) print_worst(run, 8);
  if (!runs.empty() && !runs.front().yardstick->screens.empty()) print_worst(*runs.front().yardstick, 5);
  for (const auto& run : runs) print_screens(run);
  if (o.verbose) print_verbose(runs);
  std::printf("\n(whole run %.0f s)\n", ms_since(started) / 1000);
  return 0;
}
