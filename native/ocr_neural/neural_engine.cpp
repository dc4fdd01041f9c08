#include "ocr_neural/neural_engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/log.hpp"
#include "ocr_neural/model_file.hpp"
#include "ocr_neural/pixels.hpp"
#include "ocr_neural/recogniser.hpp"

#ifndef VORN_OCR_MODELS_BUILD_DIR
#define VORN_OCR_MODELS_BUILD_DIR ""
#endif
#ifndef VORN_OCR_MODELS_INSTALL_DIR
#define VORN_OCR_MODELS_INSTALL_DIR ""
#endif

namespace vorn::ocr_neural {

namespace fs = std::filesystem;

Result<fs::path> locate_folder() {
  std::vector<fs::path> tried;
  if (const char* env = std::getenv(kFolderVariable); env && *env) {
    tried.emplace_back(env);
  } else {
    for (const char* dir : {VORN_OCR_MODELS_BUILD_DIR, VORN_OCR_MODELS_INSTALL_DIR})
      if (*dir) tried.emplace_back(dir);
  }
  std::string names;
  for (const auto& dir : tried) {
    std::error_code ec;
    if (fs::is_regular_file(dir / kLibraryFile, ec)) return dir;
    names += (names.empty() ? "" : ", ") + dir.string();
  }
  return fail(fmt::format("no {} in {} (run scripts/setup, or set {})", kLibraryFile, names.empty() ? "-" : names,
                          kFolderVariable));
}

void log_availability() {
  if (!built_with_onnxruntime()) {
    log::info("vorn_lib::ocr", "neural OCR engine off: this build has no ONNX Runtime header (run scripts/setup, "
                               "then configure again); Tesseract reads alone");
    return;
  }
  if (auto folder = locate_folder(); !folder)
    log::info("vorn_lib::ocr", "neural OCR engine off: {}; Tesseract reads alone", folder.error().message);
  else
    log::info("vorn_lib::ocr", "neural OCR engine files in {}", folder->string());
}

Result<std::unique_ptr<NeuralEngine>> NeuralEngine::open(const fs::path& folder) {
  if (!built_with_onnxruntime()) return fail("this build has no neural OCR engine (ONNX Runtime's header was missing)");
  fs::path library = folder / kLibraryFile;
  std::error_code ec;
  if (!fs::is_regular_file(library, ec)) return fail(fmt::format("no {} in {}", kLibraryFile, folder.string()));
  VORN_CHECK(load_library(library));
  auto engine = std::unique_ptr<NeuralEngine>(new NeuralEngine());
  {
    auto bytes = VORN_TRY(read_model(folder / kDetectorFile));
    engine->detector_ = VORN_TRY(open_session(library, bytes, kDetectorFile));
  }
  {
    auto bytes = VORN_TRY(read_model(folder / kChineseFile));
    engine->chinese_.classes = VORN_TRY(dictionary_from_metadata(bytes));
    engine->chinese_.classes.emplace_back(" ");  // the class after the dictionary's last, when trained with spaces
    engine->chinese_.session = VORN_TRY(open_session(library, bytes, kChineseFile));
  }
  {
    // The v4 English model carries no dictionary; it reads the v3 English model's classes.
    auto dictionary = VORN_TRY(read_model(folder / kEnglishDictionaryFile));
    engine->english_.classes = VORN_TRY(dictionary_from_metadata(dictionary));
    engine->english_.classes.emplace_back(" ");
    auto bytes = VORN_TRY(read_model(folder / kEnglishFile));
    engine->english_.session = VORN_TRY(open_session(library, bytes, kEnglishFile));
  }
  return engine;
}

Result<NeuralEngine::Map> NeuralEngine::probability_map(const capture::Capture& picture, const Region& region,
                                                        std::uint32_t map_width, std::uint32_t map_height) const {
  auto input = detector_input(picture, region, map_width, map_height);
  std::int64_t shape[] = {1, 3, input.height, input.width};
  auto map = VORN_TRY(detector_->run(shape, input.chw));
  if (map.shape.size() != 4 || map.shape[2] != input.height || map.shape[3] != input.width)
    return fail("text detector: unexpected output shape");
  return Map{input.width, input.height, std::move(map.data)};
}

Result<std::vector<TextBox>> NeuralEngine::detect_in(const capture::Capture& picture, const Region& region,
                                                     std::uint32_t map_width, std::uint32_t map_height) const {
  auto map = VORN_TRY(probability_map(picture, region, map_width, map_height));
  auto boxes = boxes_from_map(map.values.data(), map.width, map.height, std::uint32_t(std::lround(region.w)),
                              std::uint32_t(std::lround(region.h)));
  for (auto& box : boxes) box.x += region.x, box.y += region.y;
  return boxes;
}

Result<std::vector<TextBox>> NeuralEngine::detect(const capture::Capture& picture) const {
  if (picture.width == 0 || picture.height == 0) return std::vector<TextBox>{};
  auto whole = detector_map_size(picture.width, picture.height);
  Region all{0, 0, float(picture.width), float(picture.height)};
  auto boxes = VORN_TRY(detect_in(picture, all, whole.width, whole.height));
  double map_scale = std::min(double(whole.width) / picture.width, double(whole.height) / picture.height);
  for (const auto& look : closer_looks(boxes, map_scale, picture.width, picture.height)) {
    auto closer = VORN_TRY(detect_in(picture, look.region, look.map_width, look.map_height));
    take_closer_look(boxes, closer, look.region, map_scale);
  }
  for (const auto& look : unread_looks(picture, boxes, map_scale)) {
    auto found = VORN_TRY(detect_in(picture, look.region, look.map_width, look.map_height));
    // Such a line's map can fade before its end, where the scene behind is as bright as the text.
    for (auto& line : found) line = run_on(picture, line, light_text(picture, line));
    take_unread_look(boxes, found, look.region);
  }
  // Pieces and lines that different looks found apart, settled once all looks are in.
  join_split_lines(boxes);
  drop_inner_boxes(boxes);
  sort_reading_order(boxes);
  return boxes;
}

Result<Line> NeuralEngine::read_line(const capture::Capture& picture, const TextBox& box, Recogniser which) const {
  const Model& model = which == Recogniser::English ? english_ : chinese_;
  auto input = line_input(picture, box);
  // Bitmap glyphs enlarged without smoothing: read from a smoothed copy of the line's pixels.
  auto x0 = std::uint32_t(std::clamp(std::floor(box.x), 0.0f, float(picture.width)));
  auto y0 = std::uint32_t(std::clamp(std::floor(box.y), 0.0f, float(picture.height)));
  auto x1 = std::uint32_t(std::clamp(std::ceil(box.x + box.w), 0.0f, float(picture.width)));
  auto y1 = std::uint32_t(std::clamp(std::ceil(box.y + box.h), 0.0f, float(picture.height)));
  if (x1 > x0 && y1 > y0) {
    capture::Capture part;
    part.width = x1 - x0;
    part.height = y1 - y0;
    part.rgba.resize(size_t(part.width) * part.height * 4);
    std::vector<std::uint8_t> grey(size_t(part.width) * part.height);
    for (std::uint32_t y = 0; y < part.height; ++y) {
      const auto* row = &picture.rgba[(size_t(y0 + y) * picture.width + x0) * 4];
      std::copy_n(row, size_t(part.width) * 4, &part.rgba[size_t(y) * part.width * 4]);
      for (std::uint32_t x = 0; x < part.width; ++x)
        grey[size_t(y) * part.width + x] = std::uint8_t((row[x * 4] * 77 + row[x * 4 + 1] * 150 + row[x * 4 + 2] * 29) >> 8);
    }
    if (std::uint32_t cell = pixel_grid(grey.data(), part.width, part.height)) {
      smooth(part.rgba.data(), part.width, part.height, 4, cell / 2);
      TextBox shifted = box;
      shifted.x -= float(x0), shifted.y -= float(y0);
      input = line_input(part, shifted);
    }
  }
  std::int64_t shape[] = {1, 3, kLineHeight, input.width};
  auto probs = VORN_TRY(model.session->run(shape, input.chw));
  if (probs.shape.size() != 3 || probs.shape[1] <= 0 || probs.shape[2] <= 1)
    return fail("text recogniser: unexpected output shape");
  auto steps = std::uint32_t(probs.shape[1]), class_count = std::uint32_t(probs.shape[2]);
  auto decoded = ctc_decode(probs.data.data(), steps, class_count, model.classes);
  return line_from_decoded(decoded, box, input, steps, picture.width, picture.height);
}

std::string stopped_message(size_t read, size_t total) {
  return "OCR stopped after " + std::to_string(read) + " of " + std::to_string(total) + " lines";
}

Result<std::vector<Line>> NeuralEngine::read_lines(const capture::Capture& picture, Recogniser which,
                                                   std::stop_token stop) const {
  std::vector<Line> lines;
  auto boxes = VORN_TRY(detect(picture));
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (stop.stop_requested()) return fail(stopped_message(i, boxes.size()));
    auto line = VORN_TRY(read_line(picture, boxes[i], which));
    if (!line.text.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vorn::ocr_neural
