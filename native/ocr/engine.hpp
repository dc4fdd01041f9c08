#pragma once
// Text recognition with Tesseract: a pool of loaded engines per language set (loading one takes
// 60-300 ms and an engine serves one thread at a time), fed a grey picture with dark text on light.
#include <cstdint>
#include <span>
#include <utility>

#include "capture/capture_store.hpp"
#include "core/result.hpp"
#include "ocr/engines.hpp"
#include "ocr/languages.hpp"
#include "ocr/ocr_result.hpp"
#include "ocr/plan.hpp"

namespace vorn::ocr {

// Pictures larger than this on either side are scaled down before recognition: beyond it Tesseract
// only gets slower, and screen text stays well readable at this size.
inline constexpr std::uint32_t kMaxImageDimension = 2560;

// The size a picture is read at: scaled to fit the limit (each side truncated), else unchanged.
std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t limit = kMaxImageDimension);

// Rec. 601 luma of an RGBA pixel, in fixed point.
inline std::uint8_t luma(const std::uint8_t* rgba) {
  return static_cast<std::uint8_t>((rgba[0] * 77 + rgba[1] * 150 + rgba[2] * 29) >> 8);
}

// Grey levels with dark text on a light ground: light-on-dark pictures are inverted.
std::vector<std::uint8_t> prepare_grey(const capture::Capture& picture, bool* inverted = nullptr);

// Lines are read on this many threads at once: half the cores, which a game leaves free, at least two
// and at most kMaxLineWorkers. The engines they read with are held to kLineSetEngines a set (~35-50 MB
// each): a worker takes one for a reading and gives it back, so a fourth worker adds no engine (with an
// engine of each set held by every worker, four took Japanese with English warm to 574 MB, over 500).
inline constexpr unsigned kMaxLineWorkers = 4;
unsigned line_workers();

// The read: a plan decided once from the tags, then detect, crop, recognise and assemble.
// Blocking; any thread; several at once. The engine comes from the language table (engine_for).
Result<OcrResult> recognize(const capture::Capture& picture, const OcrOptions& options);

// The same with the engine named: what the language table would pick, or another to compare. A neural
// choice falls back to Tesseract alone when the neural engine's files are missing.
Result<OcrResult> recognize_with(const capture::Capture& picture, const OcrOptions& options, EngineChoice choice);

}  // namespace vorn::ocr
