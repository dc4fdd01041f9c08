#pragma once
// The last few pictures the Lens worked on, newest last, so crops and re-recognition of a capture still
// on screen need no JPEG decode.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorn::capture {

enum class ColourSpace { Srgb };

// One picture: tightly packed RGBA rows, top to bottom. Never changed once built; shared by reference.
struct Capture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  ColourSpace colour_space = ColourSpace::Srgb;
};

class CaptureStore {
 public:
  static constexpr size_t kCapacity = 4;

  // Stores under `id`, replacing a picture of the same id; the oldest falls out beyond the capacity.
  void insert(std::string id, std::shared_ptr<const Capture> capture) {
    std::lock_guard guard(lock_);
    std::erase_if(queue_, [&](const auto& entry) { return entry.first == id; });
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
