#pragma once
// Waiting for a condition rather than for a time. A machine busy with other builds can be many times
// slower than a quiet one, so the deadline is generous: only a condition that never holds reaches it.
#include <chrono>
#include <thread>

namespace vorn::testing {

inline constexpr std::chrono::milliseconds kPatience{30'000};

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = kPatience) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace vorn::testing
