#include "ocr/warmup.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/log.hpp"
#include "core/thread_priority.hpp"
#include "ocr/engine.hpp"
#include "ocr/engines.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/languages.hpp"
#include "ocr/tesseract_pool.hpp"

namespace vorn::ocr {

namespace {
std::mutex work_lock;
std::function<void(const std::vector<std::string>&)> work;  // empty: the real recogniser
}  // namespace

capture::Capture warm_up_picture() {
  capture::Capture picture;
  picture.width = 320;
  picture.height = 80;
  picture.rgba.assign(size_t(320) * 80 * 4, 255);
  for (std::uint32_t y = 38; y <= 41; ++y)
    for (std::uint32_t x = 20; x <= 299; ++x) {
      auto* p = &picture.rgba[(size_t(y) * 320 + x) * 4];
      p[0] = p[1] = p[2] = 0;
    }
  return picture;
}

void set_warm_up_work(std::function<void(const std::vector<std::string>&)> replacement) {
  std::lock_guard guard(work_lock);
  work = std::move(replacement);
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
  auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count()));
  struct Unit {
    std::uint64_t size;
    const char* name;
    int digits;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s", 9}, {1'000'000, "ms", 6}, {1'000, "µs", 3}, {1, "ns", 0}};
  for (const auto& unit : kUnits) {
    if (ns < unit.size && unit.size != 1) continue;
    std::string text = std::to_string(ns / unit.size);
    if (unit.digits > 0) {
      std::string fraction = std::to_string(ns % unit.size);
      fraction.insert(0, size_t(unit.digits) - fraction.size(), '0');
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      if (!fraction.empty()) text += "." + fraction;
    }
    return text + unit.name;
  }
  return "0ns";
}

Status warm_up_neural(const ReadPlan& plan, ScreenSize size) {
  if (!plan.neural) return ok();
  // The detector's buffers are sized by its input: warm it at the size of the screen it will read (a
  // 1080p one when that is too small to hold the warm-up line).
  if (size.width < 640 || size.height < 360) size = ScreenSize{};
  capture::Capture screen;
  screen.width = size.width;
  screen.height = size.height;
  screen.rgba.assign(size_t(screen.width) * screen.height * 4, 255);
  auto line = warm_up_picture();
  const std::uint32_t left = (screen.width - line.width) / 2, top = (screen.height - line.height) / 2;
  for (std::uint32_t y = 0; y < line.height; ++y)
    std::copy_n(&line.rgba[size_t(y) * line.width * 4], size_t(line.width) * 4,
                &screen.rgba[(size_t(top + y) * screen.width + left) * 4]);
  VORN_CHECK(plan.neural->detect(screen));
  if (plan.engine == EngineChoice::Hybrid) return warm_line_engines(plan, line_workers());
  if (plan.diacritics) VORN_TRY(take_engine(*plan.diacritics));
  ocr_neural::TextBox box{float(left), float(top), float(line.width), float(line.height), 1, false};
  VORN_CHECK(plan.neural->read_line(screen, box, plan.recogniser));
  return ok();
}

void warm_up(const std::vector<std::string>& languages, ScreenSize screen) {
  // Alone: not beside another warm-up (a language change while the start-up's still runs) nor a read.
  auto turn = warm_up_turn();
  auto started = std::chrono::steady_clock::now();
  std::function<void(const std::vector<std::string>&)> run;
  {
    std::lock_guard guard(work_lock);
    run = work;
  }
  std::string_view engine = "tesseract";
  if (run) {
    run(languages);
  } else if (auto plan = plan_read(languages, engine_for(languages)); plan && plan->neural) {
    engine = engine_name(plan->engine);
    if (auto warmed = warm_up_neural(*plan, screen); !warmed)
      log::warn("vorn_lib::ocr", "neural OCR warm-up failed: {}", warmed.error().message);
  } else {
    OcrOptions options;
    options.langs = languages;
    // Success or not, the engine is loaded now. Not `recognize`: a read waits for the turn this holds.
    (void)recognize_with(warm_up_picture(), options, EngineChoice::Tesseract);
  }
  auto elapsed = std::chrono::steady_clock::now() - started;
  log::info("vorn_lib::lens", "OCR warm-up for {} took {}", quoted_list(languages), format_duration(elapsed));
  log::debug("vorn_lib::ocr", "OCR warm-up engine: {}", engine);
}

void spawn_warmup(std::vector<std::string> languages, std::function<ScreenSize()> screen) {
  std::thread([languages = std::move(languages), screen = std::move(screen)] {
    // The neural engine opens first, at the program's own priority: its runtime starts the threads
    // that every later read runs on, and a thread takes its creator's nice value (Linux keeps one per
    // thread), so opened from behind the game it would read every Lens screen from behind the game.
    bool replaced;
    {
      std::lock_guard guard(work_lock);
      replaced = bool(work);
    }
    if (!replaced && engine_for(languages) != EngineChoice::Tesseract) (void)neural_engine();
    // The rest is seconds of CPU right when the program starts, behind a game. A read waits for the
    // warm-up to end, so it takes the read's own priority: lower, it would hold the first Lens's read
    // behind the game too.
    (void)take_read_priority();
    warm_up(languages, screen ? screen() : ScreenSize{});
  }).detach();
}

}  // namespace vorn::ocr
