#pragma once
// The loopback backend: the same shell core served over HTTP and WebSocket on 127.0.0.1, with virtual
// windows. Tests drive the real pages in a browser through it.
#include <cstdint>
#include <memory>
#include <string>

#include "shell/assets.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"

namespace vorn::shell::http {

struct HttpOptions {
  std::uint16_t port = 0;                 // 0: any free port
  std::string key;                        // the run's invoke key
  AssetScope asset_scope;                 // folders the asset protocol may read
  std::span<const EmbeddedAsset> assets;  // the app origin
  // The `/__shell/` hooks (scripted dialog answers, the virtual desktop's state) exist only in runs the
  // tests drive: a page holds the key and must never answer its own file dialogs.
  bool test_hooks = false;
};

class HttpBackend : public Backend {
 public:
  explicit HttpBackend(HttpOptions options);
  ~HttpBackend() override;

  // Binds the listening socket; the shell must be attached before requests arrive.
  Result<std::uint16_t> listen();
  void attach(Shell& shell);
  std::uint16_t port() const;

  int run(std::function<void()> ready) override;
  void exit(int code) override;
  void post(std::function<void()> task) override;

  Status create_window(const WindowDefinition& definition) override;
  bool has_window(std::string_view label) override;
  Status window_op(std::string_view label, WindowOp op) override;
  Result<bool> is_visible(std::string_view label) override;
  Status set_bounds(std::string_view label, Bounds bounds) override;
  Result<Bounds> bounds(std::string_view label) override;

  void send_to_page(std::string_view page, std::string message) override;

  Result<std::string> clipboard_read() override;
  Status clipboard_write(std::string text) override;
  Status open_external(std::string_view url) override;
  Result<json> dialog(std::string_view kind, std::string_view window, const json& options) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::shell::http
