/*
 * Turns the arguments into one Options value, which the parent run and its child processes both
 * start from. parse_options fills in the defaults' replacements first and checks the configuration
 * and set names once all arguments are read. An empty optional means the usage was already
 * printed, and main then exits with 2.
 */
#pragma once
// The benchmark's command line: which configurations read which screens, how often, and what else a run
// keeps or prints. A command line it does not take gets the usage and nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ocr_bench {

inline constexpr std::string_view kConfigs[] = {"tesseract", "chosen", "hybrid"};

// Names other than the first two get the hybrid text, so the caller must pass one of kConfigs.
inline std::string_view config_about(std::string_view config) {
  if (config == "tesseract") return "Tesseract alone on the whole screen (recognize_with Tesseract)";
  if (config == "chosen") return "the engine the language table picks (recognize)";
  return "the detector with Tesseract per line for every language (recognize_with Hybrid)";
}

// An empty string in dump, maps, child or pictures means the option was not given; main tests them
// that way.
struct Options {
  std::vector<std::string> configs{"tesseract", "chosen"};
  std::set<std::string> kinds, screens;
  int reads = 3;
  std::uint64_t variant = 0;
  std::string dump, maps;
  bool verbose = false, list = false, yardstick = true, reach = false, lines = false;
  std::string set = "evaluation";
  std::string child;     // the configuration this process measures
  std::string pictures;  // where the parent wrote the screens (NAME.png, NAME.txt)
};

// Empty items are dropped: "a,,b" gives a and b, and "" gives an empty list, which is how
// --configs "" asks for the drawing alone.
inline std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

// The usage, on standard error; nothing in place of the options.
inline std::nullopt_t usage() {
  std::fprintf(
      stderr,
      "usage: ocr_bench [--set evaluation|tuning|all] [--configs tesseract,chosen,hybrid] [--kinds K,…]\n"
      "                 [--screens NAME,…] [--reads N] [--variant N] [--dump DIR] [--pictures DIR] [--maps DIR]\n"
      "                 [--no-yardstick] [--reach] [--lines] [--verbose] [--list]\n");
  // Converts to an empty optional, so parse_options can simply return usage().
  return std::nullopt;
}

inline std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Steps i past the value it takes, so call it once per option. As the last argument an option
    // gets "", which makes --reads fall back to 1 through atoi's 0 and the max. --configs replaces
    // the default list, while repeated --kinds or --screens add up.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--configs")
      o.configs = split(value());
    else if (arg == "--kinds")
      for (auto& k : split(value())) o.kinds.insert(k);
    else if (arg == "--screens")
      for (auto& k : split(value())) o.screens.insert(k);
    else if (arg == "--reads")
      o.reads = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--variant")
      o.variant = std::strtoull(value().c_str(), nullptr, 10);
    else if (arg == "--dump")
      o.dump = value();
    else if (arg == "--maps")
      o.maps = value();
    else if (arg == "--verbose")
      o.verbose = true;
    else if (arg == "--list")
      o.list = true;
    else if (arg == "--child")
      o.child = value();
    else if (arg == "--set")
      o.set = value();
    else if (arg == "--pictures")
      o.pictures = value();
    else if (arg == "--no-yardstick")
      o.yardstick = false;
    else if (arg == "--reach")
      o.reach = true;
    else if (arg == "--lines")
      o.lines = true;
    else
      return usage();
  }
  // Only --configs is checked here; --child is not, since it also takes "reach", which is not in
  // kConfigs.
  for (const auto& c : o.configs)
    if (std::find(std::begin(kConfigs), std::end(kConfigs), c) == std::end(kConfigs)) {
      std::fprintf(stderr, "unknown configuration %s\n", c.c_str());
      return usage();
    }
  if (o.set != "evaluation" && o.set != "tuning" && o.set != "all") return usage();
  return o;
}

}  // namespace ocr_bench
