#pragma once
// Points the neural engine's folder variable elsewhere for a guard's life; an empty folder turns the
// engine off, so Tesseract reads every language.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ocr_neural/neural_engine.hpp"
#include "support/temp_folder.hpp"

namespace vorn::testing {

// Why the neural engine's files are not here (what a test that needs them skips with), or nothing.
inline std::optional<std::string> neural_files_missing() {
  if (!ocr_neural::built_with_onnxruntime()) return "built without ONNX Runtime's header";
  if (auto folder = ocr_neural::locate_folder(); !folder)
    return "scripts/setup could not fetch the neural OCR files: " + folder.error().message;
  return std::nullopt;
}

class ModelsFolder {
 public:
  explicit ModelsFolder(const std::filesystem::path& folder) {
    if (const char* was = std::getenv(ocr_neural::kFolderVariable)) previous_ = was;
    ::setenv(ocr_neural::kFolderVariable, folder.c_str(), 1);
  }
  ModelsFolder(const ModelsFolder&) = delete;
  ModelsFolder& operator=(const ModelsFolder&) = delete;
  ~ModelsFolder() {
    if (previous_)
      ::setenv(ocr_neural::kFolderVariable, previous_->c_str(), 1);
    else
      ::unsetenv(ocr_neural::kFolderVariable);
  }

  // An empty folder of this process.
  static std::filesystem::path empty() {
    static const TempFolder folder("vorn-no-ocr-models");
    return folder.path();
  }

 private:
  std::optional<std::string> previous_;
};

}  // namespace vorn::testing
