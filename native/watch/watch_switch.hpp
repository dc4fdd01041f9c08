#pragma once
#include "shell/app.hpp"

namespace vorn::watch {

// Switches the encounter watcher: the switch, optionally the saved setting (with `settings://changed`
// after a successful save), the tray's check item and `watch://status` to every window. Never fails.
void set_watch_enabled(App& app, bool enabled, bool persist);

}  // namespace vorn::watch
