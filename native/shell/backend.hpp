#pragma once
// The narrow interface a backend (gtk, http) implements. The shell core knows nothing else of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/app_context.hpp"

namespace vorn::shell {

// StartDrag moves the window with the pointer whose primary button is down (a drag strip's press).
enum class WindowOp { Show, Hide, Focus, Unminimize, Minimize, StartDrag };

struct Bounds {
  int x, y, width, height;
};

// A picture a window shows beneath its page until the page draws its own: the Lens's capture, on screen
// from the overlay's first frame whatever its page is still doing. Shared with its owner, never copied.
struct Backdrop {
  std::string id;  // whose picture: a page done with an older one leaves a newer one alone
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<const std::uint8_t> rgba;  // width * height tightly packed RGBA pixels
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the event loop on the calling (main) thread until exit(); `ready` runs first, on that thread.
  virtual int run(std::function<void()> ready) = 0;
  virtual void exit(int code) = 0;
  // Runs `task` on the event-loop thread.
  virtual void post(std::function<void()> task) = 0;

  // Window operations run on the event-loop thread.
  virtual Status create_window(const WindowDefinition& definition) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual Status window_op(std::string_view label, WindowOp op) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual Status set_bounds(std::string_view label, Bounds bounds) = 0;
  virtual Result<Bounds> bounds(std::string_view) { return fail("window bounds are not available"); }
  // Maps a window without giving it the keyboard focus (the Lens and the Encounter popup over a game).
  // Virtual windows have no focus to keep: showing is all there is.
  virtual Status show_inactive(std::string_view label) { return window_op(label, WindowOp::Show); }
  // The window's X11 id; nullopt where windows are virtual.
  virtual Result<std::optional<std::uint64_t>> native_id(std::string_view label) {
    if (!has_window(label)) return fail("window not found");
    return std::optional<std::uint64_t>();
  }

  // Puts `backdrop` beneath the page of window `label` (from any thread; it shows from the window's next
  // frame), replacing any other; a hidden window drops its own. Backends whose pages draw every frame
  // themselves have nothing to show it with.
  virtual void set_backdrop(std::string_view, Backdrop) {}
  // Drops the backdrop of window `label` when it is still the picture `id`.
  virtual void drop_backdrop(std::string_view, std::string_view) {}

  // Whether `page` may speak through the window `label`'s view; the backend notes it as that view's
  // page. False for a page the view has left (its late requests must not come back).
  virtual bool admit_page(std::string_view, const std::string&) { return true; }

  // Delivers one message (JSON text of an event or a channel message) to one page.
  virtual void send_to_page(std::string_view page, std::string message) = 0;

  // Services the platform provides.
  virtual Result<std::string> clipboard_read() = 0;
  virtual Status clipboard_write(std::string text) = 0;
  virtual Status open_external(std::string_view url) = 0;
  // File dialogs answer a path, or null when cancelled. `options` as the pages send them.
  virtual Result<json> dialog(std::string_view kind, std::string_view window, const json& options) = 0;
};

}  // namespace vorn::shell
