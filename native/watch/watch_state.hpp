#pragma once
// The encounter watcher's switch, counters, watch list and per-scan memory.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace vorn::watch {

struct WatchForm {
  std::string item_id;
  std::string form;
};

struct WatchState {
  std::atomic<bool> enabled{false};
  std::atomic<bool> busy{false};
  std::atomic<std::uint64_t> scans{0};
  std::atomic<std::uint64_t> last_ocr_ms{0};

  mutable std::shared_mutex forms_lock;
  std::vector<WatchForm> forms;

  std::mutex lock;  // guards the three below
  std::optional<std::uint64_t> reactivate;
  std::optional<std::vector<std::uint8_t>> previous_thumbnail;
  std::map<std::string, std::chrono::steady_clock::time_point> cooldowns;

  size_t term_count() const {
    std::shared_lock guard(forms_lock);
    return forms.size();
  }
};

// {"enabled":…,"terms":…,"scans":…,"lastOcrMs":…} in this member order.
std::string status_text(const WatchState& state);

}  // namespace vorn::watch
