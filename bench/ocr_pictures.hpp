#pragma once
// The drawn screens on disk: the parent draws each once (NAME.png, its truth in NAME.txt) for every
// configuration's child and the command line to read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_bench_set.hpp"

namespace ocr_bench {

struct Drawn {
  capture::Capture picture;
  std::vector<std::string> truth;
};

// A screen as the parent wrote it.
inline Result<Drawn> load_drawn(const Options& o, const ScreenSpec& spec) {
  auto base = std::filesystem::path(o.pictures) / spec.name;
  Drawn drawn{VORN_TRY(capture::load_image_file(base.string() + ".png")), {}};
  std::ifstream truth(base.string() + ".txt");
  for (std::string line; std::getline(truth, line);) drawn.truth.push_back(line);
  return drawn;
}

inline int dump_screens(const Options& o) {
  std::filesystem::create_directories(o.dump);
  for (const auto* spec : selected(o)) {
    auto screen = render(*spec, o.variant);
    if (!screen) {
      std::fprintf(stderr, "%s: %s\n", spec->name.c_str(), screen.error().message.c_str());
      return 1;
    }
    auto base = std::filesystem::path(o.dump) / spec->name;
    if (!write_png(screen->picture, base.string() + ".png")) {
      std::fprintf(stderr, "cannot write %s.png\n", base.c_str());
      return 1;
    }
    std::ofstream truth(base.string() + ".txt");
    for (const auto& line : screen->truth) truth << line << "\n";
  }
  std::fprintf(stderr, "screens written to %s\n", o.dump.c_str());
  return 0;
}

}  // namespace ocr_bench
