#pragma once
// The notification-area icon and its menu (a status-notifier item through libayatana-appindicator).
// Everything here runs on the GTK event-loop thread unless said otherwise.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/linux/hotkeys.hpp"

namespace vorn::platform {

// What shows the tray icon on this desktop: a status-notifier host (through its watcher on D-Bus), else an
// XEmbed system tray (the owner of _NET_SYSTEM_TRAY_S<screen>), which the indicator library falls back to.
enum class TrayHost { StatusNotifier, XEmbed, Absent };

// Asks the session bus (waiting at most half a second) and the X server. Any thread.
TrayHost tray_host();

// How the log names it: "the status-notifier host", "the XEmbed system tray", "no tray".
std::string_view tray_host_name(TrayHost host);

struct TrayEntry {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool checked = false;
  std::optional<Accelerator> accelerator;  // shown beside the item only
};

struct TrayDefinition {
  std::string id;                  // "vorn-tray"; also the icon's file name
  std::filesystem::path icon_png;  // the picture, written by the caller
  std::string tooltip;
  std::vector<TrayEntry> entries;
};

class Tray {
 public:
  // `on_click` runs on the event-loop thread with the clicked item's id.
  static Result<std::unique_ptr<Tray>> create(TrayDefinition definition,
                                              std::function<void(const std::string& id)> on_click);
  ~Tray();

  // Sets a check item's mark without running the click handler.
  void set_checked(const std::string& id, bool on);
  // Does what a click on the item does (the test control uses it).
  void activate(const std::string& id);
  // The marks and texts of the menu as it stands, for checks.
  std::vector<TrayEntry> entries() const;

  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::platform
