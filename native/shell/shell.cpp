/*
 * Takes in the pages' calls, carries events and channel messages back to them, and manages the
 * windows. receive_ipc checks key, window and page and records the page; handle_ipc then picks a
 * service handler or the router. Events go through deliver, which matches listeners_ with pages_.
 * Window work runs on the UI thread through on_ui, and realize creates a pending window on first
 * use. lock_ guards the shared state and is released before backend calls and tasks; services_,
 * router_ and the IPC gate are read without it, so set them before pages call.
 */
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
  // The bare prefix is refused here, as the loop would otherwise give it the id 0.
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : std::string_view(text).substr(prefix.size())) {
    // The limit is tested before the digit is added: (UINT64_MAX - 9) / 10 is 1844674407370955160,
    // and ten times that plus 9 still fits. For __CHANNEL__:42 the id goes from 0 to 4 to 42.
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
  // exchange lets only the first close go on, so the end message is sent once even when two
  // threads close together.
  if (closed_.exchange(true)) return;
  // The end message draws its index from the same counter as send, so it is numbered after the
  // messages before it.
  auto index = next_++;
  shell_->send_to_page(page_, jsonx::dump(json{{"type", "channel"}, {"id", id_}, {"index", index}, {"end", true}}));
}

// ---- core

Shell::Shell(Backend& backend) : backend_(backend), ui_thread_(std::this_thread::get_id()) {
  // The shell serves its own operations; it outlives them, so the registration does not own it.
  add_service(own_operations(), std::shared_ptr<void>(std::shared_ptr<void>(), this));
}

void Shell::add_service(std::span<const ServiceOperation> operations, std::shared_ptr<void> server) {
  // Only a pointer to the entry is kept, so the table must outlive its registration. A key
  // registered again takes the later entry and server. Each entry shares ownership of the server.
  for (const auto& op : operations) services_.insert_or_assign(std::string(op.key), Served{&op, server});
}

std::vector<std::string> Shell::served_operations() const {
  std::vector<std::string> keys;
  for (const auto& [key, handler] : services_) keys.push_back(key);
  return keys;
}

template <class F>
auto Shell::on_ui(F&& task) -> decltype(task()) {
  // Posting from the UI thread and then waiting would block the very thread that has to run the
  // task.
  if (on_ui_thread()) return task();
  using R = decltype(task());
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  // The caller waits below until the task has run, which is why tasks may capture its locals by
  // reference. Do not call this with lock_ held: tasks take that lock on the other thread.
  backend_.post([promise, task = std::forward<F>(task)]() mutable { promise->set_value(task()); });
  return future.get();
}

bool Shell::has_window(std::string_view label) {
  // Asking creates a window that is still pending; a failed creation counts as no window.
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
  // Only the address is kept, so the definition must live until realize has created the window.
  pending_.push_back(&definition);
  // visible_hint then says false for this window instead of having no answer.
  visibility_.insert_or_assign(std::string(definition.label), false);
}

void Shell::create_pending_windows() {
  std::vector<std::string> labels;
  {
    std::lock_guard guard(lock_);
    // The labels are copied because realize takes lock_ and erases from pending_, so the loop
    // below cannot walk that list.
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
    // Nothing is pending for a window already created or for an unknown label; both count as ok,
    // so has_window must tell them apart.
    if (it == pending_.end()) return ok();
    definition = *it;
    // Taken off the list before the backend is called, so a second caller does not create the
    // window again. A failed creation is therefore not retried: the next call finds nothing
    // pending and returns ok.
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
    // The test and the queueing share one lock, so reached cannot run between them and leave the
    // task waiting. A milestone already reached posts the task at once.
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
    // A repeat changes nothing here. That matters because receive_ipc reaches Opened again with
    // each request it accepts.
    milestones_.emplace(milestone, std::string(label));
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->milestone != milestone || it->label != label) {
        ++it;
        continue;
      }
      // Tasks leave the queue as they are taken, so each is posted once, in the order they were
      // added.
      due.push_back(std::move(it->task));
      it = waiting_.erase(it);
    }
  }
  for (auto& task : due) backend_.post(std::move(task));
}

