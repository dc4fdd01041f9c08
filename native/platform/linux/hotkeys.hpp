#pragma once
// System-wide hotkeys: accelerator texts ("CommandOrControl+Shift+Space") and passive key grabs on
// the X root window, served by a thread with its own X connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vorn::platform {

enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

struct Accelerator {
  unsigned modifiers = 0;    // Modifier bits
  std::uint32_t keysym = 0;  // X keysym of the key
  bool operator==(const Accelerator&) const = default;
};

// Modifier names first, then exactly one key, joined by "+", compared without regard to case.
// Modifiers: Shift; Control, Ctrl; Alt, Option; Super, Command, Cmd; CommandOrControl,
// CommandOrCtrl, CmdOrCtrl, CmdOrControl (Control here). Keys: the names the settings page records
// from a key's code (A, 7, Space, F5, Up, Minus, Numpad3, ...) and the usual aliases (Enter, Esc, Plus).
Result<Accelerator> parse_accelerator(std::string_view text);

class GlobalHotkeys {
 public:
  // Runs on the hotkeys thread for each press and release (auto-repeat is not reported).
  using Handler = std::function<void(const std::string& action, bool pressed)>;

  // Opens the thread's X connection; fails without a display.
  static Result<std::unique_ptr<GlobalHotkeys>> start(Handler handler);
  ~GlobalHotkeys();

  // Both wait for the X server. Each combination is grabbed with every Caps Lock / Num Lock state,
  // so the hotkey still works while those are on.
  void unregister_all();
  Status register_hotkey(const std::string& action, const Accelerator& accelerator);

  struct Impl;

 private:
  explicit GlobalHotkeys(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::platform
