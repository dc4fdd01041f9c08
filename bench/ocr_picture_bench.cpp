// A saved screen (PNG or JPEG, e.g. a Lens capture from the captures folder) read as the Lens reads it:
// the target language's OCR tags, warm engines, the Lens's default settings. Prints the time of each read
// and the lines read, so a slow screen from the program can be timed and compared outside it.
//
//   ocr_picture_bench FILE [--lang ja] [--reads 5] [--verbose]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/image.hpp"
#include "core/log.hpp"
#include "ocr/engine.hpp"
#include "ocr/languages.hpp"
#include "timing.hpp"

int main(int argc, char** argv) {
  using namespace vorn;
  std::string file, lang = "ja";
  int reads = 5;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--lang" && i + 1 < argc)
      lang = argv[++i];
    else if (arg == "--reads" && i + 1 < argc)
      reads = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--verbose")
      verbose = true;
    else
      file = arg;
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: ocr_picture_bench FILE [--lang ja] [--reads 5] [--verbose]\n");
    return 2;
  }
  log::init_with(log::parse_filter("warn"), log::Style::Never, {});
  auto picture = capture::load_image_file(file);
  if (!picture) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), picture.error().message.c_str());
    return 1;
  }
  // The Lens's options with the settings' defaults (accurate, language correction, no minimum height).
  auto options = ocr::ocr_options(ocr::OcrSettings{true, true, 0.0f}, lang);
  auto first = ocr::recognize(*picture, options);  // loads and warms the engines
  if (!first) {
    std::fprintf(stderr, "OCR: %s\n", first.error().message.c_str());
    return 1;
  }
  std::printf("%s %ux%u, %s, engine %s: %zu lines, %zu bytes of text\n", file.c_str(), picture->width, picture->height,
              ocr::quoted_list(options.langs).c_str(), first->engine.c_str(), first->lines.size(), [&] {
                size_t n = 0;
                for (const auto& line : first->lines) n += line.text.size();
                return n;
              }());
  if (verbose)
    for (const auto& line : first->lines) std::printf("  %s\n", line.text.c_str());
  bench::report("read (warm)", bench::repeat(reads, [&] { (void)ocr::recognize(*picture, options); }));
  return 0;
}
