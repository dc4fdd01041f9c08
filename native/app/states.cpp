/*
 * Makes the shared states once at start-up and lends them out as one bundle. Settings, keys and
 * account are read from the config folder, and the rest are built empty. The owning struct has to
 * outlive the view taken from it.
 */
#include "app/states.hpp"

#include <sys/stat.h>

#include "account/account_state.hpp"
#include "ai/ai_state.hpp"
#include "app/setup.hpp"
#include "capture/capture_store.hpp"
#include "lens/lens_state.hpp"
#include "settings/hotkey_failures.hpp"
#include "settings/secrets.hpp"
#include "settings/settings_commands.hpp"
#include "settings/settings_store.hpp"
#include "shell/tray_state.hpp"
#include "voice/recorder.hpp"
#include "watch/watch_state.hpp"

namespace vorn {

Result<OwnedStates> load_states(const std::optional<std::filesystem::path>& config) {
  if (!config) return fail("app config dir: no home folder to place it in");
  std::error_code ec;
  std::filesystem::create_directories(*config, ec);
  // Runs for a folder that already existed too, since create_directories reports no error for one,
  // so wider permissions are narrowed at each start.
  if (!ec) ::chmod(config->c_str(), 0700);

  OwnedStates owned;
  owned.settings = settings::load_settings(*config);
  owned.secrets = secrets::load_secrets(*config);
  owned.account = account::load_account(*config);
  owned.ai = std::make_shared<ai::AiState>();
  owned.captures = std::make_shared<capture::CaptureStore>();
  owned.lens = std::make_shared<lens::LensState>();
  owned.watch = std::make_shared<watch::WatchState>();
  owned.tray = std::make_shared<TrayState>();
  owned.recorder = std::make_shared<voice::Recorder>();
  owned.settings_hooks = std::make_shared<settings::SettingsHooks>();
  owned.hotkey_failures = std::make_shared<settings::HotkeyFailures>();
  // The hooks receive the App when they run, so they can be added before one exists.
  add_settings_hooks(*owned.settings_hooks);
  return owned;
}

States OwnedStates::view() const {
  // Every pointer is dereferenced unchecked, so call this only on a filled struct.
  return States{*settings, *secrets,        *account,         *ai, *captures, *lens, *watch, *tray,
                *recorder, *settings_hooks, *hotkey_failures, {}};
}

}  // namespace vorn