bool Shell::focus_held_above(std::string_view label) {
  for (const auto& other : app_context().windows) {
    // A window counts only if it is another one, may take the focus, stays on top and exists.
    if (other.label == label || !other.focus || !other.always_on_top || !backend_.has_window(other.label)) continue;
    // A failed visibility query counts as hidden, so it does not keep the focus from the window
    // asking for it.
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
    // Focus goes through focus(), which leaves the keyboard with a window above; the other
    // operations go straight to the backend.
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
  // When the backend cannot tell, the entry is erased, so visible_hint gives no answer rather than
  // an old one.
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
  decltype(page_closed_tasks_) tasks;
  {
    std::lock_guard guard(lock_);
    pages_.erase(page);
    std::erase_if(listeners_, [&](const Listener& l) { return l.page == page; });
    // The tasks are copied and run after the lock is released, so they may call Shell methods that
    // take it. The page's entry is already gone by then, and window_of_page no longer finds it.
    tasks = page_closed_tasks_;
  }
  for (const auto& task : tasks) (*task)(page);
}

void Shell::on_page_closed(std::function<void(const std::string& page)> task) {
  std::lock_guard guard(lock_);
  // Held by shared pointer, so page_closed copies pointers and not the callables themselves.
  page_closed_tasks_.push_back(std::make_shared<const std::function<void(const std::string&)>>(std::move(task)));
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
        // Listeners are stored by page, so the window is looked up here. A listener whose page has
        // no entry is skipped for an addressed event; without a label, every listener of the event
        // gets it.
        auto page = pages_.find(l.page);
        if (page == pages_.end() || page->second != *label) continue;
      }
      // The payload is inserted as it stands, so payload_text must already be valid JSON. The
      // event name and handler are dumped here, which quotes and escapes them.
      std::string text = R"({"type":"event","event":)" + jsonx::dump(json(l.event)) + R"(,"id":)" +
                         std::to_string(l.id) + R"(,"handler":)" + jsonx::dump(l.handler) + R"(,"payload":)" +
                         payload_text + "}";
      messages.emplace_back(l.page, std::move(text));
    }
  }
  // The messages go out after the lock is released. The count returned is of listeners matched; it
  // does not say that the pages received them.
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
  // Erasing uses the grant up: a second take for the same path fails until it is granted again.
  // Both sides normalise the path, so /tmp/./a.txt and /tmp/a.txt match.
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
  // The differences are gathered instead of returning at the first one, so the time taken does not
  // tell how many leading characters matched.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

namespace {

// The path of an address of `origin` ("http://127.0.0.1:5173/overlay.html?key=…" gives
// "/overlay.html"), or nullopt for an address of another origin.
std::optional<std::string_view> path_in_origin(std::string_view address, std::string_view origin) {
  if (origin.empty() || !address.starts_with(origin)) return std::nullopt;
  auto rest = address.substr(origin.size());
  // The slash must follow the origin directly; otherwise an origin ending in port 5173 would also
  // match an address at port 51730.
  if (!rest.starts_with('/')) return std::nullopt;
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

void Shell::set_ipc_gate(std::string key, std::string origin) {
  // Until a key is set, receive_ipc refuses every request.
  ipc_key_ = std::move(key);
  app_origin_ = std::move(origin);
}

void Shell::receive_ipc(IpcEnvelope envelope, Respond respond) {
  // Uses respond by reference, so it must not be called once respond has been moved into the
  // resolver at the end.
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
  // The view's label, when there is one, decides alone: an unknown label is refused below without
  // trying the referer.
  if (envelope.view) {
    window = find_window_definition(*envelope.view);
  } else if (const auto* referrer = header("referer")) {
    if (auto path = path_in_origin(*referrer, app_origin_)) window = find_window_by_document(*path);
  }
  if (!window) return refuse(400, "unknown window");
  const std::string label(window->label);
  const auto* page = header("x-vorn-page");
  if (!page || page->empty() || page->size() > 100) return refuse(400, "missing page");
  // A page id stays with the window it was recorded for: the same id coming from another window
  // gets 409, as does a page the backend does not admit to this window.
  if (auto known = window_of_page(*page); (known && *known != label) || !backend_.admit_page(label, *page))
    return refuse(409, "not this view's page");
  page_opened(*page, label);

  IpcRequest request;
  request.command = percent_decode(envelope.command);
  request.window = label;
  request.page = *page;
  // The prefix test also accepts a type with a charset after it. An empty JSON body leaves the
  // payload at its default, while a body of another type, or with no type, is kept as bytes.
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
  // Moved only now because header() returns pointers into this map, and page and type were read
  // through them above.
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
    auto served = services_.find(key);
    // A service is known when it is on the refused list or has at least one registered operation.
    // An unregistered operation of a known service thus goes on to the permission check, and only
    // an unknown service is reported as not found.
    bool known = is_refused_service(*service) || std::ranges::any_of(services_, [&](const auto& entry) {
                   return service_name(entry.first) == *service;
                 });
    if (!known) return resolve(fail("plugin " + std::string(*service) + " not found"));
    const ServiceOperation* op = served == services_.end() ? nullptr : served->second.operation;
    // op is null when the operation is not registered. check_permission has to refuse that case,
    // since the code below dereferences op and served.
    if (auto refusal = check_permission(op, key, request.window, request.app_origin)) return resolve(fail(*refusal));
    auto handled = barrier(key, [&]() -> Status {
      // The call and the request it refers to end with this function, so a handler that answers
      // later must keep its own copies of the resolver and the data. Arguments that do not fit
      // return here, before the handler runs.
      ServiceCall call{request, *operation_of(key), VORN_TRY(decode_service_args(*op, request)), resolve,
                       served->second.server.get()};
      op->handler(call);
      return ok();
    });
    // resolve was copied into the call, so it is still usable here to report the failure.
    if (!handled) resolve(std::unexpected(handled.error()));
    return;
  }
  // A router that returns true has taken the command, and the reply is then its task; false leads
  // to the not found answer.
  if (router_ && router_(request, resolve)) return;
  resolve(fail("Command " + key + " not found"));
}

}  // namespace vorn::shell
