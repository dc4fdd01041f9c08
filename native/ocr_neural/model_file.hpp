#pragma once
// ONNX model files read by hand as far as we need them: a truncated or foreign file is told apart before
// ONNX Runtime sees it, and a recogniser's dictionary comes from the model's own metadata.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vorn::ocr_neural {

// The model's bytes; fails naming the file when it cannot be read or is not a whole ONNX model.
Result<std::string> read_model(const std::filesystem::path& path);

// Walks the top-level protobuf fields of a model; fails on a field running past the end.
Status check_model_bytes(std::string_view bytes);

// The value of a metadata entry (ModelProto.metadata_props), or an error naming the key.
Result<std::string> model_metadata(std::string_view bytes, std::string_view key);

// The recogniser's classes from its "character" metadata: one code point a line, in class order after
// the CTC blank.
Result<std::vector<std::string>> dictionary_from_metadata(std::string_view bytes);

}  // namespace vorn::ocr_neural
