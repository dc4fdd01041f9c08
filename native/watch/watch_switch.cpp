#include "watch/watch_switch.hpp"

#include "core/log.hpp"
#include "settings/settings_store.hpp"
#include "shell/tray_state.hpp"
#include "watch/watch_state.hpp"
#include "watch/watcher.hpp"

namespace vorn::watch {

void set_watch_enabled(App& app, bool enabled, bool persist) {
  auto& state = app.states.watch;
  state.enabled = enabled;
  if (persist) {
    auto& settings = app.states.settings;
    if (auto merged = settings.update(json{{"encounters", {{"enabled", enabled}}}}))
      app.shell.emit(shell::Event::SettingsChanged, *merged);
    else  // the switch holds for this run, but the next start reads the old value
      log::warn(kLogTarget, "could not save the encounters switch: {}", merged.error().message);
  }
  app.states.tray.encounters_checked(enabled);
  app.shell.emit(shell::Event::WatchStatus, shell::JsonText{status_text(state)});
}

}  // namespace vorn::watch
