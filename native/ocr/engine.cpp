#include "ocr/engine.hpp"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "capture/image.hpp"
#include "core/log.hpp"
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

unsigned line_workers() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, kMaxLineWorkers); }

Result<OcrResult> recognize(const capture::Capture& picture, const OcrOptions& options) {
  auto turn = read_turn();
  return recognize_with(picture, options, engine_for(options.langs));
}

namespace {

// Runs `work(i, state)` for i in [0, count) on up to line_workers() threads, the caller's one of them. Each
// thread gets its own `State` (its engine leases). Helpers are started by the reading thread and so
// run at its priority. With `threads`, each gives its thread back there once no item is left for it.
template <class State, class Work>
void on_line_workers(size_t count, Work work, ReadThreads* threads = nullptr) {
  static const unsigned workers = line_workers();
  std::atomic<size_t> next{0};
  auto worker = [&] {
    {
      State state;
      for (size_t i; (i = next.fetch_add(1)) < count;) work(i, state);
    }
    if (threads) threads->give_back();
  };
  std::vector<std::jthread> helpers;
  for (size_t i = 1; i < std::min<size_t>(workers, count); ++i) helpers.emplace_back(worker);
  worker();
}

// Tesseract alone on the whole picture, scaled to width x height: its own layout analysis is the
// detection, one engine reads every line.
Result<std::vector<OcrLine>> read_whole_picture(const ReadPlan& plan, const capture::Capture& picture,
                                                std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> grey = prepare_grey(picture);
  if (width != picture.width || height != picture.height)
    grey = capture::resize(grey, picture.width, picture.height, 1, width, height);
  auto engine = VORN_TRY(take_engine(plan.horizontal));
  // Screens hold scattered text (menus, name plates, dialogue): sparse-text mode finds every piece,
  // where full page layout sometimes drops a lone line as a picture.
  engine->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  engine->SetImage(grey.data(), int(width), int(height), 1, int(width));
  engine->SetSourceResolution(96);
  if (engine->Recognize(nullptr) != 0) return fail("OCR failed");
  return read_lines(*engine, PixelFrame{float(width), float(height)}, plan.split);
}

struct NoState {};

// Lines read so far, in the detector's order; nullopt where nothing was read.
using ReadLines = std::vector<std::optional<OcrLine>>;

// How a screen's lines after its first are read first: decided once every one of the first lines has
// had its crop read by its set (a line's other looks, a hard line's many, are not waited for).
class FirstLinesVote {
 public:
  explicit FirstLinesVote(size_t lines) : waiting_(lines) {}

  void tell(bool mixed_at_once) {
    {
      std::lock_guard guard(lock_);
      mixed_at_once_ += mixed_at_once;
      --waiting_;
    }
    told_.notify_all();
  }

  FirstRead wait() {
    std::unique_lock guard(lock_);
    told_.wait(guard, [&] { return waiting_ == 0; });
    return first_read_after(mixed_at_once_);
  }

