#pragma once
// The tray's Encounters check item, once the tray exists.
#include <functional>
#include <mutex>

namespace vorn {

struct TrayState {
  std::mutex lock;
  std::function<void(bool)> set_encounters_checked;  // empty until the tray is built

  // The setter is copied under the lock and called after it: the mark is set on the event-loop thread,
  // and waiting for that thread while holding the lock would deadlock against a click on the item.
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
