#pragma once
// The window in front, by the window manager's _NET_ACTIVE_WINDOW, and giving it the focus back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

struct ForegroundApp {
  std::string name;                      // as process_name, else the window's title or class; may be empty
  std::optional<std::string> bundle_id;  // always absent here
  std::int64_t handle = 0;               // X window id
};

// The active window of another process, or nullopt (none, or one of ours). Never fails.
std::optional<ForegroundApp> foreground_app();

// Whether the active window is one of this process's own (main, the Lens, the popup).
bool own_window_active();

// Asks the window manager to activate the window. Failures are ignored.
void activate_window(std::int64_t handle);

// The name shown for a process: the stem of its executable; for a program run by Wine, the stem of the
// Windows executable on its command line; for an interpreter (python, java, mono, love, node, ...), the
// stem of the script it runs, else `window_name` (the window's title or class). `exe` is /proc/PID/exe's
// target, `cmdline` the raw NUL-separated command line.
std::string process_name(std::string_view exe, std::string_view cmdline, std::string_view window_name = {});

// A path's last component without its last extension (".exe" stays whole; "game.final.exe" is
// "game.final"). A path ending in a separator gives the whole path.
std::string file_stem(std::string_view path);

}  // namespace vorn::platform
