#pragma once
// The program as a desktop program (the gtk backend): single instance, close-to-tray, the tray, the
// global hotkeys and their actions.
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/hotkeys.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/backend.hpp"

namespace vorn::desktop {

class Desktop {
 public:
  // Claims the per-user instance first: a second launch hands over to the running one and ends this
  // process with status 0 here, before any window exists. Then opens the display. Failures are fatal.
  static std::unique_ptr<Desktop> start(const Folders& folders, const std::string& key, shell::AssetScope scope);
  ~Desktop();

  shell::Backend& backend();
  void attach(shell::Shell& shell);

  // Fills the app's platform hooks and starts serving later launches; before the event loop runs.
  void connect(App& app);

  // A test control request about the desktop (scripts in pages, the tray, windows, hotkeys).
  json control(const json& request);

  struct Impl;

 private:
  Desktop();
  std::unique_ptr<Impl> impl_;
};

// The hotkey table.
inline constexpr std::string_view kLensHotkeyPointer = "/hotkeys/lens";
inline constexpr std::string_view kEncountersHotkeyPointer = "/hotkeys/encounters";
inline constexpr std::string_view kLensHotkeyDefault = "CommandOrControl+Shift+Space";
inline constexpr std::string_view kEncountersHotkeyDefault = "CommandOrControl+Shift+E";

// Grabs each action's combination as the settings hold it; `grab` makes one grab. A refused grab is
// logged, kept for `hotkey_failures` and announced with `app://hotkey-error`; a combination that does
// not parse is logged only. The failures kept before are forgotten first.
using Grab = std::function<Status(const std::string& action, const platform::Accelerator& accelerator)>;
void grab_hotkeys(App& app, const Grab& grab);

// The hotkey actions and the tray's items, exposed for the tests.
void on_hotkey(App& app, const std::string& action, bool pressed);
void on_tray_menu(App& app, const std::string& id);
// `app://error` to every window; emission errors are ignored.
void emit_app_error(App& app, const std::string& text);

}  // namespace vorn::desktop
