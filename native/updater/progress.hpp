#pragma once
// Paces a download's progress messages. The network hands the body over in pieces of a few kilobytes,
// thousands for a large package; a message per piece outruns what a page takes in (they queue behind
// the reply) while a progress bar needs only a few updates a second.
#include <chrono>
#include <cstdint>
#include <optional>

namespace vorn::updater {

class ProgressPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEvery{200};

  explicit ProgressPacer(std::chrono::milliseconds every = kEvery) : every_(every) {}

  // Counts `bytes` that arrived at `now`; answers the bytes to report when a message is due (the first
  // piece at once, then once `every` has passed since the last message), else nothing.
  std::optional<std::uint64_t> add(std::uint64_t bytes, Clock::time_point now) {
    unreported_ += bytes;
    if (reported_ && now - last_ < every_) return std::nullopt;
    reported_ = true;
    last_ = now;
    return take();
  }

  // The bytes not reported yet (zero when none), for the message before the end.
  std::uint64_t rest() { return take(); }

 private:
  std::uint64_t take() {
    auto bytes = unreported_;
    unreported_ = 0;
    return bytes;
  }

  std::chrono::milliseconds every_;
  bool reported_ = false;
  Clock::time_point last_{};
  std::uint64_t unreported_ = 0;
};

}  // namespace vorn::updater
