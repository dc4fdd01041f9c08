/*
 * Holds the fixed table of windows and finds entries in it by label or by the document they show.
 * Both lookups go through `app_context` and return pointers into the table itself, which stay
 * valid for the whole run; nullptr means no entry matched.
 */
#include "shell/app_context.hpp"

namespace vorn::shell {

namespace {

// Initialisers must follow the member order of `WindowDefinition`. Members left out take their
// defaults there, so `visible` is false for all three windows and two have no minimum size.
constexpr std::array<WindowDefinition, 3> kWindows{{
    {.label = "main",
     .create = true,
     .url = "index.html",
     .title = "Talvenix",
     .width = 1320,
     .height = 860,
     .min_width = 980,
     .min_height = 640,
     .center = true,
     .resizable = true,
     .focus = true,
     .decorations = true,
     .shadow = true,
     .transparent = false,
     .always_on_top = false,
     .visible_on_all_workspaces = false,
     .content_protected = false,
     .skip_taskbar = false,
     .drag_drop_enabled = true,
     .accept_first_mouse = false,
     .background_color = Rgba{11, 13, 18, 255},
     .background_throttling_disabled = false},
    {.label = "overlay",
     .create = false,
     .url = "overlay.html",
     .title = "Talvenix Lens",
     .width = 800,
     .height = 600,
     .center = false,
     .resizable = false,
     .focus = true,
     .decorations = false,
     .shadow = false,
     .transparent = true,
     .always_on_top = true,
     .visible_on_all_workspaces = true,
     .content_protected = true,
     .skip_taskbar = true,
     .drag_drop_enabled = false,
     .accept_first_mouse = true,
     .background_throttling_disabled = true,
     .drawn_while_hidden = true},
    {.label = "popup",
     .create = false,
     .url = "popup.html",
     .title = "Talvenix Encounter",
     .width = 400,
     .height = 300,
     .center = false,
     .resizable = false,
     .focus = false,
     .decorations = false,
     .shadow = false,
     .transparent = true,
     .always_on_top = true,
     .visible_on_all_workspaces = true,
     .content_protected = true,
     .skip_taskbar = true,
     .drag_drop_enabled = false,
     .accept_first_mouse = true,
     .background_throttling_disabled = true},
}};

}  // namespace

const AppContext& app_context() {
  // The context holds a span over `kWindows`, not a copy, so the table needs static storage.
  static const AppContext context{Identity{}, kWindows};
  return context;
}

const WindowDefinition* find_window_definition(std::string_view label) {
  for (const auto& w : app_context().windows)
    if (w.label == label) return &w;
  return nullptr;
}

const WindowDefinition* find_window_by_document(std::string_view path) {
  // One leading slash is dropped because the table's URLs have none: "/popup.html" matches
  // "popup.html", and "/" becomes empty, then "index.html". The match is exact, so a path with a
  // query finds nothing.
  if (path.starts_with("/")) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  for (const auto& w : app_context().windows)
    if (w.url == path) return &w;
  return nullptr;
}

}  // namespace vorn::shell
