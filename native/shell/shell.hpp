#pragma once
// The shell core: windows, pages, events, channels, the shell's own services and the routing of IPC
// requests. Feature code reaches the desktop only through this class, never through a backend.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/backend.hpp"
#include "shell/ipc.hpp"
#include "shell/ipc_table.hpp"

namespace vorn::shell {

class Shell;

// One stream of messages to one page (the `onEvent` argument of a streaming command). Messages carry a
// running index so the page can put them back in order.
class Channel {
 public:
  Channel(Shell& shell, std::string page, std::uint64_t id) : shell_(&shell), page_(std::move(page)), id_(id) {}
  void send(const json& message);
  void close();  // sends the end marker after the last message
  std::uint64_t id() const { return id_; }

 private:
  Shell* shell_;
  std::string page_;
  std::uint64_t id_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> closed_{false};
};

// Routes the program's own commands: returns false when the name is not one of them.
using CommandRouter = std::function<bool(IpcRequest&, Resolver&)>;

class Shell {
 public:
  explicit Shell(Backend& backend);

  Backend& backend() { return backend_; }
  void set_command_router(CommandRouter router) { router_ = std::move(router); }
  // Serves the operations of one service's table, each handler called with `server` (the module's object
  // that serves them); set up before the event loop starts. The shell serves its own at construction.
  void add_service(std::span<const ServiceOperation> operations, std::shared_ptr<void> server = nullptr);
  // Every "plugin:SERVICE|OPERATION" something serves, the shell's own services included.
  std::vector<std::string> served_operations() const;

  // What a request must show to be heard: the run's invoke key, and the origin of the app's pages as
  // this backend serves them. Set by the backend before requests arrive.
  void set_ipc_gate(std::string key, std::string origin);

  // Every IPC request of every backend arrives here as it was carried, on the event-loop thread: the
  // origin and the invoke key are checked (the key in constant time), the calling window is taken
  // from the window definitions, the body is decoded as JSON or kept as raw bytes, and the request is
  // routed. Refusals answer 401, 403, 405, 409 or 400 and run nothing.
  void receive_ipc(IpcEnvelope envelope, Respond respond);

  // Routes a decoded request.
  void handle_ipc(IpcRequest request, Resolver resolve);

  // Pages come and go with their connection (http) or their load (gtk).
  void page_opened(const std::string& page, const std::string& window);
  void page_closed(const std::string& page);
  // Calls `task` with the id of every page that closes from now on, outside the shell's lock.
  void on_page_closed(std::function<void(const std::string& page)> task);
  std::optional<std::string> window_of_page(const std::string& page) const;

  // Events to every page, or to the pages of one window. Safe from any thread. `emit_to` answers how
  // many listeners it reached: none while the window's page does not listen yet.
  void emit(Event event, const json& payload);
  void emit(Event event, const JsonText& payload);
  size_t emit_to(std::string_view label, Event event, const json& payload);
  size_t emit_to(std::string_view label, Event event, const JsonText& payload);

  void send_to_page(const std::string& page, std::string message) { backend_.send_to_page(page, std::move(message)); }

  // Window operations; from another thread they run on the event-loop thread and are waited for.
  bool has_window(std::string_view label);
  Status create_window(const WindowDefinition& definition);
  // A window made on its first use or by create_pending_windows, whichever comes first; until then it
  // counts as an existing hidden window. Start-up keeps the windows the main page does not need off
  // its path this way.
  void create_later(const WindowDefinition& definition);
  // Makes every window still waiting (a failure is logged; the window then stays missing). Event-loop
  // thread.
  void create_pending_windows();
  // Run `task` once on the event-loop thread when a page of window `label` has first spoken to the shell
  // (page_opened), or has first finished loading (backends that load no pages of their own never report
  // that); at once when it already has.
  void when_opened(std::string_view label, std::function<void()> task);
  void when_loaded(std::string_view label, std::function<void()> task);
  // Run `task` once on the event-loop thread when window `label` has drawn its first frame after being
  // shown (a backend without frames reports the show itself); at once when it already has.
  void when_painted(std::string_view label, std::function<void()> task);
  // The backend's report that a window's page finished loading; event-loop thread.
  void page_loaded(std::string_view label);
  // The backend's report of a window's first frame after a show; any thread.
  void window_painted(std::string_view label);
  Status window_op(std::string_view label, WindowOp op);
  // Whether anything (the program or a page) has shown or hidden window `label` since start.
  bool shown_or_hidden(std::string_view label) const;
  Result<bool> is_visible(std::string_view label);
  Status set_bounds(std::string_view label, Bounds bounds);
  Status show_inactive(std::string_view label);
  Result<std::optional<std::uint64_t>> native_id(std::string_view label);
  // A picture beneath the page of window `label` until the page is done with it (see Backdrop).
  void set_backdrop(std::string_view label, Backdrop backdrop) { backend_.set_backdrop(label, std::move(backdrop)); }
  void drop_backdrop(std::string_view label, std::string_view id) { backend_.drop_backdrop(label, id); }
  // Visibility as the shell last saw it through its own window operations, read without waiting for the
  // event-loop thread (the encounter watcher's gates); nullopt for a window it never created.
  std::optional<bool> visible_hint(std::string_view label) const;

