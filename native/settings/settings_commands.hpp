#pragma once
// The settings commands' bodies, and the hooks that modules register to follow a saved patch.
#include <functional>
#include <vector>

#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::settings {

// What modules do after a settings patch was saved and announced (re-register the hotkeys, warm the
// recogniser up again, switch the watcher). Each hook looks at the patch, not at the document, and
// decides itself whether it concerns it. Hooks are added at setup, before a page can call, and run in
// the order they were added, on the event-loop thread.
class SettingsHooks {
 public:
  using Hook = std::function<void(App& app, const json& patch)>;

  void add(Hook hook) { hooks_.push_back(std::move(hook)); }
  void run(App& app, const json& patch) const {
    for (const auto& hook : hooks_) hook(app, patch);
  }

 private:
  std::vector<Hook> hooks_;
};

// The whole settings document.
Result<shell::Reply> settings_get(App& app, commands::Call& call);

// Where an unreadable `settings.json` was kept at start, or null; answered to the first caller only.
Result<shell::Reply> settings_kept_aside(App& app, commands::Call& call);

// `patch` (JSON): merged and saved, then `settings://changed`, then the hooks, then the merged
// document as the reply. A failed save replies its error and runs neither the event nor the hooks.
Result<shell::Reply> settings_set(App& app, commands::Call& call);

}  // namespace vorn::settings
