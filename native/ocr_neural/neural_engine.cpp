#include "ocr_neural/neural_engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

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
    log::info("vorn_lib::ocr",
              "neural OCR engine off: this build has no ONNX Runtime header (run scripts/setup, "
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

namespace {

// Closer looks run side by side: a menu's small lines make a dozen small ones, each of which keeps only
// the network's two threads busy while the read's line workers wait for the lines. Half the cores less
// one (each look's network has a second thread), two at least.
unsigned looks_at_once() { return std::clamp(std::thread::hardware_concurrency() / 2, 3u, 4u) - 1; }

}  // namespace

Result<std::vector<std::vector<TextBox>>> NeuralEngine::detect_each(const capture::Capture& picture,
                                                                    std::span<const CloserLook> looks,
                                                                    size_t map_pixels) const {
  std::vector<std::optional<Result<std::vector<TextBox>>>> found(looks.size());
  auto pixels = [&](size_t i) { return size_t(looks[i].map_width) * looks[i].map_height; };
  const size_t at_once = looks_at_once();
  for (size_t first = 0, end = 0; first < looks.size(); first = end) {
    size_t together = pixels(first);
    for (end = first + 1; end < looks.size() && end - first < at_once && together + pixels(end) <= map_pixels;)
      together += pixels(end++);
    std::atomic<size_t> next{first};
    auto detect_next = [&] {
      for (size_t i; (i = next.fetch_add(1)) < end;)
        found[i] = detect_in(picture, looks[i].region, looks[i].map_width, looks[i].map_height);
    };
    std::vector<std::jthread> helpers;
    try {
      for (size_t i = first + 1; i < end; ++i) helpers.emplace_back(detect_next);
    } catch (const std::system_error& e) {  // those started and this one do them all
      log::debug("vorn_lib::ocr", "closer looks on {} threads: {}", helpers.size() + 1, e.what());
    }
    detect_next();
  }
  std::vector<std::vector<TextBox>> boxes;
  for (auto& look : found) boxes.push_back(VORN_TRY(std::move(*look)));
  return boxes;
}

Result<std::vector<TextBox>> NeuralEngine::detect(const capture::Capture& picture) const {
  if (picture.width == 0 || picture.height == 0) return std::vector<TextBox>{};
  auto whole = detector_map_size(picture.width, picture.height);
  Region all{0, 0, float(picture.width), float(picture.height)};
  double map_scale = std::min(double(whole.width) / picture.width, double(whole.height) / picture.height);
  // The scan for text the first look may miss needs the picture alone: on a thread of its own beside
  // the network (joined on every way out, before `strokes` goes).
  StrokeRows strokes;
  std::jthread scan([&] { strokes = stroke_rows(picture, map_scale); });
  auto boxes = VORN_TRY(detect_in(picture, all, whole.width, whole.height));
  // Each look's map is of the picture alone; what it finds is taken in the looks' order. Looks side by side
  // map no more pixels together than the whole picture's map did, nor take more of the network's memory.
  const size_t whole_pixels = size_t(whole.width) * whole.height;
  const auto closer = closer_looks(boxes, map_scale, picture.width, picture.height);
  const auto closer_found = VORN_TRY(detect_each(picture, closer, whole_pixels));
  for (size_t i = 0; i < closer.size(); ++i) take_closer_look(boxes, closer_found[i], closer[i].region, map_scale);
  scan.join();
  const auto unread = unread_looks(picture, strokes, boxes);
  auto unread_found = VORN_TRY(detect_each(picture, unread, whole_pixels));
  for (size_t i = 0; i < unread.size(); ++i) {
    // Such a line's map can fade before its end, where the scene behind is as bright as the text.
    for (auto& line : unread_found[i]) line = run_on(picture, line, light_text(picture, line));
    take_unread_look(boxes, unread_found[i], unread[i].region);
  }
  // Pieces and lines that different looks found apart, settled once all looks are in.
  join_split_lines(boxes);
  drop_inner_boxes(boxes);
  drop_window_buttons(picture, boxes);
  sort_reading_order(boxes);
  return boxes;
}

// The margin a pixel-font line is read with, in shares of its size across, above and below and at
// either end. Measured on pixel-font screens: less leaves first letters misread; more shrinks the
// glyphs and turns others ("May" read "Way").
constexpr float kPixelMarginAcross = 0.2f, kPixelMarginAlong = 0.4f;

namespace {

// A line's recogniser input, and the box it was taken from (grown for pixel fonts).
struct PreparedLine {
  LineInput input;
  TextBox read_box;
};

PreparedLine prepare_line(const capture::Capture& picture, const TextBox& box) {
  // Bitmap glyphs enlarged without smoothing: read from a smoothed copy of the line's pixels, with a
  // margin of their ground around them. The detector's boxes hug pixel glyphs, and a first letter on
  // the input's edge is often misread ("Buy" as "Euy").
  if (std::uint32_t cell = pixel_grid_in(picture, {box.x, box.y, box.w, box.h})) {
    const float across = box.vertical ? box.w : box.h;
    const float margin_across = kPixelMarginAcross * across;
    const float margin_along = kPixelMarginAlong * across;
    // Past the picture's edge the reading repeats the edge's pixels: the margin stays the same.
    const float dx = box.vertical ? margin_across : margin_along, dy = box.vertical ? margin_along : margin_across;
    Region grown{box.x - dx, box.y - dy, box.w + 2 * dx, box.h + 2 * dy};
    TextBox read_box = box;
    read_box.x = grown.x, read_box.y = grown.y, read_box.w = grown.w, read_box.h = grown.h;
    auto part = cropped(picture, grown);
    smooth(part.picture.rgba.data(), part.picture.width, part.picture.height, 4, cell / 2);
    TextBox shifted = read_box;
    shifted.x = part.box.x, shifted.y = part.box.y;
    return {line_input(part.picture, shifted), read_box};
  }
  return {line_input(picture, box), box};
}

// Code point boxes follow the pixels read, kept within the line; the line keeps the detector's box.
Line finish_line(const Decoded& decoded, const TextBox& box, const PreparedLine& prepared, std::uint32_t steps,
                 const capture::Capture& picture) {
  auto line = line_from_decoded(decoded, prepared.read_box, prepared.input, steps, picture.width, picture.height);
  float pw = float(std::max(picture.width, 1u)), ph = float(std::max(picture.height, 1u));
  line.bbox = {box.x / pw, box.y / ph, box.w / pw, box.h / ph};
  for (auto& c : line.chars) {
    if (c == Box{0, 0, 0, 0}) continue;
    for (int axis = 0; axis < 2; ++axis) {
      float low = line.bbox[axis], high = line.bbox[axis] + line.bbox[axis + 2];
      float from = std::clamp(c[axis], low, high), to = std::clamp(c[axis] + c[axis + 2], from, high);
      c[axis] = from, c[axis + 2] = to - from;
    }
  }
  return line;
}

}  // namespace

Result<Line> NeuralEngine::read_line(const capture::Capture& picture, const TextBox& box, Recogniser which) const {
  auto lines = VORN_TRY(read_batch(picture, std::span(&box, 1), which));
  return std::move(lines.front());
}

Result<std::vector<Line>> NeuralEngine::read_batch(const capture::Capture& picture, std::span<const TextBox> boxes,
                                                   Recogniser which) const {
  if (boxes.empty()) return std::vector<Line>{};
  const Model& model = which == Recogniser::English ? english_ : chinese_;
  std::vector<PreparedLine> prepared;
  prepared.reserve(boxes.size());
  std::uint32_t width = 0;
  for (const auto& box : boxes) {
    prepared.push_back(prepare_line(picture, box));
    width = std::max(width, prepared.back().input.width);
  }
  // One tensor, each line padded on the right to the longest (mid grey, as a line's own padding).
  const size_t plane = size_t(kLineHeight) * width, item = 3 * plane;
  std::vector<float> batch(item * boxes.size(), 0.0f);
  for (size_t k = 0; k < prepared.size(); ++k) {
    auto& input = prepared[k].input;
    for (size_t row = 0; row < size_t(3) * kLineHeight; ++row)
      std::copy_n(&input.chw[row * input.width], input.width, &batch[k * item + row * width]);
    input.width = width;  // its time steps now cover the padded width
    input.chw.clear();
  }
  std::int64_t shape[] = {std::int64_t(boxes.size()), 3, kLineHeight, width};
  auto probs = VORN_TRY(model.session->run(shape, batch));
  if (probs.shape.size() != 3 || probs.shape[0] != std::int64_t(boxes.size()) || probs.shape[1] <= 0 ||
      probs.shape[2] <= 1)
    return fail("text recogniser: unexpected output shape");
  auto steps = std::uint32_t(probs.shape[1]), class_count = std::uint32_t(probs.shape[2]);
  std::vector<Line> lines;
  lines.reserve(boxes.size());
  for (size_t k = 0; k < boxes.size(); ++k) {
    auto decoded = ctc_decode(probs.data.data() + k * steps * class_count, steps, class_count, model.classes);
    lines.push_back(finish_line(decoded, boxes[k], prepared[k], steps, picture));
  }
  return lines;
}

std::vector<std::vector<size_t>> recognition_batches(std::span<const TextBox> boxes) {
  // A line's input length goes with its length over its height.
  auto length = [&](size_t i) {
    const auto& b = boxes[i];
    return (b.vertical ? b.h : b.w) / std::max(1.0f, b.vertical ? b.w : b.h);
  };
  std::vector<size_t> order(boxes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return length(a) < length(b); });
  std::vector<std::vector<size_t>> batches;
  for (size_t i : order) {
    if (batches.empty() || batches.back().size() == kBatchLines ||
        length(i) > kBatchSpread * std::max(length(batches.back().front()), 1.0f))
      batches.emplace_back();
    batches.back().push_back(i);
  }
  return batches;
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
