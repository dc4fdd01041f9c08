/*
 * Answers the settings commands from the store in `app.states`. After a change the event carries
 * the whole merged document, while the hooks get the patch alone, which tells them what the caller
 * touched.
 */
#include "settings/settings_commands.hpp"

#include "settings/settings_store.hpp"

namespace vorn::settings {

Result<shell::Reply> settings_get(App& app, commands::Call&) { return app.states.settings.snapshot(); }

Result<shell::Reply> settings_kept_aside(App& app, commands::Call&) {
  auto kept = app.states.settings.take_kept_aside();
  return kept ? json(kept->string()) : json(nullptr);
}

Result<shell::Reply> settings_set(App& app, commands::Call& call) {
  const json& patch = *call.arg("patch");
  auto merged = VORN_TRY(app.states.settings.update(patch));
  app.shell.emit(shell::Event::SettingsChanged, merged);
  app.states.settings_hooks.run(app, patch);
  return merged;
}

}  // namespace vorn::settings
