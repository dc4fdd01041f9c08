#include "ocr/engines.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/log.hpp"
#include "ocr/languages.hpp"
#include "ocr/warmup.hpp"

namespace vorn::ocr {

namespace {

struct LanguageEngine {
  std::string_view language;
  EngineChoice choice;
};
// The English recogniser knows ASCII only: accented letters come out bare ("é" as "e"), and take their
// marks from Tesseract where the language's data is installed (diacritics_data_for). Vietnamese,
// where nearly every syllable carries the tone marks that tell words apart, stays with Tesseract, and
// so does Traditional Chinese: the Chinese recogniser's dictionary lacks most Traditional forms.
constexpr std::array<LanguageEngine, 27> kEngines{{
    {"en", EngineChoice::NeuralEnglish},      {"fr", EngineChoice::NeuralEnglish},
    {"de", EngineChoice::NeuralEnglish},      {"es", EngineChoice::NeuralEnglish},
    {"it", EngineChoice::NeuralEnglish},      {"pt", EngineChoice::NeuralEnglish},
    {"nl", EngineChoice::NeuralEnglish},      {"da", EngineChoice::NeuralEnglish},
    {"no", EngineChoice::NeuralEnglish},      {"nb", EngineChoice::NeuralEnglish},
    {"sv", EngineChoice::NeuralEnglish},      {"fi", EngineChoice::NeuralEnglish},
    {"pl", EngineChoice::NeuralEnglish},      {"cs", EngineChoice::NeuralEnglish},
    {"sk", EngineChoice::NeuralEnglish},      {"sl", EngineChoice::NeuralEnglish},
    {"hr", EngineChoice::NeuralEnglish},      {"bs", EngineChoice::NeuralEnglish},
    {"ro", EngineChoice::NeuralEnglish},      {"hu", EngineChoice::NeuralEnglish},
    {"tr", EngineChoice::NeuralEnglish},      {"id", EngineChoice::NeuralEnglish},
    {"ms", EngineChoice::NeuralEnglish},      {"zh", EngineChoice::NeuralChinese},
    {"zh-Hans", EngineChoice::NeuralChinese}, {"zh-CN", EngineChoice::NeuralChinese},
    {"zh-SG", EngineChoice::NeuralChinese},
}};

std::optional<EngineChoice> lookup(std::string_view language) {
  for (const auto& row : kEngines)
    if (row.language == language) return row.choice;
  return std::nullopt;
}

struct Loaded {
  std::once_flag once;
  std::unique_ptr<ocr_neural::NeuralEngine> engine;
  std::string error;
  std::atomic<bool> failed{false};  // readable without waiting for a load under way
};

std::mutex loaded_lock;
std::map<std::filesystem::path, std::shared_ptr<Loaded>>& loaded() {
  static auto* engines = new std::map<std::filesystem::path, std::shared_ptr<Loaded>>();  // live until exit
  return *engines;
}

}  // namespace

EngineChoice engine_for(const std::vector<std::string>& tags) {
  if (tags.empty()) return EngineChoice::Hybrid;
  std::string_view tag = tags.front();
  // "zh-Hant" must not fall back to "zh": only a tag without a row of its own falls back, and only when
  // it names no script.
  if (auto choice = lookup(tag)) return *choice;
  std::string_view base = tag.substr(0, tag.find('-'));
  if (tag.find("-Hant") != std::string_view::npos) return EngineChoice::Hybrid;
  return lookup(base).value_or(EngineChoice::Hybrid);
}

std::optional<std::string> diacritics_data_for(const std::vector<std::string>& tags) {
  if (engine_for(tags) != EngineChoice::NeuralEnglish) return std::nullopt;
  std::string_view tag = tags.front();
  auto data = traineddata_for(tag);
  if (!data) data = traineddata_for(tag.substr(0, tag.find('-')));
  if (!data || *data == "eng" || !traineddata_installed(*data)) return std::nullopt;
  return std::string(*data);
}

std::string_view engine_name(EngineChoice choice) {
  switch (choice) {
    case EngineChoice::Tesseract:
      return "tesseract";
    case EngineChoice::Hybrid:
      return "ppocr+tesseract";
    default:
      return "ppocr";
  }
}

Result<const ocr_neural::NeuralEngine*> neural_engine() {
  auto folder = VORN_TRY(ocr_neural::locate_folder());
  std::shared_ptr<Loaded> entry;
  {
    std::lock_guard guard(loaded_lock);
    auto& slot = loaded()[folder];
    if (!slot) slot = std::make_shared<Loaded>();
    entry = slot;
  }
  std::call_once(entry->once, [&] {
    auto started = std::chrono::steady_clock::now();
    auto opened = ocr_neural::NeuralEngine::open(folder);
    if (opened) {
      entry->engine = std::move(*opened);
      log::info("vorn_lib::ocr", "neural OCR engine loaded from {} in {}", folder.string(),
                format_duration(std::chrono::steady_clock::now() - started));
    } else {
      entry->error = opened.error().message;
      entry->failed = true;
      log::warn("vorn_lib::ocr", "neural OCR engine off: {}; Tesseract reads alone", entry->error);
    }
  });
  if (!entry->engine) return fail(entry->error);
  return entry->engine.get();
}

bool neural_engine_usable() {
  if (!ocr_neural::built_with_onnxruntime()) return false;
  auto folder = ocr_neural::locate_folder();
  if (!folder) return false;
  std::lock_guard guard(loaded_lock);
  auto found = loaded().find(*folder);
  return found == loaded().end() || !found->second->failed;
}

namespace {
std::shared_mutex& engine_turns() {
  static std::shared_mutex turns;
  return turns;
}
}  // namespace

std::unique_lock<std::shared_mutex> warm_up_turn() { return std::unique_lock(engine_turns()); }
std::shared_lock<std::shared_mutex> read_turn() { return std::shared_lock(engine_turns()); }

}  // namespace vorn::ocr
