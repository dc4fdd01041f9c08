#include "shell/shell.hpp"

#include <algorithm>
#include <future>

#include "core/files.hpp"
#include "core/log.hpp"
#include "shell/acl.hpp"
#include "shell/ipc_table.hpp"
#include "shell/assets.hpp"
#include "shell/barrier.hpp"

namespace vorn::shell {

std::string reply_text(const Reply& reply) {
  if (const auto* text = std::get_if<JsonText>(&reply)) return text->text;
  return jsonx::dump(std::get<json>(reply));
}

// ---- channels

std::optional<std::uint64_t> channel_id(const json& value) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : std::string_view(text).substr(prefix.size())) {
    if (c < '0' || c > '9' || id > (UINT64_MAX - 9) / 10) return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return id;
}

void Channel::send(const json& message) {
  if (closed_) return;
  auto index = next_++;
  shell_->send_to_page(page_,
                       jsonx::dump(json{{"type", "channel"}, {"id", id_}, {"index", index}, {"message", message}}));
}

void Channel::close() {
  if (closed_.exchange(true)) return;
  auto index = next_++;
  shell_->send_to_page(page_, jsonx::dump(json{{"type", "channel"}, {"id", id_}, {"index", index}, {"end", true}}));
}

// ---- core

namespace {

const json& args_of(const IpcRequest& request) {
  static const json empty = json::object();
  const json* args = std::get_if<json>(&request.payload);
  return args && args->is_object() ? *args : empty;
}

}  // namespace

Shell::Shell(Backend& backend) : backend_(backend), ui_thread_(std::this_thread::get_id()) {
  serve_app();
  serve_clipboard();
  serve_dialogs();
  serve_events();
  serve_opener();
  serve_windows();
}

void Shell::add_service(std::string_view service, std::vector<ServedOperation> operations) {
  for (auto& op : operations)
    services_["plugin:" + std::string(service) + "|" + std::string(op.name)] = std::move(op.handler);
}

std::vector<std::string> Shell::served_operations() const {
  std::vector<std::string> keys;
  for (const auto& [key, handler] : services_) keys.push_back(key);
  return keys;
}

template <class F>
auto Shell::on_ui(F&& task) -> decltype(task()) {
  if (on_ui_thread()) return task();
  using R = decltype(task());
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  backend_.post([promise, task = std::forward<F>(task)]() mutable { promise->set_value(task()); });
  return future.get();
}

bool Shell::has_window(std::string_view label) {
  return on_ui([&, label = std::string(label)] { return realize(label) && backend_.has_window(label); });
}

Status Shell::create_window(const WindowDefinition& definition) {
  return on_ui([&]() -> Status {
    VORN_CHECK(realize(definition.label));
    auto created = backend_.create_window(definition);
    note_visibility(definition.label);
    return created;
  });
}

void Shell::create_later(const WindowDefinition& definition) {
  std::lock_guard guard(lock_);
  pending_.push_back(&definition);
  visibility_.insert_or_assign(std::string(definition.label), false);
}

void Shell::create_pending_windows() {
  std::vector<std::string> labels;
  {
    std::lock_guard guard(lock_);
    for (const auto* definition : pending_) labels.emplace_back(definition->label);
  }
  for (const auto& label : labels)
    if (auto created = realize(label); !created)
      log::error("vorn_lib::shell", "cannot create the {} window: {}", label, created.error().message);
}

Status Shell::realize(std::string_view label) {
  const WindowDefinition* definition = nullptr;
  {
    std::lock_guard guard(lock_);
    auto it = std::ranges::find(pending_, label, &WindowDefinition::label);
    if (it == pending_.end()) return ok();
    definition = *it;
    pending_.erase(it);
  }
  auto created = backend_.create_window(*definition);
  note_visibility(label);
  return created;
}

void Shell::when_opened(std::string_view label, std::function<void()> task) {
  wait_for(Milestone::Opened, label, std::move(task));
}

void Shell::when_loaded(std::string_view label, std::function<void()> task) {
  wait_for(Milestone::Loaded, label, std::move(task));
}

void Shell::when_painted(std::string_view label, std::function<void()> task) {
  wait_for(Milestone::Painted, label, std::move(task));
}

