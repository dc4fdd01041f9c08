/*
 * Puts a real shell, services and command dispatcher on top of a backend that opens no windows and
 * keeps what it is told in memory. A call becomes an IpcRequest for the shell, whose router is
 * dispatch_command, and the answer returns through a promise the caller waits on. What the shell
 * sends to pages lands in page_messages, from which events() picks the events. The TestApp
 * constructor sets the router before it opens the pages, because their listen requests already
 * travel the same way as a test's calls.
 */
#pragma once
// A whole App over a recording backend: commands run through the real shell core and dispatcher.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "app/setup.hpp"
#include "app/states.hpp"
#include "commands/command.hpp"
#include "settings/settings_store.hpp"
#include "support/temp_folder.hpp"

namespace vorn::testing {

// Every shared state, made as the program makes them at start over `config`; `tune` may put a test's
// own in place of one (an AI state aimed at the doubles) before an App sees them.
struct TestStates {
  explicit TestStates(const std::filesystem::path& config, const std::function<void(OwnedStates&)>& tune = {})
      : owned(load(config, tune)), view(owned.view()) {}

  // Members are initialised in the order they are declared, so `owned` must stay ahead of `view`,
  // which is made from it.
  OwnedStates owned;
  States view;

 private:
  // `tune` runs after loading and before the view is taken, so the view is made from whatever the
  // test put in. A failed load throws, as a constructor has no other way to answer it.
  static OwnedStates load(const std::filesystem::path& config, const std::function<void(OwnedStates&)>& tune) {
    auto loaded = load_states(config);
    if (!loaded) throw std::runtime_error(loaded.error().message);
    if (tune) tune(*loaded);
    // The explicit move is needed: the value sits inside the local result, so a plain return of it
    // would copy.
    return std::move(*loaded);
  }
};

// Everything happens at once on the calling thread: there is no event loop, and window operations
// only leave a record and, for some, a changed visibility.
class RecordingBackend : public shell::Backend {
 public:
  std::map<std::string, bool> visible;
  std::vector<std::pair<std::string, std::string>> window_ops;  // label, op
  std::vector<std::pair<std::string, json>> page_messages;      // page, message

  int run(std::function<void()> ready) override {
    ready();
    return 0;
  }
  void exit(int) override {}
  // The task has finished by the time post() returns, so a test needs no waiting for it; a task
  // that posts another runs that one nested inside itself.
  void post(std::function<void()> task) override { task(); }
  Status create_window(const shell::WindowDefinition& d) override {
    visible[std::string(d.label)] = false;
    return ok();
  }
  bool has_window(std::string_view label) override { return visible.contains(std::string(label)); }
  Status window_op(std::string_view label, shell::WindowOp op) override {
    // The operation's numeric value is the index, so the names must follow the order of the
    // WindowOp enumerators, and a new operator there needs its name here.
    static const char* names[] = {"show", "hide", "focus", "unminimize", "minimize", "start_dragging"};
    window_ops.emplace_back(std::string(label), names[static_cast<int>(op)]);
    // Only show and hide change the visibility; the other operations, minimize included, are just
    // recorded.
    if (op == shell::WindowOp::Show) visible[std::string(label)] = true;
    if (op == shell::WindowOp::Hide) visible[std::string(label)] = false;
    return ok();
  }
  Result<bool> is_visible(std::string_view label) override { return visible[std::string(label)]; }
  Status set_bounds(std::string_view, shell::Bounds) override { return ok(); }
  void send_to_page(std::string_view page, std::string message) override {
    page_messages.emplace_back(std::string(page), json::parse(message));
  }
  Result<std::string> clipboard_read() override { return clipboard; }
  Status clipboard_write(std::string text) override {
    clipboard = std::move(text);
    return ok();
  }
  Status open_external(std::string_view) override { return ok(); }
  // A test sets save_answer to choose what a save dialog answers. While it is empty, and for every
  // other kind, the answer is null.
  Result<json> dialog(std::string_view kind, std::string_view, const json&) override {
    if (kind == "save" && !save_answer.empty()) return json(save_answer);
    return json(nullptr);
  }
  std::string clipboard, save_answer;

