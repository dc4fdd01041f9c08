#pragma once
// The neural OCR engine: PP-OCRv4's DB detector finds the text lines of a picture, a CTC recogniser
// (English or Chinese) reads each. Its files live in one folder fetched by scripts/setup.
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "capture/capture_store.hpp"
#include "core/result.hpp"
#include "ocr_neural/detector.hpp"
#include "ocr_neural/recogniser.hpp"
#include "ocr_neural/session.hpp"

namespace vorn::ocr_neural {

inline constexpr const char* kFolderVariable = "VORN_OCR_MODELS";

// The folder's files.
inline constexpr const char* kLibraryFile = "libonnxruntime.so.1";
inline constexpr const char* kDetectorFile = "ch_PP-OCRv4_det_infer.onnx";
inline constexpr const char* kChineseFile = "ch_PP-OCRv4_rec_infer.onnx";
inline constexpr const char* kEnglishFile = "en_PP-OCRv4_rec.onnx";
inline constexpr const char* kEnglishDictionaryFile = "en_PP-OCRv3_rec_infer.onnx";  // its metadata only

// Where the files are: $VORN_OCR_MODELS when set, else the build tree's folder, else the installed
// share folder; fails saying which were looked at when none holds the library.
Result<std::filesystem::path> locate_folder();

// One log line at start: where the files are, or why the engine is off (Tesseract alone then).
void log_availability();

enum class Recogniser { English, Chinese };

// The error of a read that stopped when asked to, `read` of its `total` lines done.
std::string stopped_message(size_t read, size_t total);

// Lines that go well in one run of the recogniser: up to kBatchLines of about the same length (the
// longest at most kBatchSpread times the shortest, so padding costs little). Indices into `boxes`.
inline constexpr size_t kBatchLines = 8;
inline constexpr float kBatchSpread = 1.5f;
std::vector<std::vector<size_t>> recognition_batches(std::span<const TextBox> boxes);

class NeuralEngine {
 public:
  // Loads the library and the three models; any missing or damaged file fails naming it.
  static Result<std::unique_ptr<NeuralEngine>> open(const std::filesystem::path& folder);

  // Text lines in reading order, picture pixels.
  Result<std::vector<TextBox>> detect(const capture::Capture& picture) const;
  // One detected line; empty text when nothing was read.
  Result<Line> read_line(const capture::Capture& picture, const TextBox& box, Recogniser which) const;
  // Lines read in one run of the recogniser, each padded to the longest: a run costs far less per line
  // than a run for each. In the order of `boxes`; empty text where nothing was read.
  Result<std::vector<Line>> read_batch(const capture::Capture& picture, std::span<const TextBox> boxes,
                                       Recogniser which) const;
  // The detector's text probability (0..1) per map pixel for `region` of the picture, read at
  // map_width x map_height (multiples of 32); row after row.
  struct Map {
    std::uint32_t width = 0, height = 0;
    std::vector<float> values;
  };
  Result<Map> probability_map(const capture::Capture& picture, const Region& region, std::uint32_t map_width,
                              std::uint32_t map_height) const;
  // Every line of the whole picture that reads as text, in reading order. Blocking; any thread; several
  // at once. Once `stop` is requested it gives up before the next line and fails.
  Result<std::vector<Line>> read_lines(const capture::Capture& picture, Recogniser which,
                                       std::stop_token stop = {}) const;

 private:
  struct Model {
    std::unique_ptr<Session> session;
    std::vector<std::string> classes;
  };
  // Boxes in `region` of the picture, detected at map_width x map_height, in picture pixels.
  Result<std::vector<TextBox>> detect_in(const capture::Capture& picture, const Region& region, std::uint32_t map_width,
                                         std::uint32_t map_height) const;
  // Each look's boxes, in the looks' order; looks in turn side by side while they map at most
  // `map_pixels` together.
  Result<std::vector<std::vector<TextBox>>> detect_each(const capture::Capture& picture,
                                                        std::span<const CloserLook> looks, size_t map_pixels) const;

  std::unique_ptr<Session> detector_;
  Model english_, chinese_;
};

}  // namespace vorn::ocr_neural
