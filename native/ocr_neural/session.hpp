#pragma once
// ONNX Runtime through its C API, opened at run time: a missing or broken library is an error value and
// the program goes on with Tesseract instead of failing to start.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vorn::ocr_neural {

// Whether this build has the ONNX Runtime header (the engine can exist at all).
bool built_with_onnxruntime();

struct Tensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

// One loaded model. Run is safe from several threads at once.
class Session {
 public:
  virtual ~Session() = default;
  // One float input of `shape`, the first output back.
  virtual Result<Tensor> run(std::span<const std::int64_t> shape, std::span<const float> input) const = 0;
};

// Loads the library at `library` once per process (a failure is remembered too).
Status load_library(const std::filesystem::path& library);

// Loads the library at `library` once per process (later calls reuse it), then the model from its bytes:
// 2 intra-op threads, no spinning (the game needs the CPU more than we do).
Result<std::unique_ptr<Session>> open_session(const std::filesystem::path& library, std::string_view model_bytes,
                                              const std::string& model_name);

}  // namespace vorn::ocr_neural
