#include "ocr/warmup.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/log.hpp"

namespace vorn::ocr {

namespace {
std::mutex work_lock;
std::function<void(const std::vector<std::string>&)> work;  // empty until the recogniser is in place
}  // namespace

std::vector<std::string> warmup_languages(const settings::SettingsStore& settings) {
  return {settings.string("/targetLang").value_or("ja")};
}

void set_warm_up_work(std::function<void(const std::vector<std::string>&)> replacement) {
  std::lock_guard guard(work_lock);
  work = std::move(replacement);
}

void warm_up(const std::vector<std::string>& languages) {
  auto started = std::chrono::steady_clock::now();
  std::function<void(const std::vector<std::string>&)> run;
  {
    std::lock_guard guard(work_lock);
    run = work;
  }
  if (run) run(languages);
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  log::info("vorn_lib::lens", "OCR warm-up for [{}] took {:.3f}s", fmt::join(languages, ", "), elapsed);
}

void spawn_warmup(const settings::SettingsStore& settings) {
  auto languages = warmup_languages(settings);
  std::thread([languages = std::move(languages)] { warm_up(languages); }).detach();
}

}  // namespace vorn::ocr