  // Events delivered to pages, as (event, payload).
  std::vector<std::pair<std::string, json>> events() const {
    // The page is dropped, so an event sent to two pages appears twice here, in the order of
    // sending.
    std::vector<std::pair<std::string, json>> out;
    for (const auto& [page, m] : page_messages)
      if (m["type"] == "event") out.emplace_back(m["event"].get<std::string>(), m["payload"]);
    return out;
  }
};

struct TestApp {
  // The order of these members matters: each is built from the ones above it, the folder first and
  // the app last. Destruction runs the other way, so the folder is removed only after the app,
  // states and shell are gone.
  TempFolder temp{"vorn-app"};
  std::filesystem::path root = temp.path();
  RecordingBackend backend;
  shell::Shell shell{backend};
  TestStates states{root / "config"};
  App app{shell, states.view, runtime(), {}, {}};
  int hotkey_registrations = 0;

  TestApp() {
    std::filesystem::create_directories(root / "data");
    app.folders.config = root / "config";
    app.folders.data = app.folders.local_data = root / "data";
    app.folders.cache = root / "cache";
    shell.set_reveal_folders({root / "config", root / "data", root / "cache"});
    // Counts the requests instead of registering anything, so a test can check how often the
    // hotkeys were to be registered.
    app.platform.register_hotkeys = [this] { ++hotkey_registrations; };
    for (const auto& d : shell::app_context().windows) (void)backend.create_window(d);
    install_services(app);
    shell.set_command_router(
        [this](shell::IpcRequest& r, shell::Resolver& resolve) { return commands::dispatch_command(app, r, resolve); });
    // One page per window, each listening to every event the tests look at.
    for (const char* window : {"main", "overlay", "popup"}) {
      // These names must match the "page-" plus window that call_on() puts in its requests, or the
      // listens would be made for a page that was never opened.
      shell.page_opened(std::string("page-") + window, window);
      for (const char* event : {"settings://changed", "watch://status", "app://navigate"})
        if (auto listening = call_on(window, "plugin:event|listen", json{{"event", event}, {"handler", 1}}); !listening)
          throw std::runtime_error(std::string(window) + " cannot listen to " + event + ": " +
                                   listening.error().message);
    }
    // Drops whatever the setup sent, so a test finds only messages caused by its own calls.
    backend.page_messages.clear();
  }

  // Runs a request to its answer (asynchronous commands are waited for).
  Result<json> call_on(const std::string& window, const std::string& command, shell::Payload payload = json::object()) {
    shell::IpcRequest request;
    request.command = command;
    request.payload = std::move(payload);
    request.window = window;
    request.page = "page-" + window;
    // A promise can only be moved, so the shared pointer keeps the callback copyable, and it keeps
    // the promise alive until the answer comes, even from another thread. The callback may answer
    // once: a second set_value would throw.
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    shell.handle_ipc(std::move(request), [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
    auto result = future.get();
    // A command's error is handed on as it is; a success is JSON text, which is parsed for the
    // test.
    if (!result) return std::unexpected(result.error());
    return json::parse(*result);
  }
  // As a backend hands it over: the parsed body and the text it came as.
  Result<json> call_text(const std::string& command, const std::string& text) {
    shell::IpcRequest request;
    request.command = command;
    // Both forms come from the same text, so they agree. Malformed text throws here, before the
    // shell sees a request.
    request.payload = json::parse(text);
    request.json_text = text;
    request.window = "main";
    request.page = "page-main";
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    shell.handle_ipc(std::move(request), [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
    auto result = future.get();
    if (!result) return std::unexpected(result.error());
    return json::parse(*result);
  }
  Result<json> call(const std::string& command, shell::Payload payload = json::object()) {
    return call_on("main", command, std::move(payload));
  }
};

}  // namespace vorn::testing