void Shell::page_loaded(std::string_view label) { reached(Milestone::Loaded, label); }

void Shell::window_painted(std::string_view label) { reached(Milestone::Painted, label); }

void Shell::wait_for(Milestone milestone, std::string_view label, std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    if (!milestones_.contains({milestone, std::string(label)})) {
      waiting_.push_back({milestone, std::string(label), std::move(task)});
      return;
    }
  }
  backend_.post(std::move(task));
}

void Shell::reached(Milestone milestone, std::string_view label) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard guard(lock_);
    milestones_.emplace(milestone, std::string(label));
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->milestone != milestone || it->label != label) {
        ++it;
        continue;
      }
      due.push_back(std::move(it->task));
      it = waiting_.erase(it);
    }
  }
  for (auto& task : due) backend_.post(std::move(task));
}

bool Shell::focus_held_above(std::string_view label) {
  for (const auto& other : app_context().windows) {
    if (other.label == label || !other.focus || !other.always_on_top || !backend_.has_window(other.label)) continue;
    if (backend_.is_visible(other.label).value_or(false)) return true;
  }
  return false;
}

Status Shell::focus(std::string_view label) {
  if (focus_held_above(label)) {
    log::debug("vorn_lib::shell", "{} not focused: a window above it has the keyboard", label);
    return ok();
  }
  return backend_.window_op(label, WindowOp::Focus);
}

Status Shell::window_op(std::string_view label, WindowOp op) {
  return on_ui([&, label = std::string(label)]() -> Status {
    VORN_CHECK(realize(label));
    auto done = op == WindowOp::Focus ? focus(label) : backend_.window_op(label, op);
    note_visibility(label);
    if (op == WindowOp::Show || op == WindowOp::Hide) note_shown_or_hidden(label);
    return done;
  });
}

void Shell::note_shown_or_hidden(std::string_view label) {
  std::lock_guard guard(lock_);
  shown_or_hidden_.emplace(label);
}

bool Shell::shown_or_hidden(std::string_view label) const {
  std::lock_guard guard(lock_);
  return shown_or_hidden_.contains(label);
}

Result<bool> Shell::is_visible(std::string_view label) {
  return on_ui([&, label = std::string(label)]() -> Result<bool> {
    VORN_CHECK(realize(label));
    return backend_.is_visible(label);
  });
}

Status Shell::set_bounds(std::string_view label, Bounds bounds) {
  return on_ui([&, label = std::string(label)]() -> Status {
    VORN_CHECK(realize(label));
    return backend_.set_bounds(label, bounds);
  });
}

Status Shell::show_inactive(std::string_view label) {
  return on_ui([&, label = std::string(label)]() -> Status {
    VORN_CHECK(realize(label));
    auto done = backend_.show_inactive(label);
    note_visibility(label);
    return done;
  });
}

void Shell::note_visibility(std::string_view label) {
  auto visible = backend_.is_visible(label);
  std::lock_guard guard(lock_);
  if (visible)
    visibility_.insert_or_assign(std::string(label), *visible);
  else if (auto it = visibility_.find(label); it != visibility_.end())
    visibility_.erase(it);
}

std::optional<bool> Shell::visible_hint(std::string_view label) const {
  std::lock_guard guard(lock_);
  auto it = visibility_.find(label);
  if (it == visibility_.end()) return std::nullopt;
  return it->second;
}

Result<std::optional<std::uint64_t>> Shell::native_id(std::string_view label) {
  return on_ui([&, label = std::string(label)]() -> Result<std::optional<std::uint64_t>> {
    VORN_CHECK(realize(label));
    return backend_.native_id(label);
  });
}

void Shell::page_opened(const std::string& page, const std::string& window) {
  {
    std::lock_guard guard(lock_);
    pages_[page] = window;
  }
  reached(Milestone::Opened, window);
}

void Shell::page_closed(const std::string& page) {
  std::lock_guard guard(lock_);
  pages_.erase(page);
  std::erase_if(listeners_, [&](const Listener& l) { return l.page == page; });
}

std::optional<std::string> Shell::window_of_page(const std::string& page) const {
  std::lock_guard guard(lock_);
  auto it = pages_.find(page);
  if (it == pages_.end()) return std::nullopt;
  return it->second;
}

