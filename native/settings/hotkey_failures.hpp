#pragma once
// The global hotkeys the last registration could not grab. The grabs at start come before any page
// listens, so `app://hotkey-error` alone would reach nobody: a page asks for these when it opens.
#include <mutex>

#include "core/json.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::settings {

class HotkeyFailures {
 public:
  // A registration starts over: every grab is made again.
  void clear();
  // One failure ({action, combo, error}) in place of the action's earlier one.
  void keep(const json& failure);
  json list() const;

 private:
  mutable std::mutex lock_;
  json failures_ = json::array();
};

// Kept before it is announced with `app://hotkey-error`: a page that asks after the event has it.
void report_hotkey_failure(App& app, const json& failure);

// The grabs the last registration could not make, in the order they were tried.
Result<shell::Reply> hotkey_failures(App& app, commands::Call& call);

}  // namespace vorn::settings
