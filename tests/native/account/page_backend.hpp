#pragma once
// A backend without windows that keeps what the shell sends to pages, for tests and benchmarks.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace vorn::testing {

class PageBackend : public shell::Backend {
 public:
  int run(std::function<void()> ready) override {
    ready();
    return 0;
  }
  void exit(int) override {}
  void post(std::function<void()> task) override { task(); }
  Status create_window(const shell::WindowDefinition&) override { return ok(); }
  bool has_window(std::string_view) override { return true; }
  Status window_op(std::string_view, shell::WindowOp) override { return ok(); }
  Result<bool> is_visible(std::string_view) override { return true; }
  Status set_bounds(std::string_view, shell::Bounds) override { return ok(); }
  void send_to_page(std::string_view page, std::string message) override {
    std::lock_guard guard(lock_);
    messages_.emplace_back(std::string(page), std::move(message));
  }
  Result<std::string> clipboard_read() override { return std::string(); }
  Status clipboard_write(std::string) override { return ok(); }
  Status open_external(std::string_view) override { return ok(); }
  Result<json> dialog(std::string_view, std::string_view, const json&) override { return json(nullptr); }

  // Payloads of `event` as the pages receive their text (member order kept), per page, in order.
  std::vector<std::pair<std::string, std::string>> events(std::string_view event) const {
    std::lock_guard guard(lock_);
    std::vector<std::pair<std::string, std::string>> out;
    constexpr std::string_view kPayload = ",\"payload\":";
    for (const auto& [page, text] : messages_) {
      json m = json::parse(text);
      if (m["type"] != "event" || m["event"] != event) continue;
      auto at = text.rfind(kPayload);  // the payload is the message's last member
      out.emplace_back(page, text.substr(at + kPayload.size(), text.size() - at - kPayload.size() - 1));
    }
    return out;
  }
  void clear() {
    std::lock_guard guard(lock_);
    messages_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> messages_;
};

}  // namespace vorn::testing
