#include "ocr/tesseract_pool.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <tesseract/baseapi.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "ocr/languages.hpp"

namespace vorn::ocr {

namespace {

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Idle engines by language set. The lock covers only taking and returning one. Enough stay idle for
// the line reads of one picture running side by side, plus the watcher's and the Lens's; past
// kIdleTotal the sets used longest ago give theirs up (the engines of a language no longer read,
// ~35 MB each, would stay otherwise).
class EnginePool {
 public:
  static constexpr size_t kIdlePerSet = 4;

  // An idle engine, or nullopt with room made for the caller to load one (which it gives back with
  // give_back, or with not_loaded when loading fails). Waits while `at_most` of the set exist, all in use.
  std::optional<Engine> take(const std::string& languages, size_t at_most) {
    std::unique_lock guard(lock_);
    auto& set = sets_[languages];
    returned_.wait(guard, [&] { return !set.idle.empty() || set.live < at_most; });
    return take_from(set);
  }

  // As take, without waiting: false, and nothing taken, while `at_most` of the set exist, none idle.
  bool take_at_once(const std::string& languages, size_t at_most, std::optional<Engine>& engine) {
    std::lock_guard guard(lock_);
    auto& set = sets_[languages];
    if (set.idle.empty() && set.live >= at_most) return false;
    engine = take_from(set);
    return true;
  }

  void not_loaded(const std::string& languages) {
    {
      std::lock_guard guard(lock_);
      --sets_[languages].live;
    }
    returned_.notify_all();
  }

  void give_back(const std::string& languages, Engine engine) {
    engine->Clear();
    std::vector<Engine> dropped;  // ended after the lock is let go
    {
      std::lock_guard guard(lock_);
      auto& set = sets_[languages];
      set.last_used = ++clock_;
      if (set.idle.size() < kIdlePerSet) {
        set.idle.push_back(std::move(engine));
      } else {
        dropped.push_back(std::move(engine));
        --set.live;
      }
      for (size_t total = idle_count(); total > kIdleTotal; --total) {
        Set* oldest = nullptr;
        for (auto& [name, other] : sets_)
          if (!other.idle.empty() && (!oldest || other.last_used < oldest->last_used)) oldest = &other;
        dropped.push_back(std::move(oldest->idle.back()));
        oldest->idle.pop_back();
        --oldest->live;
      }
    }
    returned_.notify_all();
    if (dropped.empty()) return;
    // Hand the dropped engines' memory back to the system rather than keep it for the next one.
    dropped.clear();
    malloc_trim(0);
  }

  size_t idle_engines() {
    std::lock_guard guard(lock_);
    return idle_count();
  }

 private:
  struct Set {
    std::vector<Engine> idle;
    size_t live = 0;  // idle and in use
    std::uint64_t last_used = 0;
  };

  std::optional<Engine> take_from(Set& set) {
    set.last_used = ++clock_;
    if (set.idle.empty()) {
      ++set.live;
      return std::nullopt;
    }
    Engine engine = std::move(set.idle.back());
    set.idle.pop_back();
    return engine;
  }

  size_t idle_count() const {
    size_t total = 0;
    for (const auto& [name, set] : sets_) total += set.idle.size();
    return total;
  }

  std::mutex lock_;
  std::condition_variable returned_;
  std::map<std::string, Set> sets_;
  std::uint64_t clock_ = 0;
};

EnginePool& pool() {
  static EnginePool* instance = new EnginePool();  // engines live until the process ends
  return *instance;
}

// Tesseract's OpenMP threads take 2+ cores for no gain and spin while they wait, which under load
// makes a read many times slower: one thread per engine. Its parallel loops name their own thread
// counts, so only "no active parallel levels" holds them to the calling thread, and libgomp keeps that
// setting per thread: every thread that reads sets it for itself. libgomp comes in with libtesseract,
// so it is looked up rather than linked.
void limit_openmp_threads() {
  using SetLevels = void (*)(int);
  static const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  thread_local bool limited = false;
  if (set && !limited) set(0);
  limited = true;
}

// Tesseract's debug output goes to one file for every engine: a global setting. Handed to each engine as
// it loads, two engines loading at once (a language change warming one language's engines while a read
// loads another's) wrote that one string together, which can break the heap. It is set once, before any
// engine loads.
void send_debug_output_nowhere() {
  static std::once_flag once;
  std::call_once(once, [] { tesseract::TessBaseAPI().SetVariable("debug_file", "/dev/null"); });
}

Result<Engine> load(const std::string& languages) {
  send_debug_output_nowhere();
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  std::string dir = tessdata_dir().string();
  if (engine->Init(dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, nullptr, nullptr, false) != 0)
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

size_t idle_engines() { return pool().idle_engines(); }

namespace {

// The engine taken from the pool, or else one loaded in the room it made.
Result<EngineLease> lease(const std::string& languages, std::optional<Engine> engine) {
  limit_openmp_threads();
  if (engine) return EngineLease(languages, std::move(*engine));
  auto loaded = load(languages);
  if (!loaded) {
    pool().not_loaded(languages);
    return std::unexpected(loaded.error());
  }
  return EngineLease(languages, std::move(*loaded));
}

}  // namespace

Result<EngineLease> take_engine(const std::string& languages, size_t at_most) {
  return lease(languages, pool().take(languages, at_most));
}

Result<std::optional<EngineLease>> take_engine_at_once(const std::string& languages, size_t at_most) {
  std::optional<Engine> engine;
  if (!pool().take_at_once(languages, at_most, engine)) return std::nullopt;
  return VORN_TRY(lease(languages, std::move(engine)));
}

Result<EngineLease*> LineEngines::get(const std::string& languages, size_t at_most) {
  for (auto& lease : held_)
    if (lease.languages() == languages) return &lease;
  return &held_.emplace_back(VORN_TRY(take_engine(languages, at_most)));
}

}  // namespace vorn::ocr
