#pragma once
// The Lens: the game window to bring back, the session on screen, and whether an open is under way.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/json.hpp"

namespace vorn::lens {

struct LensState {
  std::mutex lock;
  std::optional<std::uint64_t> reactivate;  // native window id of the game
  std::optional<json> session;              // the current LensSession
  std::atomic<bool> opening{false};
};

}  // namespace vorn::lens
