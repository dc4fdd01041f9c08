#include "ocr/engine.hpp"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/image.hpp"
#include "core/log.hpp"
#include "ocr/engines.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/tesseract_lines.hpp"
#include "ocr/tesseract_pool.hpp"

namespace vorn::ocr {

std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  if (width <= limit && height <= limit) return {width, height};
  float scale = float(limit) / float(std::max(width, height));
  auto side = [&](std::uint32_t v) {
    float scaled = float(v) * scale;
    if (!(scaled > 0)) return std::uint32_t(0);
    if (scaled >= 4294967295.0f) return std::uint32_t(4294967295u);
    return static_cast<std::uint32_t>(scaled);
  };
  return {side(width), side(height)};
}

bool splits_characters(const std::vector<std::string>& tags) {
  for (const auto& tag : tags)
    if (tag.size() >= 2 && (tag.starts_with("ja") || tag.starts_with("zh"))) return true;
  return false;
}

Result<std::string> language_set_for(const std::vector<std::string>& tags) {
  std::vector<std::string_view> chosen;
  std::vector<std::string> packages;
  for (const auto& tag : tags) {
    auto data = traineddata_for(tag);
    auto base_data = traineddata_for(std::string_view(tag).substr(0, tag.find('-')));
    std::optional<std::string_view> pick;
    for (auto candidate : {data, base_data})
      if (!pick && candidate && traineddata_installed(*candidate)) pick = candidate;
    if (pick) {
      if (std::find(chosen.begin(), chosen.end(), *pick) == chosen.end()) chosen.push_back(*pick);
    } else if (auto known = data ? data : base_data) {
      auto package = debian_package_for(*known);
      if (std::find(packages.begin(), packages.end(), package) == packages.end()) packages.push_back(package);
    }
  }
  if (chosen.empty()) {
    std::string install;
    for (const auto& p : packages) install += (install.empty() ? "" : " ") + p;
    return fail("No Tesseract language data for " + quoted_list(tags) + " (nothing installed in " +
                tessdata_dir().string() + ")." +
                (install.empty() ? std::string() : " Install the Debian package " + install + "."));
  }
  std::string set;
  for (auto name : chosen) set += (set.empty() ? "" : "+") + std::string(name);
  return set;
}

std::vector<std::uint8_t> prepare_grey(const capture::Capture& picture, bool* inverted) {
  size_t count = size_t(picture.width) * picture.height;
  std::vector<std::uint8_t> grey(count);
  const std::uint8_t* p = picture.rgba.data();
  std::uint64_t total = 0;
  for (size_t i = 0; i < count; ++i, p += 4) {
    grey[i] = luma(p);
    total += grey[i];
  }
  // Mostly dark pictures carry light text: Tesseract reads dark on light, and faster.
  bool invert = count && total / count < 110;
  if (invert)
    for (auto& g : grey) g = static_cast<std::uint8_t>(255 - g);
  if (inverted) *inverted = invert;
  return grey;
}

Result<OcrResult> recognize(const capture::Capture& picture, const OcrOptions& options) {
  auto turn = read_turn();
  return recognize_with(picture, options, engine_for(options.langs));
}

namespace {

// The neural engine's reading for its languages; nullopt when it is off, and Tesseract reads them as
// it always did.
std::optional<Result<OcrResult>> read_with_neural(const capture::Capture& picture, const OcrOptions& options,
                                                  EngineChoice choice) {
  if (choice == EngineChoice::Tesseract) return std::nullopt;
  auto neural = neural_engine();
  if (!neural) return std::nullopt;
  if (choice == EngineChoice::Hybrid) return recognize_hybrid(**neural, picture, options);
  auto which = choice == EngineChoice::NeuralChinese ? ocr_neural::Recogniser::Chinese : ocr_neural::Recogniser::English;
  auto lines = (*neural)->read_lines(picture, which, options.stop);
  if (!lines) return fail("OCR failed: " + lines.error().message);
  OcrResult result;
  result.width = picture.width;
  result.height = picture.height;
  result.engine = engine_name(choice);
  // The recogniser's probability served the engine's own choices; a result's confidence is always 1.
  for (auto& line : *lines)
    result.lines.push_back(OcrLine{std::move(line.text), 1.0f, line.bbox, std::move(line.chars)});
  // The second reading of pixel-font lines only ever replaces a line: a failure keeps the first.
  if (choice == EngineChoice::NeuralEnglish)
    if (auto languages = language_set_for(options.langs))
      if (auto second = second_reading_of_pixel_lines(picture, result, *languages); !second)
        log::warn("vorn_lib::ocr", "pixel-font lines not read a second time ({}): {}", *languages, second.error().message);
  // Without its diacritics the reading is still the line's: a failure here keeps it as it is.
  if (auto data = choice == EngineChoice::NeuralEnglish ? diacritics_data_for(options.langs) : std::nullopt)
    if (auto restored = restore_diacritics(picture, result, *data); !restored)
      log::warn("vorn_lib::ocr", "diacritics not read ({}): {}", *data, restored.error().message);
  return result;
}

// Tesseract alone on the whole picture, scaled to width x height.
Result<OcrResult> read_with_tesseract(const capture::Capture& picture, const OcrOptions& options, std::uint32_t width,
                                      std::uint32_t height) {
  auto languages = VORN_TRY(language_set_for(options.langs));

  std::vector<std::uint8_t> grey = prepare_grey(picture);
  if (width != picture.width || height != picture.height)
    grey = capture::resize(grey, picture.width, picture.height, 1, width, height);

  auto engine = VORN_TRY(take_engine(languages));
  // Screens hold scattered text (menus, name plates, dialogue): sparse-text mode finds every piece,
  // where full page layout sometimes drops a lone line as a picture.
  engine->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  engine->SetImage(grey.data(), int(width), int(height), 1, int(width));
  engine->SetSourceResolution(96);
  if (engine->Recognize(nullptr) != 0) return fail("OCR failed");
  OcrResult result;
  result.width = picture.width;
  result.height = picture.height;
  result.lines = read_lines(*engine, PixelFrame{float(width), float(height)}, splits_characters(options.langs));
  return result;
}

}  // namespace

Result<OcrResult> recognize_with(const capture::Capture& picture, const OcrOptions& options, EngineChoice choice) {
  auto started = std::chrono::steady_clock::now();
  if (picture.width == 0 || picture.height == 0) return fail("cannot recognise an empty picture");
  auto [width, height] = scaled_size(picture.width, picture.height);
  if (width == 0 || height == 0) return fail("picture too narrow to recognise");
  auto neural = read_with_neural(picture, options, choice);
  auto result = neural ? std::move(*neural) : read_with_tesseract(picture, options, width, height);
  if (result)
    result->elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return result;
}

}  // namespace vorn::ocr
