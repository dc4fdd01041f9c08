#pragma once
// The last few captures, newest last, so the Lens can crop and re-read them without touching disk.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace vorn::capture {

// One immutable RGBA picture and what is known of where it came from.
struct Capture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  json info;  // CaptureInfo
};

class CaptureStore {
 public:
  static constexpr size_t kCapacity = 4;

  void put(std::string id, std::shared_ptr<const Capture> capture) {
    std::lock_guard guard(lock_);
    queue_.emplace_back(std::move(id), std::move(capture));
    while (queue_.size() > kCapacity) queue_.pop_front();
  }

  std::shared_ptr<const Capture> get(const std::string& id) const {
    std::lock_guard guard(lock_);
    for (const auto& [key, capture] : queue_)
      if (key == id) return capture;
    return nullptr;
  }

 private:
  mutable std::mutex lock_;
  std::deque<std::pair<std::string, std::shared_ptr<const Capture>>> queue_;
};

}  // namespace vorn::capture
