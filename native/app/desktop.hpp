#pragma once
// The program as a desktop program (the gtk backend): single instance, close-to-tray, the tray, the
// global hotkeys and their actions.
#include <memory>
#include <string>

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

// The hotkey actions and the tray's items, exposed for the tests.
void on_hotkey(App& app, const std::string& action, bool pressed);
void on_tray_menu(App& app, const std::string& id);
// `app://error` to every window; emission errors are ignored.
void emit_app_error(App& app, const std::string& text);

}  // namespace vorn::desktop
