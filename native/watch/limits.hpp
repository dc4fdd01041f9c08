#pragma once
// Every interval and time limit of the encounter watcher, with its normal value. Tests shorten them
// here; nothing else about the behaviour changes.
#include <chrono>

namespace vorn::watch {

struct Limits {
  std::chrono::milliseconds default_interval{2500};
  std::chrono::milliseconds min_interval{800};
  std::chrono::milliseconds max_interval{30000};
  // One minute of `/encounters/cooldownMinutes`.
  std::chrono::milliseconds cooldown_minute{60000};
  // A claim on the popup is released when the popup has been missing or hidden this long…
  std::chrono::milliseconds claim_without_popup{5000};
  // …or shown untouched for the page's auto-dismiss time plus this.
  std::chrono::milliseconds claim_grace{10000};
  std::chrono::milliseconds default_auto_dismiss{25000};
};

const Limits& limits();
// Tests only, before the watcher starts.
void set_limits(const Limits& limits);

}  // namespace vorn::watch
