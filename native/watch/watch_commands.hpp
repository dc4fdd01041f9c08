#pragma once
// Bodies of the encounter watcher's commands.
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::watch {

Result<shell::Reply> watch_status(App& app, commands::Call& call);
Result<shell::Reply> watch_set_terms(App& app, commands::Call& call);
Result<shell::Reply> watch_set_enabled(App& app, commands::Call& call);
Result<shell::Reply> watch_reset_cooldown(App& app, commands::Call& call);
Result<shell::Reply> popup_close(App& app, commands::Call& call);
Result<shell::Reply> encounter_preview(App& app, commands::Call& call);

// The `terms` argument's check: {itemId, forms} objects or [itemId, forms] pairs.
std::optional<std::string> check_watch_terms(const json& terms);

}  // namespace vorn::watch
