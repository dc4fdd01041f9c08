#pragma once
// The tray's Encounters check item, once the tray exists.
#include <functional>
#include <mutex>

namespace vorn {

struct TrayState {
  std::mutex lock;
  std::function<void(bool)> set_encounters_checked;  // empty until the tray is built

  void encounters_checked(bool on) {
    std::function<void(bool)> setter;
    {
      std::lock_guard guard(lock);
      setter = set_encounters_checked;
    }
    if (setter) setter(on);
  }
};

}  // namespace vorn
