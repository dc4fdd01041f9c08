#pragma once
// The shared states as the program makes them at start, and what keeps them alive.
#include <filesystem>
#include <memory>
#include <optional>

#include "core/result.hpp"
#include "shell/states.hpp"

namespace vorn {

struct OwnedStates {
  std::shared_ptr<settings::SettingsStore> settings;
  std::shared_ptr<secrets::Secrets> secrets;
  std::shared_ptr<account::Account> account;
  std::shared_ptr<ai::AiState> ai;
  std::shared_ptr<capture::CaptureStore> captures;
  std::shared_ptr<lens::LensState> lens;
  std::shared_ptr<watch::WatchState> watch;
  std::shared_ptr<TrayState> tray;
  std::shared_ptr<voice::Recorder> recorder;
  std::shared_ptr<settings::SettingsHooks> settings_hooks;
  std::shared_ptr<settings::HotkeyFailures> hotkey_failures;

  States view() const;
};

// Creates the config folder (the user's alone: keys and the session live there) and loads the settings,
// the keys and the session from it; the other states start empty.
Result<OwnedStates> load_states(const std::optional<std::filesystem::path>& config);

}  // namespace vorn
