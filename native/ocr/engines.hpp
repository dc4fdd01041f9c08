#pragma once
// Which engine reads which language, and the one neural engine the program shares: loaded on first use
// (the warm-up's, at start), kept for the life of the process.
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ocr_neural/neural_engine.hpp"

namespace vorn::ocr {

enum class EngineChoice {
  Tesseract,      // Tesseract alone on the whole picture (the neural engine's files missing)
  NeuralEnglish,  // Latin script: the detector and the English recogniser
  NeuralChinese,  // Simplified Chinese: the detector and the Chinese recogniser
  Hybrid,         // the rest (ja, ko, Traditional Chinese, Cyrillic, …): the detector, Tesseract per line
};

// By the first tag (the target language), else its bare language; the fixed table, Hybrid otherwise.
EngineChoice engine_for(const std::vector<std::string>& tags);

// For a language the English recogniser reads (not English itself) whose own Tesseract data is
// installed: that data's name ("fra"), to read each line again for its diacritics.
std::optional<std::string> diacritics_data_for(const std::vector<std::string>& tags);

// `engine` in OcrResult: "tesseract", "ppocr" or "ppocr+tesseract".
std::string_view engine_name(EngineChoice choice);

// The shared engine for the files' folder as it is located now; fails (and says so once in the log per
// folder) when the files are missing or do not load. Blocking on the first call; any thread.
Result<const ocr_neural::NeuralEngine*> neural_engine();

// Whether the neural engine can read: its files are where it looks, and loading them has not failed.
// Cheap: it loads nothing.
bool neural_engine_usable();

// The size of the screen the engines will read; the caller finds it (1080p without a display).
struct ScreenSize {
  std::uint32_t width = 1920, height = 1080;
};

// Turns at the engines: a warm-up takes them alone, reads side by side. An engine's first reads made
// at once by two threads (two warm-ups; the start-up's warm-up and a Lens opened meanwhile) broke the
// heap. A read that waits for a warm-up loses little: the warm-up is loading what that read would load.
std::unique_lock<std::shared_mutex> warm_up_turn();
std::shared_lock<std::shared_mutex> read_turn();

}  // namespace vorn::ocr
