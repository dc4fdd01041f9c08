/*
 * Gives a watch loop its surroundings without a desktop: windows kept in a map, a screen and OCR
 * answers set by the test, and a settings file in a temporary folder. World joins the virtual
 * windows to a real shell, states and runtime, while a test makes FakeSources apart and hands it
 * to the watcher. Events travel from the shell through send_to_page into the backend's lists,
 * where tests count them. The loop and the test run on different threads, so the methods here take
 * a lock around what both sides touch.
 */
#pragma once
// The watcher's world for tests: an App over virtual windows, a runtime of its own, and screen sources
// the test controls.

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/log.hpp"
#include "lens/lens_state.hpp"
#include "ocr/engine.hpp"
#include "settings/settings_store.hpp"
#include "shell/app.hpp"
#include "shell/app_context.hpp"
#include "shell/tray_state.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"
#include "watch/limits.hpp"
#include "watch/scan.hpp"
#include "watch/watch_state.hpp"

namespace vorn::watch::testing {

namespace fs = std::filesystem;

// Windows that only remember; safe from any thread.
class VirtualBackend : public shell::Backend {
 public:
  struct Window {
    bool visible = false;
    shell::Bounds bounds{0, 0, 0, 0};
  };
  // Calls ready at once and returns, since there is no event loop to keep going.
  int run(std::function<void()> ready) override {
    ready();
    return 0;
  }
  void exit(int) override {}
  // Runs the task on the caller's thread before returning, so an event sent by the task is already
  // in the lists when the call ends. The lock must not be held here: a task that reaches
  // send_to_page or window_op takes it, and one thread cannot lock a std::mutex twice.
  void post(std::function<void()> task) override { task(); }
  Status create_window(const shell::WindowDefinition& d) override {
    std::lock_guard guard(lock);
    // A label that already exists keeps its window, with its visibility and bounds.
    windows.try_emplace(std::string(d.label));
    return ok();
  }
  bool has_window(std::string_view label) override {
    std::lock_guard guard(lock);
    return windows.contains(std::string(label));
  }
  Status window_op(std::string_view label, shell::WindowOp op) override {
    std::lock_guard guard(lock);
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return fail("window not found");
    // Any other operation on a known window succeeds and changes nothing.
    if (op == shell::WindowOp::Show) it->second.visible = true;
    if (op == shell::WindowOp::Hide) it->second.visible = false;
    return ok();
  }
  Result<bool> is_visible(std::string_view label) override {
    std::lock_guard guard(lock);
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return fail("window not found");
    return it->second.visible;
  }
  Status set_bounds(std::string_view label, shell::Bounds bounds) override {
    std::lock_guard guard(lock);
    auto it = windows.find(std::string(label));
    if (it == windows.end()) return fail("window not found");
    it->second.bounds = bounds;
    return ok();
  }
  void send_to_page(std::string_view, std::string message) override {
    std::lock_guard guard(lock);
    messages.push_back(json::parse(message));
    // The payload as written, for checks of member order: the shell appends it last.
    auto at = message.find("\"payload\":");
    // Skips the 10 characters of the key and drops the message's closing brace. For {"payload":1},
    // at is 1 and the size is 13, so substr(11, 1) leaves 1.
    raw_payloads.push_back(message.substr(at + 10, message.size() - at - 11));
  }
  Result<std::string> clipboard_read() override { return std::string(); }
  Status clipboard_write(std::string) override { return ok(); }
  Status open_external(std::string_view) override { return ok(); }
  Result<json> dialog(std::string_view, std::string_view, const json&) override { return json(nullptr); }

  // Hands out a copy, so the caller reads it without the lock. A label that was not created is
  // added as a hidden window, and has_window finds it from then on.
  Window window(const std::string& label) {
    std::lock_guard guard(lock);
    return windows[label];
  }
  // (event, payload) of every event delivered so far.
  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard guard(lock);
    std::vector<std::pair<std::string, json>> out;
    for (const auto& m : messages) out.emplace_back(m["event"], m["payload"]);
    return out;
  }

  std::mutex lock;
  std::map<std::string, Window> windows;
  std::vector<json> messages;
  // Entry i is the payload text of messages[i]: both lists grow together under one lock, so an
  // index found in one serves for the other.
  std::vector<std::string> raw_payloads;
};

// A screen the test sets, and OCR that answers set lines (or the real engine when `real_ocr`).
class FakeSources : public Sources {
 public:
  Status capture(std::optional<std::uint32_t>, Frame& frame) override {
    std::lock_guard guard(lock);
    // Counted before the error check, so a test can wait on failed attempts too. A failure leaves
    // the frame as it was.
    ++captures;
    if (!capture_error.empty()) return fail(capture_error);
    frame.monitor = monitor;
    frame.picture = picture;
    return ok();
  }
  Result<ocr::OcrResult> recognize(const capture::Capture& shot, const ocr::OcrOptions& options) override;
  std::optional<platform::ForegroundApp> foreground() override {
    std::lock_guard guard(lock);
    return game;
  }
  bool popup_focused(std::optional<std::uint64_t>) override { return focused.load(); }
  bool own_window_in_front() override { return own_in_front.load(); }

