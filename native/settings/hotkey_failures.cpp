/*
 * Holds a list with at most one failure per action behind a mutex, so a report and a page's
 * request cannot collide. Reports go into the list and out as an event; requests get a copy, which
 * later registrations do not change.
 */
#include "settings/hotkey_failures.hpp"

#include <algorithm>

#include "shell/shell.hpp"

namespace vorn::settings {

void HotkeyFailures::clear() {
  std::lock_guard guard(lock_);
  failures_ = json::array();
}

void HotkeyFailures::keep(const json& failure) {
  std::lock_guard guard(lock_);
  // A failure without an action compares as an empty string, so two of those share one slot.
  auto same_action = [&](const json& kept) { return kept.value("action", "") == failure.value("action", ""); };
  if (auto it = std::find_if(failures_.begin(), failures_.end(), same_action); it != failures_.end())
    *it = failure;
  else
    failures_.push_back(failure);
}

json HotkeyFailures::list() const {
  std::lock_guard guard(lock_);
  return failures_;
}

void report_hotkey_failure(App& app, const json& failure) {
  app.states.hotkey_failures.keep(failure);
  app.shell.emit(shell::Event::HotkeyError, failure);
}

Result<shell::Reply> hotkey_failures(App& app, commands::Call&) { return app.states.hotkey_failures.list(); }

}  // namespace vorn::settings
