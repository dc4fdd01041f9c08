#pragma once
// Waiting until a window we just hid is gone from the screen's pixels. With a compositing manager the
// root window shows only what the manager last painted: a capture taken right after a hide can still
// show the hidden window, until the manager has seen the change and painted again.
#include <chrono>
#include <cstdint>
#include <optional>

#include "core/result.hpp"

namespace vorn::platform {

// How a top-level window stands in the X server: what a compositing manager draws from.
struct TopLevelLook {
  bool mapped = false;
  int width = 0, height = 0;
  std::optional<std::uint32_t> opacity;  // _NET_WM_WINDOW_OPACITY, when set
};

// Nothing of it can show: unmapped, shrunk to a pixel or less, or fully transparent.
bool looks_hidden(const TopLevelLook& look);

enum class OffScreen {
  NoCompositor,  // the server draws windows itself: a hidden window is gone at once
  Repainted,     // the compositing manager has painted the screen since the window was hidden
  TimedOut,      // the bound passed first (a busy or stuck compositing manager)
};

// Waits, at most `bound`, until `window` (an X window id, or a child of a top-level one) is hidden in the
// server and the compositing manager has painted twice since: the first paint may have been under way
// before the manager saw the hide, the second began after the first was done. Each paint is asked for
// (an exposure of one pixel of the root window), so a still screen does not leave the wait to its bound.
Result<OffScreen> wait_off_screen(std::uint64_t window, std::chrono::milliseconds bound);

}  // namespace vorn::platform