  void show(capture::Capture next) {
    std::lock_guard guard(lock);
    picture = std::move(next);
  }
  int capture_count() {
    std::lock_guard guard(lock);
    return captures;
  }
  int recognition_count() {
    std::lock_guard guard(lock);
    return recognitions;
  }

  std::mutex lock;
  platform::MonitorInfo monitor{7, "fake", 0, 0, 1920, 1080, 1.0, false};
  capture::Capture picture;
  std::string capture_error, ocr_error;
  bool real_ocr = false;
  std::vector<ocr::OcrLine> lines;
  std::optional<platform::ForegroundApp> game;
  // Read without the lock, hence atomic: a test may change them while the loop runs.
  std::atomic<bool> focused{false}, own_in_front{false};
  int captures = 0, recognitions = 0;
};

inline Result<ocr::OcrResult> FakeSources::recognize(const capture::Capture& shot, const ocr::OcrOptions& options) {
  {
    // The lock covers the set answers and is let go before real OCR, so a slow recognition does
    // not hold up captures or the counters. A set error wins even when real_ocr is on.
    std::lock_guard guard(lock);
    ++recognitions;
    if (!ocr_error.empty()) return fail(ocr_error);
    if (!real_ocr) {
      ocr::OcrResult result;
      result.width = shot.width;
      result.height = shot.height;
      result.lines = lines;
      result.elapsed_ms = 12;
      return result;
    }
  }
  return ocr::recognize(shot, options);
}

// A flat picture of one grey level.
inline capture::Capture flat(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
  capture::Capture c;
  c.width = width;
  c.height = height;
  // All four bytes of a pixel get the level, alpha included. Widening the first factor keeps the
  // product out of 32-bit arithmetic.
  c.rgba.assign(std::size_t(width) * height * 4, level);
  return c;
}

class World {
 public:
  // Without the popup its page is still opened, but the shell has no window of that label, which
  // is how tests reach the "popup window missing" errors.
  explicit World(json settings = json::object(), bool with_popup = true) : root(settings_in(folder, settings)) {
    for (const char* label : {"main", "overlay", "popup"}) {
      if (std::string_view(label) == "popup" && !with_popup) continue;
      (void)shell.create_window(*shell::find_window_definition(label));
    }
    // Events to every window are heard in `main`, the popup's own in `popup`: each arrives once.
    shell.page_opened("page-main", "main");
    shell.page_opened("page-popup", "popup");
    for (const char* event : {"watch://status", "encounter://hit", "settings://changed"})
      listen("page-main", "main", event);
    listen("page-popup", "popup", "encounter://show");
  }
  ~World() {
    runtime.reset();  // before the states its tasks use
  }

  WatchState& watch() { return states.view.watch; }
  settings::SettingsStore& settings() { return states.view.settings; }
  void set_terms(std::vector<PreparedForm> forms) {
    // Exclusive, because a running loop may be reading the terms.
    std::unique_lock guard(watch().terms_lock);
    watch().terms = std::move(forms);
  }

  ::vorn::testing::TempFolder folder{"vorn-watch"};
  // Initialising root writes settings.json into folder, so folder must be declared before it and
  // states after it: members are built in the order declared. folder, built first, is also removed
  // last, after the states that use its files.
  fs::path root;
  VirtualBackend backend;
  shell::Shell shell{backend};
  ::vorn::testing::TestStates states{root / "config"};
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(2, 8);
  App app{shell, states.view, *runtime, {}, {}};

 private:
  // The settings file is in place before the states load it.
  static fs::path settings_in(const ::vorn::testing::TempFolder& folder, const json& settings) {
    folder.write("config/settings.json", settings.dump());
    return folder.path();
  }
  // Subscribes as a page would, through an IPC request whose answer is dropped. A test that counts
  // another event has to add it to the calls in the constructor.
  void listen(const std::string& page, const std::string& window, const char* event) {
    shell::IpcRequest request;
    request.command = "plugin:event|listen";
    request.payload = json{{"event", event}, {"handler", 1}};
    request.window = window;
    request.page = page;
    shell.handle_ipc(std::move(request), [](Result<std::string>) {});
  }
};

// Log records written while alive, for checks of warnings.
class LogCapture {
 public:
  // Logging is set for the whole process, so keep one LogCapture alive at a time: a second takes
  // over the records, and its destructor puts the defaults back for both. The destructor's body
  // runs before folder_ is removed, so logging has moved off the file by then.
  LogCapture() { log::init_with(log::parse_filter("info"), log::Style::Never, path_); }
  ~LogCapture() { log::init_with(log::parse_filter(log::kDefaultFilter), log::Style::Never, {}); }
  // Reads the file from its start on each call, so a later call also sees the records added since.
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  ::vorn::testing::TempFolder folder_{"vorn-watch-log"};
  fs::path path_ = folder_ / "watch.log";
};

}  // namespace vorn::watch::testing
