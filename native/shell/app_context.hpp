#pragma once
// The application's identity and window definitions, fixed at build time.
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace vorn::shell {

struct Identity {
  std::string_view product_name = "Talvenix";
  std::string_view version = VORN_VERSION;
  std::string_view identifier = "gg.vorn.desktop";
  std::string_view description = "Talvenix — learn languages through the games you play";
  std::string_view package_name = "vorn";
};

struct Rgba {
  unsigned char r, g, b, a;
};

struct WindowDefinition {
  std::string_view label;
  bool create;
  std::string_view url;
  std::string_view title;
  int width, height;
  std::optional<int> min_width, min_height;
  bool center;
  bool resizable;
  bool maximizable = true, minimizable = true, closable = true;
  bool visible = false;
  bool focus;
  bool focusable = true;
  bool decorations;
  bool shadow;
  bool transparent;
  bool always_on_top;
  bool visible_on_all_workspaces;
  bool content_protected;
  bool skip_taskbar;
  bool drag_drop_enabled;
  bool accept_first_mouse;
  std::optional<Rgba> background_color;
  bool background_throttling_disabled;
  // Hidden, the window stays mapped where no one sees it so its page keeps drawing: shown, it has its
  // frame at once (the Lens paints the captured screen the moment it opens).
  bool drawn_while_hidden = false;
};

struct AppContext {
  Identity identity;
  std::span<const WindowDefinition> windows;
};

// Built once at start on the context thread; read-only afterwards.
const AppContext& app_context();

const WindowDefinition* find_window_definition(std::string_view label);

// The window whose page is the document at `path` ("/overlay.html"; "/" is the origin's index), or
// nullptr for a document that no window shows.
const WindowDefinition* find_window_by_document(std::string_view path);

}  // namespace vorn::shell