void Shell::emit(Event event, const json& payload) { deliver(std::nullopt, event_name(event), jsonx::dump(payload)); }
void Shell::emit(Event event, const JsonText& payload) { deliver(std::nullopt, event_name(event), payload.text); }
size_t Shell::emit_to(std::string_view label, Event event, const json& payload) {
  return deliver(label, event_name(event), jsonx::dump(payload));
}
size_t Shell::emit_to(std::string_view label, Event event, const JsonText& payload) {
  return deliver(label, event_name(event), payload.text);
}

size_t Shell::deliver(std::optional<std::string_view> label, std::string_view event, const std::string& payload_text) {
  std::vector<std::pair<std::string, std::string>> messages;
  {
    std::lock_guard guard(lock_);
    for (const auto& l : listeners_) {
      if (l.event != event) continue;
      if (label) {
        auto page = pages_.find(l.page);
        if (page == pages_.end() || page->second != *label) continue;
      }
      std::string text = R"({"type":"event","event":)" + jsonx::dump(json(l.event)) + R"(,"id":)" +
                         std::to_string(l.id) + R"(,"handler":)" + jsonx::dump(l.handler) + R"(,"payload":)" +
                         payload_text + "}";
      messages.emplace_back(l.page, std::move(text));
    }
  }
  for (auto& [page, text] : messages) backend_.send_to_page(page, std::move(text));
  return messages.size();
}

void Shell::grant_save_path(const std::string& window, const std::filesystem::path& path) {
  std::lock_guard guard(lock_);
  save_grants_[window].insert(path.lexically_normal());
}

bool Shell::take_save_grant(const std::string& window, const std::filesystem::path& path) {
  std::lock_guard guard(lock_);
  auto it = save_grants_.find(window);
  return it != save_grants_.end() && it->second.erase(path.lexically_normal()) > 0;
}

std::vector<std::string> Shell::opened() const {
  std::lock_guard guard(lock_);
  return opened_;
}

// ---- IPC intake

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

