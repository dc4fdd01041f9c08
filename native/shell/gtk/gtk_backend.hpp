#pragma once
// The desktop backend: GTK3 windows with WebKitGTK 4.1 views on X11. Pages come from the app scheme
// (vorn://localhost/), served from the embedded asset table; commands arrive as POSTs to that scheme;
// events and channel messages go to a page by evaluating a call of its bridge.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <utility>

#include "shell/assets.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"

namespace vorn::shell::gtk {

inline constexpr std::string_view kScheme = "vorn";
inline constexpr std::string_view kOrigin = "vorn://localhost";

struct GtkOptions {
  std::string key;                        // the run's invoke key
  AssetScope asset_scope;                 // folders the asset protocol may read
  std::span<const EmbeddedAsset> assets;  // the app origin
  std::filesystem::path web_data;         // WebKit's storage (local storage, IndexedDB)
  std::filesystem::path web_cache;
  // The window-event rule for close requests: destroy the window with its page, hide it, or leave it shown
  // (the user thought better of it).
  enum class OnClose { Destroy, Hide, Stay };
  std::function<OnClose(std::string_view label)> on_close = [](std::string_view) { return OnClose::Destroy; };
};

class GtkBackend : public Backend {
 public:
  // Fails when no display can be opened.
  static Result<std::unique_ptr<GtkBackend>> create(GtkOptions options);
  ~GtkBackend() override;

  void attach(Shell& shell);
  // Called on the event-loop thread when the toolkit's display closes with an error (its server went
  // away); nothing more can be shown after it.
  void on_display_lost(std::function<void()> handler);

  int run(std::function<void()> ready) override;
  void exit(int code) override;
  void post(std::function<void()> task) override;

  Status create_window(const WindowDefinition& definition) override;
  bool has_window(std::string_view label) override;
  Status window_op(std::string_view label, WindowOp op) override;
  Result<bool> is_visible(std::string_view label) override;
  Status set_bounds(std::string_view label, Bounds bounds) override;
  Result<Bounds> bounds(std::string_view label) override;
  Status show_inactive(std::string_view label) override;
  Result<std::optional<std::uint64_t>> native_id(std::string_view label) override;

  void set_backdrop(std::string_view label, Backdrop backdrop) override;
  void drop_backdrop(std::string_view label, std::string_view id) override;
  // The picture window `label` shows beneath its page and when it first reached the screen (ms since
  // 1970), or nullopt when it shows none. Event-loop thread; used by the test control.
  std::optional<std::pair<std::string, std::optional<double>>> backdrop(std::string_view label);

  bool admit_page(std::string_view label, const std::string& page) override;
  void send_to_page(std::string_view page, std::string message) override;

  Result<std::string> clipboard_read() override;
  Status clipboard_write(std::string text) override;
  Status open_external(std::string_view url) override;
  Result<json> dialog(std::string_view kind, std::string_view window, const json& options) override;

  // Runs `body` (the body of an async function) in the page of a window and answers its result as
  // JSON text. Event-loop thread; used by the test control.
  void evaluate(std::string_view label, std::string body, std::function<void(Result<std::string>)> done);

  struct Impl;

 private:
  explicit GtkBackend(GtkOptions options);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::shell::gtk