 private:
  std::mutex lock_;
  std::condition_variable told_;
  size_t waiting_, mixed_at_once_ = 0;
};

// Recognition by Tesseract, line by line: each line's crop, and its other looks where a reading is
// doubtful. How the first lines' crops read decides how the others are read first (`FirstRead`).
Result<ReadLines> recognise_by_tesseract(const ReadPlan& plan, const capture::Capture& picture,
                                         const RubyFree& detected, std::stop_token stop) {
  const size_t count = detected.lines.size();
  ReadLines lines(count);
  std::vector<std::optional<Error>> errors(count);
  std::atomic<size_t> read{0};
  const size_t first_lines = plan.alone_first ? std::min(count, kFirstLines) : count;
  FirstLinesVote vote(first_lines);
  const std::function<void(bool)> tell = [&](bool mixed_at_once) { vote.tell(mixed_at_once); };
  // The threads of workers with no line left read the looks of lines still doubtful ahead.
  ReadThreads threads(line_workers(), count);
  on_line_workers<NoState>(
      count,
      [&](size_t i, NoState&) {
        const bool first = i < first_lines;
        if (stop.stop_requested()) {
          if (first) vote.tell(false);  // a later line may wait for it
          return;
        }
        auto how = first ? FirstRead::Alone : vote.wait();
        auto line = read_line_by_tesseract(plan, picture, detected, i, nullptr, &threads, how,
                                           first ? tell : std::function<void(bool)>{});
        if (line)
          lines[i] = std::move(*line);
        else
          errors[i] = line.error();
        read.fetch_add(1);
      },
      &threads);
  if (read.load() < count) return fail(ocr_neural::stopped_message(read.load(), count));
  for (auto& error : errors)
    if (error) return std::unexpected(*error);
  return lines;
}

// Recognition by a neural recogniser, lines of about the same length in one run. A result's confidence
// is always 1: the recogniser's probability served the engine's own choices.
Result<ReadLines> recognise_by_network(const ReadPlan& plan, const capture::Capture& picture, const RubyFree& detected,
                                       std::stop_token stop) {
  const size_t count = detected.lines.size();
  auto batches = ocr_neural::recognition_batches(detected.lines);
  ReadLines lines(count);
  std::vector<std::optional<Error>> errors(batches.size());
  std::atomic<size_t> read{0};
  on_line_workers<NoState>(batches.size(), [&](size_t b, NoState&) {
    if (stop.stop_requested()) return;
    std::vector<ocr_neural::TextBox> boxes;
    for (size_t i : batches[b]) boxes.push_back(detected.lines[i]);
    auto batch = plan.neural->read_batch(picture, boxes, plan.recogniser);
    if (!batch) {
      errors[b] = batch.error();
      return;
    }
    for (size_t k = 0; k < boxes.size(); ++k) {
      auto& line = (*batch)[k];
      if (!line.text.empty())
        lines[batches[b][k]] = OcrLine{std::move(line.text), 1.0f, line.bbox, std::move(line.chars)};
    }
    read.fetch_add(boxes.size());
  });
  for (auto& error : errors)
    if (error) return fail("OCR failed: " + error->message);
  if (read.load() < count) return fail(ocr_neural::stopped_message(read.load(), count));
  return lines;
}

// The English recogniser's lines given the target language's accents, as Tesseract reads them with its
// data. A failure keeps the line as the recogniser read it, and says so once; true when every line's
// accents were read.
bool accents_by_tesseract(const ReadPlan& plan, const capture::Capture& picture, ReadLines& lines) {
  if (plan.engine != EngineChoice::NeuralEnglish || !plan.diacritics) return false;
  std::vector<std::optional<Error>> errors(lines.size());
  on_line_workers<LineEngines>(lines.size(), [&](size_t i, LineEngines& engines) {
    if (!lines[i]) return;
    if (auto restored = restore_diacritics(picture, *lines[i], engines, *plan.diacritics); !restored)
      errors[i] = restored.error();
  });
  auto error = std::find_if(errors.begin(), errors.end(), [](const auto& e) { return e.has_value(); });
  if (error == errors.end()) return true;
  log::warn("vorn_lib::ocr", "diacritics not read ({}): {}", *plan.diacritics, (*error)->message);
  return false;
}

}  // namespace

Result<OcrResult> recognize_with(const capture::Capture& picture, const OcrOptions& options, EngineChoice choice) {
  auto started = std::chrono::steady_clock::now();
  if (picture.width == 0 || picture.height == 0) return fail("cannot recognise an empty picture");
  auto [width, height] = scaled_size(picture.width, picture.height);
  if (width == 0 || height == 0) return fail("picture too narrow to recognise");
  auto plan = VORN_TRY(plan_read(options.langs, choice));

  OcrResult result;
  result.width = picture.width;
  result.height = picture.height;
  result.engine = engine_name(plan.engine);
  if (plan.engine == EngineChoice::Tesseract) {
    result.lines = VORN_TRY(read_whole_picture(plan, picture, width, height));
  } else {
    auto detected = VORN_TRY(detect_lines(plan, picture));
    auto lines =
        VORN_TRY(plan.engine == EngineChoice::Hybrid ? recognise_by_tesseract(plan, picture, detected, options.stop)
                                                     : recognise_by_network(plan, picture, detected, options.stop));
    if (accents_by_tesseract(plan, picture, lines)) result.engine = engine_name(EngineChoice::Hybrid);
    for (auto& line : lines)
      if (line && !line->text.empty()) result.lines.push_back(std::move(*line));
  }
  result.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return result;
}

}  // namespace vorn::ocr
