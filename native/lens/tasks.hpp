#pragma once
// The work that follows a Lens open, off the flow: the capture's JPEG file and its text.
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "capture/capture_store.hpp"
#include "core/result.hpp"
#include "ocr/languages.hpp"
#include "shell/app.hpp"

namespace vorn::lens {

inline constexpr int kCaptureQuality = 85;
inline constexpr int kIngestQuality = 88;
inline constexpr int kCropQuality = 86;

// `name` under the data folder, created when missing.
Result<std::filesystem::path> app_data_subdir(App& app, std::string_view name);

// Writes captures/{id}.jpg, records its path in the session of that id and emits lens://image.
void lens_jpeg_task(App& app, std::shared_ptr<const capture::Capture> picture, const std::string& id);

// Recognises the picture, records the result (or error) in the session of that id and emits lens://ocr;
// once `options.stop` is requested (the session closed or replaced) it stops early and emits nothing.
// Started before the Lens shows: it keeps and sends nothing until `shown` answers, and nothing if that
// answer is false.
void lens_ocr_task(App& app, const ocr::OcrOptions& options, const std::string& id,
                   std::shared_ptr<const capture::Capture> picture, std::shared_future<bool> shown);

}  // namespace vorn::lens
