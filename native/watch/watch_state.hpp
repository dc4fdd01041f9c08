#pragma once
// The encounter watcher's switch, counters, watch list and per-scan memory. Each member has its own
// guard; no code holds two of them at once, nor one of them with TrayState's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/linux/foreground.hpp"

namespace vorn::watch {

using Clock = std::chrono::steady_clock;

// One normalised watch form and the item it belongs to.
struct PreparedForm {
  std::u32string code_points;  // never empty
  std::string item_id;
  bool operator==(const PreparedForm&) const = default;
};

struct WatchState {
  std::atomic<bool> enabled{false};
  // A popup (quiz, preview or notice) holds the window; the watcher captures nothing meanwhile.
  std::atomic<bool> busy{false};
  std::atomic<std::uint64_t> claims{0};  // counts the times `busy` was set through claim_popup
  std::atomic<std::uint64_t> scans{0};
  std::atomic<std::uint64_t> last_ocr_ms{0};

  mutable std::shared_mutex terms_lock;
  std::vector<PreparedForm> terms;  // longest first

  std::mutex target_lock;
  std::optional<platform::ForegroundApp> target;  // the game to give the focus back to

  std::mutex thumbnail_lock;
  std::vector<std::uint8_t> thumbnail;  // of the last frame judged changed, or empty

  mutable std::mutex failure_lock;
  std::string failure;  // why the last scan failed; empty after one that did not

  std::mutex cooldowns_lock;
  std::unordered_map<std::string, Clock::time_point> cooldowns;

  // Keeps why scans fail (empty: they work); true when that changed.
  bool set_failure(std::string_view why) {
    std::lock_guard guard(failure_lock);
    if (failure == why) return false;
    failure = why;
    return true;
  }
  std::string failure_text() const {
    std::lock_guard guard(failure_lock);
    return failure;
  }
  std::size_t term_count() const {
    std::shared_lock guard(terms_lock);
    return terms.size();
  }
  void clear_thumbnail() {
    std::lock_guard guard(thumbnail_lock);
    thumbnail.clear();  // keeps its storage
  }
  void set_target(std::optional<platform::ForegroundApp> app) {
    std::lock_guard guard(target_lock);
    target = std::move(app);
  }
  std::optional<platform::ForegroundApp> take_target() {
    std::lock_guard guard(target_lock);
    return std::exchange(target, std::nullopt);
  }
};

// {"enabled":…,"terms":…,"scans":…,"lastOcrMs":…,"scanError":…} in this member order, `scanError` null
// while scans work. `enabled` is read first.
std::string status_text(const WatchState& state);

}  // namespace vorn::watch
