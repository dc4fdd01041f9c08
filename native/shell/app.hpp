#pragma once
// The application handle every command body and background task receives.
#include <functional>

#include "core/result.hpp"
#include "shell/folders.hpp"
#include "core/runtime.hpp"
#include "shell/shell.hpp"
#include "shell/states.hpp"

namespace vorn {

// Platform work that the backend in use provides (global hotkeys exist only on the desktop).
struct PlatformHooks {
  std::function<void()> register_hotkeys = [] {};
  std::function<Status()> build_tray = [] { return ok(); };
};

struct App {
  shell::Shell& shell;
  States& states;
  Runtime& runtime;
  Folders folders;
  PlatformHooks platform;
  // The Lens open flow, set by the module that owns it; the hotkey and the tray run it.
  std::function<Status(App&)> open_lens;
};

}  // namespace vorn