namespace {

// The path of an address of `origin` ("http://127.0.0.1:5173/overlay.html?key=…" gives
// "/overlay.html"), or nullopt for an address of another origin.
std::optional<std::string_view> path_in_origin(std::string_view address, std::string_view origin) {
  if (origin.empty() || !address.starts_with(origin)) return std::nullopt;
  auto rest = address.substr(origin.size());
  if (!rest.starts_with('/')) return std::nullopt;
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

void Shell::set_ipc_gate(std::string key, std::string origin) {
  ipc_key_ = std::move(key);
  app_origin_ = std::move(origin);
}

void Shell::receive_ipc(IpcEnvelope envelope, Respond respond) {
  auto refuse = [&](int status, std::string_view why) { respond(status, jsonx::dump(json(std::string(why)))); };
  auto header = [&](const char* name) -> const std::string* {
    auto it = envelope.headers.find(name);
    return it == envelope.headers.end() ? nullptr : &it->second;
  };

  // Only pages of our own origin, only with the run's key.
  if (const auto* origin = header("origin"); origin && *origin != app_origin_) return refuse(403, "forbidden origin");
  const auto* key = header("x-vorn-key");
  if (ipc_key_.empty() || !key || !same_secret(*key, ipc_key_)) return refuse(401, "missing or wrong key");
  if (envelope.method != "POST") return refuse(405, "use POST");

  // The calling window comes from the window definitions, never from what the page says of itself.
  const WindowDefinition* window = nullptr;
  if (envelope.view) {
    window = find_window_definition(*envelope.view);
  } else if (const auto* referrer = header("referer")) {
    if (auto path = path_in_origin(*referrer, app_origin_)) window = find_window_by_document(*path);
  }
  if (!window) return refuse(400, "unknown window");
  const std::string label(window->label);
  const auto* page = header("x-vorn-page");
  if (!page || page->empty() || page->size() > 100) return refuse(400, "missing page");
  if (auto known = window_of_page(*page); (known && *known != label) || !backend_.admit_page(label, *page))
    return refuse(409, "not this view's page");
  page_opened(*page, label);

  IpcRequest request;
  request.command = percent_decode(envelope.command);
  request.window = label;
  request.page = *page;
  if (const auto* type = header("content-type"); type && type->starts_with("application/json")) {
    if (!envelope.body.empty()) {
      auto parsed = jsonx::parse(envelope.body);
      if (!parsed) return refuse(400, "invalid JSON body");
      request.payload = std::move(*parsed);
      request.json_text = std::move(envelope.body);
    }
  } else {
    request.payload = Bytes(envelope.body.begin(), envelope.body.end());
  }
  request.headers = std::move(envelope.headers);
  handle_ipc(std::move(request), [respond = std::move(respond)](Result<std::string> result) {
    if (result)
      respond(200, std::move(*result));
    else
      respond(400, jsonx::dump(json(result.error().message)));
  });
}

// ---- IPC routing

void Shell::handle_ipc(IpcRequest request, Resolver resolve) {
  const std::string& key = request.command;
  if (auto service = service_of(key)) {
    if (!is_known_service(*service)) return resolve(fail("plugin " + std::string(*service) + " not found"));
    if (auto refusal = check_permission(key, request.window, request.app_origin)) return resolve(fail(*refusal));
    auto served = services_.find(key);
    if (served == services_.end()) return resolve(fail(key + " is not available yet"));
    std::string op(*operation_of(key));
    auto handled = barrier(key, [&]() -> Status {
      served->second(request, op, resolve);
      return ok();
    });
    if (!handled) resolve(std::unexpected(handled.error()));
    return;
  }
  if (router_ && router_(request, resolve)) return;
  resolve(fail("Command " + key + " not found"));
}

namespace {

Result<std::string> text_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return fail(std::string("missing or invalid `") + name + "`");
  return it->get<std::string>();
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// The shell's own services answer at once, from the request's arguments.
using Answer = std::function<Result<json>(const IpcRequest& request, std::string_view op, const json& args)>;

ServiceHandler at_once(Answer answer) {
  return [answer = std::move(answer)](IpcRequest& request, std::string_view op, Resolver& resolve) {
    auto result = answer(request, op, args_of(request));
    if (!result) return resolve(std::unexpected(result.error()));
    resolve(jsonx::dump(*result));
  };
}

ServiceHandler constant(json value) {
  return at_once(
      [value = std::move(value)](const IpcRequest&, std::string_view, const json&) -> Result<json> { return value; });
}

}  // namespace

void Shell::serve_app() {
  // bundle_type and the listener registrations have nothing to say here
  add_service("app", {{"bundle_type", constant(nullptr)},
                      {"identifier", constant("gg.vorn.desktop")},
                      {"name", constant("Talvenix")},
                      {"register_listener", constant(nullptr)},
                      {"remove_listener", constant(nullptr)},
                      {"shell_version", constant(VORN_VERSION)},
                      {"supports_multiple_windows", constant(true)},
                      {"version", constant(VORN_VERSION)}});
}

void Shell::serve_clipboard() {
  add_service(
      "clipboard-manager",
      {{"read_image", at_once([](auto&, auto, auto&) -> Result<json> { return fail("the clipboard holds no image"); })},
       {"read_text",
        at_once([this](auto&, auto, auto&) -> Result<json> { return json(VORN_TRY(backend_.clipboard_read())); })},
       {"write_text", at_once([this](auto&, auto, const json& args) -> Result<json> {
          auto text = VORN_TRY(text_arg(args, "text"));
          VORN_CHECK(backend_.clipboard_write(std::move(text)));
          return json(nullptr);
        })}});
}

void Shell::serve_events() {
  // Every event operation names a valid event, and may carry a payload.
  using Act = std::function<Result<json>(const IpcRequest& request, const std::string& event, const json& payload,
                                         const json& args)>;
  auto on_event = [](Act act) {
    return at_once(
        [act = std::move(act)](const IpcRequest& request, std::string_view, const json& args) -> Result<json> {
          auto event = VORN_TRY(text_arg(args, "event"));
          if (!valid_event_name(event))
            return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
          json payload = args.contains("payload") ? args["payload"] : json(nullptr);
          return act(request, event, payload, args);
        });
  };
  // A page sends only what the table lets its window send: the program's own events would otherwise be
  // a page's to forge (a Lens result, a navigation).
  auto sent = [on_event](auto deliver_to) {
    return on_event([deliver_to](const IpcRequest& request, const std::string& event, const json& payload,
                                 const json& args) -> Result<json> {
      VORN_CHECK(page_may_send(request.window, event));
      return deliver_to(event, payload, args);
    });
  };
  add_service(
      "event",
      {{"emit", sent([this](auto& event, auto& payload, auto&) -> Result<json> {
          deliver(std::nullopt, event, jsonx::dump(payload));
          return json(nullptr);
        })},
       {"emit_to", sent([this](auto& event, auto& payload, const json& args) -> Result<json> {
          auto target = args.value("target", json(nullptr));
          if (target.is_object()) target = target.value("label", json(nullptr));
          if (!target.is_string()) return fail("missing or invalid `target`");
          deliver(target.get<std::string>(), event, jsonx::dump(payload));
          return json(nullptr);
        })},
       {"listen", on_event([this](const IpcRequest& request, auto& event, auto&, const json& args) -> Result<json> {
          std::lock_guard guard(lock_);
          if (!pages_.contains(request.page)) return fail("the page has no event connection");
          auto id = next_listener_++;
          listeners_.push_back({id, request.page, event, args.value("handler", json(nullptr))});
          return json(id);
        })},
       {"unlisten", on_event([this](const IpcRequest& request, auto&, auto&, const json& args) -> Result<json> {
          auto id = args.value("eventId", json(nullptr));
          if (!id.is_number_unsigned()) return fail("missing or invalid `eventId`");
          std::lock_guard guard(lock_);
          std::erase_if(listeners_,
                        [&](const Listener& l) { return l.id == id.get<std::uint64_t>() && l.page == request.page; });
          return json(nullptr);
        })}});
}

Result<json> Shell::settled(std::string_view label, Status changed) {
  note_visibility(label);
  if (!changed) return std::unexpected(changed.error());
  return json(nullptr);
}

namespace {

// A position or size argument, in physical or logical pixels alike.
json extent_arg(const json& args, const char* name) {
  auto value = args.value(name, json::object());
  if (value.contains("Physical")) value = value["Physical"];
  if (value.contains("Logical")) value = value["Logical"];
  return value;
}

}  // namespace

void Shell::serve_windows() {
  // Every window operation acts on the calling window, or on the one `label` names.
  using Act = std::function<Result<json>(const std::string& label, const json& args)>;
  auto on_window = [this](Act act) {
    return at_once([this, act = std::move(act)](const IpcRequest& request, std::string_view, const json& args) {
      std::string label = request.window;
      if (auto it = args.find("label"); it != args.end() && it->is_string()) label = it->get<std::string>();
      if (!realize(label) || !backend_.has_window(label)) return Result<json>(fail("window not found"));
      return act(label, args);
    });
  };
  auto change = [this, on_window](WindowOp op) {
    return on_window([this, op](auto& label, auto&) { return settled(label, backend_.window_op(label, op)); });
  };
  // Showing and hiding are remembered (shown_or_hidden).
  auto show_or_hide = [this, on_window](WindowOp op) {
    return on_window([this, op](auto& label, auto&) {
      note_shown_or_hidden(label);
      return settled(label, backend_.window_op(label, op));
    });
  };
  add_service(
      "window",
      {{"close", show_or_hide(WindowOp::Hide)},  // windows outlive their pages
       {"hide", show_or_hide(WindowOp::Hide)},
       {"is_visible",
        on_window([this](auto& label, auto&) -> Result<json> { return json(VORN_TRY(backend_.is_visible(label))); })},
       {"minimize", change(WindowOp::Minimize)},
       {"outer_position", on_window([this](auto& label, auto&) -> Result<json> {
          auto b = VORN_TRY(backend_.bounds(label));
          return json{{"x", b.x}, {"y", b.y}};
        })},
       {"outer_size", on_window([this](auto& label, auto&) -> Result<json> {
          auto b = VORN_TRY(backend_.bounds(label));
          return json{{"width", b.width}, {"height", b.height}};
        })},
       {"set_focus", on_window([this](auto& label, auto&) { return settled(label, focus(label)); })},
       {"set_position", on_window([this](auto& label, const json& args) {
          auto value = extent_arg(args, "position");
          auto def = find_window_definition(label);
          Bounds b{value.value("x", 0), value.value("y", 0), def ? def->width : 0, def ? def->height : 0};
          return settled(label, backend_.set_bounds(label, b));
        })},
       {"set_size", on_window([this](auto& label, const json& args) {
          auto value = extent_arg(args, "size");
          auto def = find_window_definition(label);
          Bounds b{0, 0, value.value("width", def ? def->width : 0), value.value("height", def ? def->height : 0)};
          return settled(label, backend_.set_bounds(label, b));
        })},
       {"show", show_or_hide(WindowOp::Show)},
       {"start_dragging", change(WindowOp::StartDrag)},
       {"title", on_window([](auto& label, auto&) -> Result<json> {
          auto def = find_window_definition(label);
          return json(def ? std::string(def->title) : std::string());
        })},
       {"unminimize", change(WindowOp::Unminimize)}});
}

void Shell::set_reveal_folders(std::vector<std::filesystem::path> folders) {
  std::lock_guard guard(lock_);
  reveal_folders_ = std::move(folders);
}

void Shell::set_openable_folder(std::filesystem::path folder) {
  std::lock_guard guard(lock_);
  openable_folder_ = std::move(folder);
}

Result<std::filesystem::path> Shell::folder_to_reveal(const std::string& path) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Judged by where it really is: ".." steps and symbolic links resolved.
  const fs::path item = fs::canonical(path, ec);
  if (ec) return fail("Cannot reveal " + path + ": " + files::os_error_text(ec.value()));
  std::vector<fs::path> folders;
  {
    std::lock_guard guard(lock_);
    folders = reveal_folders_;
  }
  for (const auto& folder : folders)
    if (files::inside(item, folder)) return item.parent_path();
  return fail("Not allowed to reveal " + path + ": only items in the program's data, cache and config folders");
}

void Shell::serve_opener() {
  // What the opener opened is kept, for tests to see.
  auto open = [this](const std::string& url) -> Result<json> {
    VORN_CHECK(backend_.open_external(url));
    std::lock_guard guard(lock_);
    opened_.push_back(url);
    return json(nullptr);
  };
  add_service("opener", {{"open_path", at_once([this, open](auto&, auto, const json& args) -> Result<json> {
                            auto path = VORN_TRY(text_arg(args, "path"));
                            std::filesystem::path folder;
                            {
                              std::lock_guard guard(lock_);
                              folder = openable_folder_;
                            }
                            // Compared where both really are: "..", extra slashes and symbolic links resolved.
                            std::error_code ec, folder_ec;
                            auto wanted = std::filesystem::canonical(path, ec);
                            auto allowed = folder.empty() ? folder : std::filesystem::canonical(folder, folder_ec);
                            if (ec || folder_ec || allowed.empty() || wanted != allowed)
                              return fail("Not allowed to open path " + path);
                            return open("file://" + wanted.string());
                          })},
                         {"open_url", at_once([open](auto&, auto, const json& args) -> Result<json> {
                            auto url = VORN_TRY(text_arg(args, "url"));
                            if (!opener_allows_url(url)) return fail("Not allowed to open url " + url);
                            return open(url);
                          })},
                         {"reveal_item_in_dir", at_once([this, open](auto&, auto, const json& args) -> Result<json> {
                            auto path = VORN_TRY(text_arg(args, "path"));
                            auto folder = VORN_TRY(folder_to_reveal(path));
                            return open("file://" + folder.string());
                          })}});
}

void Shell::serve_dialogs() {
  auto dialog = at_once([this](const IpcRequest& request, std::string_view op, const json& args) -> Result<json> {
    json options = args.value("options", args);
    auto answer = VORN_TRY(backend_.dialog(op, request.window, options));
    if (op == "save" && answer.is_string()) grant_save_path(request.window, answer.get<std::string>());
    return answer;
  });
  add_service("dialog", {{"message", dialog}, {"open", dialog}, {"save", dialog}});
}

}  // namespace vorn::shell