  void post(std::function<void()> task) { backend_.post(std::move(task)); }
  void mark_ui_thread() { ui_thread_ = std::this_thread::get_id(); }
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

  // Paths the save dialog returned to a window; `save_text_file` writes only to those.
  void grant_save_path(const std::string& window, const std::filesystem::path& path);
  bool take_save_grant(const std::string& window, const std::filesystem::path& path);

  // The folders whose items the opener may reveal (the program's config, data and cache folders).
  void set_reveal_folders(std::vector<std::filesystem::path> folders);

  // The one folder the opener's open_path admits: the program's config folder (the settings' "Data
  // folder"). Any other path is refused.
  void set_openable_folder(std::filesystem::path folder);

  // Addresses the opener was asked to open, in order (shown by the http backend to tests).
  std::vector<std::string> opened() const;

  // The shell's own service operations (services.cpp), with the access their handlers need.
  struct Own;

 private:
  struct Listener {
    std::uint64_t id;
    std::string page;
    std::string event;
    json handler;
  };

  template <class F>
  auto on_ui(F&& task) -> decltype(task());
  size_t deliver(std::optional<std::string_view> label, std::string_view event, const std::string& payload_text);
  Result<std::filesystem::path> folder_to_reveal(const std::string& path) const;
  Result<json> settled(std::string_view label, Status changed);  // after a window change: notes visibility
  void note_visibility(std::string_view label);                  // event-loop thread
  void note_shown_or_hidden(std::string_view label);
  Status realize(std::string_view label);  // event-loop thread: makes the window if it waits
  // Event-loop thread. A window shown on top of everything that takes the keyboard (the Lens over a game)
  // keeps it: a request to focus another window would leave it on the screen deaf to its keys.
  bool focus_held_above(std::string_view label);
  Status focus(std::string_view label);
  enum class Milestone { Opened, Loaded, Painted };
  void wait_for(Milestone milestone, std::string_view label, std::function<void()> task);
  void reached(Milestone milestone, std::string_view label);

  Backend& backend_;
  std::string ipc_key_, app_origin_;  // set once, before the event loop runs
  CommandRouter router_;
  struct Served {
    const ServiceOperation* operation;
    std::shared_ptr<void> server;
  };
  std::map<std::string, Served, std::less<>> services_;  // by "plugin:SERVICE|OPERATION"
  std::thread::id ui_thread_;

  mutable std::mutex lock_;                   // guards everything below
  std::map<std::string, std::string> pages_;  // page id -> window label
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_ = 1;
  std::vector<std::shared_ptr<const std::function<void(const std::string&)>>> page_closed_tasks_;
  std::map<std::string, std::set<std::filesystem::path>> save_grants_;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> reveal_folders_;
  std::filesystem::path openable_folder_;
  std::map<std::string, bool, std::less<>> visibility_;
  std::set<std::string, std::less<>> shown_or_hidden_;
  std::vector<const WindowDefinition*> pending_;  // windows made on first use
  struct Waiting {
    Milestone milestone;
    std::string label;
    std::function<void()> task;
  };
  std::vector<Waiting> waiting_;
  std::set<std::pair<Milestone, std::string>> milestones_;  // reached by a page of that window
};

}  // namespace vorn::shell
