#pragma once
// Displays from XRandR monitors and screen capture of one display (XShm, XGetImage when shared memory
// is not available).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vorn::platform {

// One display. `id` is a hash of the monitor's name, so it stays the same across restarts as long as
// the output keeps its name; never 0 (0 means "the display under the mouse").
struct Monitor {
  std::uint32_t id = 0;
  std::string name;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool primary = false;
};

struct MonitorInfo {
  std::uint32_t id = 0;
  std::string name;
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 1.0;
  bool logical = false;
};

// Tightly packed RGBA rows, top to bottom.
struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

std::uint32_t monitor_id_for_name(std::string_view name);

// Active monitors in XRandR's order; the whole screen as one monitor when XRandR has none.
Result<std::vector<Monitor>> list_monitors();

// The chosen display: the one with `id` (when given, not 0 and still present), else the one under the
// mouse, else the primary one.
Result<Monitor> pick_monitor(std::optional<std::uint32_t> id);

// Choice over a given list (pure, for tests): the cursor position or nullopt when it cannot be read.
Result<Monitor> choose_monitor(const std::vector<Monitor>& monitors, std::optional<std::uint32_t> id,
                               std::optional<std::pair<int, int>> cursor);

// Effective DPI over 96, from the desktop's Xft.dpi resource; 1.0 when unset.
double display_scale();

MonitorInfo monitor_info(const Monitor& monitor);

// {"id","name","x","y","width","height","scale","logical"}, numbers as floats (1920.0).
void serialize_monitor(const MonitorInfo& info, std::string& out);

// The pixels of one display's rectangle as they are now. Errors read "screen capture failed: ...".
Result<Pixels> capture_monitor(const Monitor& monitor);

// Both steps of a Lens capture: pick, describe, capture.
struct ScreenShot {
  MonitorInfo monitor;
  Pixels pixels;
};
Result<ScreenShot> capture_screen(std::optional<std::uint32_t> id);
// The same into `pixels`, whose storage is reused when the display has the size of its last capture
// (a 1080p picture is 8 MB; the watcher captures every few seconds).
Result<MonitorInfo> capture_screen_into(std::optional<std::uint32_t> id, Pixels& pixels);

// Shared-memory capture can be switched off (tests of the fallback).
void set_shared_memory_enabled(bool enabled);

}  // namespace vorn::platform
