#include "shell/acl.hpp"

#include <algorithm>
#include <array>

namespace vorn::shell {

namespace {

enum class Windows { All, MainOnly };

struct Grant {
  std::string_view key;
  Windows windows;
};

// Granted operations. Operations the pages never call are left out.
constexpr std::array kGrants = {
    Grant{"plugin:app|bundle_type", Windows::All},
    Grant{"plugin:app|identifier", Windows::All},
    Grant{"plugin:app|name", Windows::All},
    Grant{"plugin:app|register_listener", Windows::All},
    Grant{"plugin:app|remove_listener", Windows::All},
    Grant{"plugin:app|shell_version", Windows::All},
    Grant{"plugin:app|supports_multiple_windows", Windows::All},
    Grant{"plugin:app|version", Windows::All},
    Grant{"plugin:clipboard-manager|read_image", Windows::All},
    Grant{"plugin:clipboard-manager|read_text", Windows::All},
    Grant{"plugin:clipboard-manager|write_text", Windows::All},
    Grant{"plugin:dialog|message", Windows::All},
    Grant{"plugin:dialog|open", Windows::All},
    Grant{"plugin:dialog|save", Windows::All},
    Grant{"plugin:event|emit", Windows::All},
    Grant{"plugin:event|emit_to", Windows::All},
    Grant{"plugin:event|listen", Windows::All},
    Grant{"plugin:event|unlisten", Windows::All},
    Grant{"plugin:opener|open_path", Windows::All},
    Grant{"plugin:opener|open_url", Windows::All},
    Grant{"plugin:opener|reveal_item_in_dir", Windows::All},
    Grant{"plugin:process|restart", Windows::MainOnly},
    Grant{"plugin:sql|close", Windows::All},
    Grant{"plugin:sql|execute", Windows::All},
    Grant{"plugin:sql|load", Windows::All},
    Grant{"plugin:sql|select", Windows::All},
    Grant{"plugin:updater|check", Windows::MainOnly},
    Grant{"plugin:updater|download", Windows::MainOnly},
    Grant{"plugin:updater|download_and_install", Windows::MainOnly},
    Grant{"plugin:updater|install", Windows::MainOnly},
    Grant{"plugin:window|close", Windows::All},
    Grant{"plugin:window|hide", Windows::All},
    Grant{"plugin:window|is_visible", Windows::All},
    Grant{"plugin:window|minimize", Windows::All},
    Grant{"plugin:window|outer_position", Windows::All},
    Grant{"plugin:window|outer_size", Windows::All},
    Grant{"plugin:window|set_focus", Windows::All},
    Grant{"plugin:window|set_position", Windows::All},
    Grant{"plugin:window|set_size", Windows::All},
    Grant{"plugin:window|show", Windows::All},
    Grant{"plugin:window|start_dragging", Windows::All},
    Grant{"plugin:window|title", Windows::All},
    Grant{"plugin:window|unminimize", Windows::All},
};

constexpr std::array<std::string_view, 16> kServices = {
    "app",      "clipboard-manager", "dialog",  "event",  "global-shortcut", "image",   "menu",    "opener",
    "path",     "process",           "resources", "sql",  "tray",            "updater", "webview", "window"};

constexpr std::array<std::string_view, 3> kWindowLabels = {"main", "overlay", "popup"};

}  // namespace

std::optional<std::string_view> service_of(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  auto rest = key.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return rest.substr(0, bar);
}

std::optional<std::string_view> operation_of(std::string_view key) {
  auto bar = key.find('|');
  if (!key.starts_with("plugin:") || bar == std::string_view::npos) return std::nullopt;
  return key.substr(bar + 1);
}

bool is_known_service(std::string_view service) {
  return std::find(kServices.begin(), kServices.end(), service) != kServices.end();
}

std::optional<std::string> check_permission(std::string_view key, std::string_view window, bool app_origin) {
  bool known_window = std::find(kWindowLabels.begin(), kWindowLabels.end(), window) != kWindowLabels.end();
  if (app_origin && known_window) {
    for (const auto& grant : kGrants) {
      if (grant.key != key) continue;
      if (grant.windows == Windows::All || window == "main") return std::nullopt;
    }
  }
  return "Command " + std::string(key) + " not allowed by ACL";
}

bool opener_allows_url(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) return true;
  return false;
}

}  // namespace vorn::shell
