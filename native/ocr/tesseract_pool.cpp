#include "ocr/tesseract_pool.hpp"

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <map>
#include <mutex>
#include <vector>

#include "ocr/languages.hpp"

namespace vorn::ocr {

namespace {

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Idle engines by language set. The lock covers only taking and returning one. Enough stay idle for
// the line reads of one picture running side by side, plus the watcher's and the Lens's.
class EnginePool {
 public:
  static constexpr size_t kIdlePerSet = 4;

  std::optional<Engine> idle(const std::string& languages) {
    std::lock_guard guard(lock_);
    auto& idle = idle_[languages];
    if (idle.empty()) return std::nullopt;
    Engine engine = std::move(idle.back());
    idle.pop_back();
    return engine;
  }

  void give_back(const std::string& languages, Engine engine) {
    engine->Clear();
    std::lock_guard guard(lock_);
    auto& idle = idle_[languages];
    if (idle.size() < kIdlePerSet) idle.push_back(std::move(engine));
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::vector<Engine>> idle_;
};

EnginePool& pool() {
  static EnginePool* instance = new EnginePool();  // engines live until the process ends
  return *instance;
}

// Tesseract's OpenMP threads take 2+ cores for no gain and spin while they wait, which under load
// makes a read many times slower: one thread per engine. Its parallel loops name their own thread
// counts, so only "no active parallel levels" (process-wide) holds them to the calling thread. libgomp
// comes in with libtesseract, so it is looked up rather than linked.
void limit_openmp_threads() {
  static std::once_flag once;
  std::call_once(once, [] {
    using SetLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) set(0);
  });
}

Result<Engine> load(const std::string& languages) {
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
  std::string dir = tessdata_dir().string();
  if (engine->Init(dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
    return fail("cannot load Tesseract language data " + languages + " from " + dir);
  engine->SetVariable("user_defined_dpi", "96");
  return engine;
}

}  // namespace

EngineLease::EngineLease(std::string languages, std::unique_ptr<tesseract::TessBaseAPI> engine)
    : languages_(std::move(languages)), engine_(std::move(engine)) {}

EngineLease::EngineLease(EngineLease&& other) noexcept
    : languages_(std::move(other.languages_)), engine_(std::move(other.engine_)) {}

EngineLease::~EngineLease() {
  if (engine_) pool().give_back(languages_, std::move(engine_));
}

Result<EngineLease> take_engine(const std::string& languages) {
  limit_openmp_threads();
  if (auto engine = pool().idle(languages)) return EngineLease(languages, std::move(*engine));
  return EngineLease(languages, VORN_TRY(load(languages)));
}

}  // namespace vorn::ocr
