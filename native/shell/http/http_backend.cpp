#include "shell/http/http_backend.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/log.hpp"
#include "shell/bridge.hpp"

namespace vorn::shell::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// 256 << 20 is 268,435,456 bytes. A larger body makes the read fail, and the connection is closed
// without a response.
constexpr std::uint64_t kBodyLimit = 256ull << 20;  // raw image and audio bodies
// Set once per read and once per write, so it limits the whole operation: a request must arrive
// completely within 300 seconds, counting the wait for its first byte.
constexpr auto kIdleTimeout = std::chrono::seconds(300);

// The state a real window would have. window_op() keeps at most one window focused and takes the
// focus away when a window is hidden or minimized.
struct VirtualWindow {
  bool visible = false, focused = false, minimized = false;
  Bounds bounds{0, 0, 0, 0};
};

using Request = bhttp::request<bhttp::string_body>;
using Response = bhttp::response<bhttp::string_body>;

bool is_window_label(std::string_view label) { return find_window_definition(label) != nullptr; }

// Splits before decoding, so an encoded '&' or '=' inside a value does not cut it. "a=1&b&c=x=y"
// gives a="1", b="" and c="x=y": only the first '=' separates, and a bare name gets an empty
// value. Empty pairs are skipped, and the last of several equal names wins.
std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos)
      out[percent_decode(pair.substr(0, eq))] = percent_decode(pair.substr(eq + 1));
    else if (!pair.empty())
      out[percent_decode(pair)] = "";
    // Without another '&' this was the last pair; amp + 1 would wrap to 0 here, remove nothing and
    // loop forever.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// Returns the first cookie with exactly this name, undecoded. For "a=1; vorn_key=x" the second
// part loses its leading space and yields "x".
std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    auto part = header.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The size test keeps the index in range, and the '=' test rejects longer names that merely
    // begin with this one, such as "vorn_key2".
    if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

}  // namespace

class WsSession;

struct HttpBackend::Impl {
  HttpOptions options;
  Shell* shell = nullptr;
  // Declared before the acceptor, which is built from it and has to be destroyed before it.
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::vector<std::thread> network_threads;

  // Guards ui_queue, exiting and exit_code, which network threads and the event loop share.
  std::mutex ui_lock;
  std::condition_variable ui_wake;
  std::deque<std::function<void()>> ui_queue;
  bool exiting = false;
  int exit_code = 0;

  std::map<std::string, VirtualWindow> windows;  // event-loop thread only

  std::mutex pages_lock;
  // Weak, so the map does not keep a connection alive; its pending handlers do that through
  // shared_from_this(). An entry can therefore outlive its session, and lock() has to be checked.
  std::map<std::string, std::weak_ptr<WsSession>> pages;

  // Guards the clipboard and both dialog lists. Scripted answers arrive on a network thread, so
  // the event loop cannot own them the way it owns windows.
  std::mutex misc_lock;
  std::string clipboard;
  std::deque<json> dialog_answers;
  std::vector<json> dialogs_shown;

  explicit Impl(HttpOptions o) : options(std::move(o)) {}

  // Can be called from any thread. Tasks run one at a time, in the order queued, on the thread
  // inside run().
  void post_ui(std::function<void()> task) {
    {
      std::lock_guard guard(ui_lock);
      ui_queue.push_back(std::move(task));
    }
    ui_wake.notify_one();
  }

  // Asks the socket rather than the options, because a configured port of 0 becomes a real one
  // only at bind. It throws if listen() has not succeeded.
  std::string origin_host() const { return "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()); }

  void accept();
  json state_snapshot();
};

// ---- WebSocket: events and channel messages to one page

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, HttpBackend::Impl& impl, std::string page)
      : ws_(std::move(socket)), impl_(impl), page_(std::move(page)) {}

  void start(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // The page counts as connected before the handshake answer leaves: a page that sees its socket open
    // may subscribe at once. Messages wait in the queue until the handshake is done. Its window is
    // the shell core's to know, from the page's own requests.
    {
      std::lock_guard guard(impl_.pages_lock);
      // A page id that connects again replaces the older session here; closed() allows for that.
      impl_.pages[page_] = shared_from_this();
    }
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->closed();
      self->accepted_ = true;
      if (!self->queue_.empty() && !self->writing_) self->write();
      self->read();
    });
  }

  // Callers may be on any thread, so the queue is touched only after posting to the connection's
  // strand. A message that arrives during the handshake or a running write just waits, and the
  // completion handler of that step sends it.
  void send(std::string text) {
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->queue_.push_back(std::move(text));
      if (self->accepted_ && !self->writing_) self->write();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->closed();
      // Dropping what was read also keeps the buffer from growing. The read itself must stay
      // pending, since its failure is how a disconnect is noticed.
      self->buffer_.consume(self->buffer_.size());  // pages only listen on this connection
      self->read();
    });
  }

  // Everything queued goes out as one frame (a JSON array when there are several): a page pays per
  // frame, and a fast stream would otherwise keep its script loop busy with one frame per message.
  void write() {
    // A single message goes out bare, several as an array: {"a":1} alone stays as it is, while
    // {"a":1} and {"b":2} become [{"a":1},{"b":2}]. The messages must already be JSON text, as
    // they are joined without escaping.
    if (queue_.size() == 1) {
      frame_ = std::move(queue_.front());
    } else {
      frame_ = "[";
      for (auto& message : queue_) {
        if (frame_.size() > 1) frame_ += ',';
        frame_ += message;
      }
      frame_ += ']';
    }
    queue_.clear();
    // Beast allows one write at a time on a stream, and frame_ must stay unchanged until it
    // completes. This flag ensures both; what arrives meanwhile forms the next frame.
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(frame_), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      // No cleanup here: the page is unregistered only from the accept and read handlers.
      if (ec) return;
      if (!self->queue_.empty()) self->write();
    });
  }

  void closed() {
    {
      std::lock_guard guard(impl_.pages_lock);
      auto it = impl_.pages.find(page_);
      // If the page has reconnected, the entry belongs to the newer session and must stay, so it
      // is erased only when it still points here.
      if (it != impl_.pages.end() && it->second.lock().get() == this) impl_.pages.erase(it);
    }
    // Called after the lock is released, so a send_to_page() made from inside it could take
    // pages_lock without deadlock.
    impl_.shell->page_closed(page_);
  }

  websocket::stream<beast::tcp_stream> ws_;
  HttpBackend::Impl& impl_;
  std::string page_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::string frame_;      // the frame being written
  bool accepted_ = false;  // these on the connection's strand only
  bool writing_ = false;
};

// ---- HTTP: pages, assets, IPC

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, HttpBackend::Impl& impl) : stream_(std::move(socket)), impl_(impl) {}

  void run() {
    // The accept handler does not run on the new connection's strand, so the first read is moved
    // there.
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    // A parser handles one message only, hence a new one per request. buffer_ is kept, because it
    // may already hold the first bytes of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kIdleTimeout);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->handle(self->parser_->release());
    });
  }

  void close() {
    beast::error_code ec;
    // Ends only the sending side. The socket itself closes when the last handler lets go of the
    // session.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  // Must run on the strand, once per request. The next read starts only after this write
  // completes, so responses keep the order of their requests.
  void send(Response response) {
    response.set(bhttp::field::server, "talvenix");
    // Set here, this replaces any cache header the route has chosen.
    response.set(bhttp::field::cache_control, "no-store");
    // Computes Content-Length from the final body, so changes to the body have to come before
    // send().
    response.prepare_payload();
    // The write refers to the response until it completes, so the handler shares ownership of it.
    auto held = std::make_shared<Response>(std::move(response));
    stream_.expires_after(kIdleTimeout);
    bhttp::async_write(stream_, *held, [self = shared_from_this(), held](beast::error_code ec, size_t) {
      if (ec || held->need_eof()) return self->close();
      self->read();
    });
  }

  Response answer(const Request& request, bhttp::status status, std::string body,
                  std::string_view type = "text/plain; charset=utf-8") {
    Response response{status, request.version()};
    response.keep_alive(request.keep_alive());
    response.set(bhttp::field::content_type, std::string(type));
    response.body() = std::move(body);
    return response;
  }

  void handle(Request request);
  void handle_ipc(Request& request, std::string_view command);
  void handle_shell_hook(Request& request, std::string_view path);

  beast::tcp_stream stream_;
  HttpBackend::Impl& impl_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
};

// Routes one request. The order matters: host and origin are checked for all routes, IPC then
// branches off, and everything below the key check needs the key. A new route that needs it
// belongs below that check.
void HttpSession::handle(Request request) {
  std::string target(request.target());
  auto question = target.find('?');
  std::string path = target.substr(0, question);
  auto query =
      parse_query(question == std::string::npos ? std::string_view() : std::string_view(target).substr(question + 1));

  // Only this machine's own pages: the loopback host and, when a browser says where it comes from, our origin.
  std::string port = std::to_string(impl_.acceptor.local_endpoint().port());
  // The comparison is exact, so "localhost" with the right port gets a 403 too.
  auto host = std::string(request[bhttp::field::host]);
  if (host != "127.0.0.1:" + port) return send(answer(request, bhttp::status::forbidden, "forbidden host"));
  if (std::string origin(request[bhttp::field::origin]); !origin.empty()) {
    if (origin != "http://127.0.0.1:" + port)
      return send(answer(request, bhttp::status::forbidden, "forbidden origin"));
  }

  const std::string& key = impl_.options.key;
  // The key may come as a header, a cookie or a query parameter. They are kept apart because the
  // test hooks accept only the header and only the query form sets the cookie.
  bool header_key = same_secret(std::string(request["x-vorn-key"]), key);
  auto cookie = cookie_value(std::string(request[bhttp::field::cookie]), "vorn_key");
  bool cookie_key = cookie && same_secret(*cookie, key);
  bool query_key = query.contains("key") && same_secret(query["key"], key);

  // IPC skips the key check below: its headers travel in the envelope, and the shell was given the
  // key and the origin in attach().
  if (path.starts_with("/__ipc/")) return handle_ipc(request, std::string_view(path).substr(7));
  if (!(header_key || cookie_key || query_key))
    return send(answer(request, bhttp::status::unauthorized, "missing or wrong key"));

  if (path == "/__ws") {
    if (!websocket::is_upgrade(request))
      return send(answer(request, bhttp::status::bad_request, "expected a WebSocket"));
    std::string page = query["page"];
    if (page.empty() || page.size() > 100) return send(answer(request, bhttp::status::bad_request, "unknown page"));
    // The socket leaves this session here. No further HTTP read is started, and WsSession sets its
    // own timeouts.
    stream_.expires_never();
    auto session = std::make_shared<WsSession>(stream_.release_socket(), impl_, page);
    return session->start(std::move(request));
  }
  if (path == "/__vorn/bridge.js") {
    std::string window = query["window"];
    if (!is_window_label(window)) return send(answer(request, bhttp::status::bad_request, "unknown window"));
    // What the page needs to call back. The script contains the key, so this route has to stay
    // below the key check.
    json config{{"window", window},
                {"key", key},
                {"ipc", "/__ipc/"},
                {"socket", "ws://" + host + "/__ws"},
                {"asset", "/__asset/"}};
    return send(answer(request, bhttp::status::ok, bridge_script(config), "text/javascript"));
  }
  if (path.starts_with("/__asset/")) {
    // A named string, because the optional passed on below holds only a view of it.
    std::string range(request[bhttp::field::range]);
    auto reply = serve_local_file(std::string_view(path).substr(9), impl_.options.asset_scope,
                                  range.empty() ? std::nullopt : std::optional<std::string_view>(range));
    Response response{static_cast<bhttp::status>(reply.status), request.version()};
    response.keep_alive(request.keep_alive());
    for (auto& [name, value] : reply.headers) response.set(name, value);
    response.body() = std::move(reply.body);
    return send(std::move(response));
  }
  if (path.starts_with("/__shell/")) {
    if (!impl_.options.test_hooks) return send(answer(request, bhttp::status::not_found, "no such hook"));
    // A key in the cookie or the address is not enough for the hooks.
    if (!header_key) return send(answer(request, bhttp::status::unauthorized, "missing or wrong key"));
    return handle_shell_hook(request, std::string_view(path).substr(9));
  }

  auto asset = serve_app_asset(impl_.options.assets, path);
  if (!asset) return send(answer(request, bhttp::status::not_found, asset.error().message));
  Response response = answer(request, bhttp::status::ok, std::move(asset->bytes), asset->content_type);
  if (is_document(asset->content_type)) response.set("Content-Security-Policy", std::string(kPagePolicy));
  if (const auto* window = find_window_by_document(path); window && asset->content_type == "text/html") {
    // The bridge comes first so the page's own scripts find it.
    std::string tag = "<script src=\"/__vorn/bridge.js?window=" + std::string(window->label) + "\"></script>";
    auto& body = response.body();
    // Inserts right after "<head>", which is 6 characters long, or at the very start when the
    // document has no such tag.
    auto head = body.find("<head>");
    body.insert(head == std::string::npos ? 0 : head + 6, tag);
  }
  // After a page is opened with the key in its address, the browser sends the cookie with later
  // requests. The bridge tag above has no key in its address and relies on this.
  if (query_key) response.set(bhttp::field::set_cookie, "vorn_key=" + key + "; Path=/; HttpOnly; SameSite=Strict");
  send(std::move(response));
}

// Packs the request into an envelope and queues it for the event loop. The command stays
// percent-encoded, and of several headers with the same name the last one is kept.
void HttpSession::handle_ipc(Request& request, std::string_view encoded_command) {
  IpcEnvelope envelope;
  envelope.command = std::string(encoded_command);
  envelope.method = std::string(request.method_string());
  for (const auto& field : request) {
    std::string name(field.name_string());
    // tolower() is undefined for negative values, so the character becomes unsigned first.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    envelope.headers[name] = std::string(field.value());
  }
  envelope.body = std::move(request.body());
  // send() sets the normal limit again once the answer is ready.
  stream_.expires_never();  // a command may take long (network, OCR)
  auto version = request.version();
  bool keep_alive = request.keep_alive();
  auto self = shared_from_this();
  // The request is gone by the time this runs, so its version and keep-alive flag are copied. It
  // may be called from any thread, but only once, since each call sends a response. The captured
  // session keeps the connection open until then.
  Respond respond = [self, version, keep_alive](int status, std::string body) {
    Response response{static_cast<bhttp::status>(status), version};
    response.keep_alive(keep_alive);
    response.set(bhttp::field::content_type, "application/json");
    response.body() = std::move(body);
    net::post(self->stream_.get_executor(),
              [self, response = std::move(response)]() mutable { self->send(std::move(response)); });
  };
  impl_.post_ui([shell = impl_.shell, envelope = std::move(envelope), respond = std::move(respond)]() mutable {
    shell->receive_ipc(std::move(envelope), std::move(respond));
  });
}

// Test hooks: scripted dialog answers and a view of the virtual desktop.
void HttpSession::handle_shell_hook(Request& request, std::string_view hook) {
  if (hook == "dialog-answers" && request.method() == bhttp::verb::post) {
    auto answers = jsonx::parse(request.body());
    if (!answers || !answers->is_array())
      return send(answer(request, bhttp::status::bad_request, "expected a JSON array"));
    std::lock_guard guard(impl_.misc_lock);
    // Answers are added behind those still waiting, and dialog() takes them from the front: after
    // posting [true, null], the next two dialogs that need an answer get true, then null.
    for (auto& a : *answers) impl_.dialog_answers.push_back(a);
    return send(answer(request, bhttp::status::ok, "null", "application/json"));
  }
  if (hook == "state") {
    auto self = shared_from_this();
    auto version = request.version();
    bool keep_alive = request.keep_alive();
    // windows belongs to the event loop, so the snapshot is taken there and only the finished
    // response returns to the strand.
    impl_.post_ui([self, version, keep_alive] {
      Response response{bhttp::status::ok, version};
      response.keep_alive(keep_alive);
      response.set(bhttp::field::content_type, "application/json");
      response.body() = jsonx::dump(self->impl_.state_snapshot());
      net::post(self->stream_.get_executor(),
                [self, response = std::move(response)]() mutable { self->send(std::move(response)); });
    });
    return;
  }
  send(answer(request, bhttp::status::not_found, "no such hook"));
}

// Call on the event-loop thread: windows is read without a lock, and misc_lock covers only the
// clipboard and the dialogs.
json HttpBackend::Impl::state_snapshot() {
  json windows_json = json::object();
  for (const auto& [label, w] : windows)
    windows_json[label] = {{"visible", w.visible},     {"focused", w.focused}, {"minimized", w.minimized},
                           {"x", w.bounds.x},          {"y", w.bounds.y},      {"width", w.bounds.width},
                           {"height", w.bounds.height}};
  std::lock_guard guard(misc_lock);
  return {{"windows", windows_json}, {"opened", shell->opened()}, {"clipboard", clipboard}, {"dialogs", dialogs_shown}};
}

void HttpBackend::Impl::accept() {
  // Each socket gets its own strand, so one connection's handlers never overlap although two
  // threads run the context.
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) std::make_shared<HttpSession>(std::move(socket), *this)->run();
    // Other accept errors skip just that one connection; without this call no more would be taken.
    accept();
  });
}

// ---- backend

HttpBackend::HttpBackend(HttpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The threads use impl_, so they must end before it is destroyed, and destroying a thread that is
// still joinable would terminate the program.
HttpBackend::~HttpBackend() {
  impl_->io.stop();
  for (auto& t : impl_->network_threads) t.join();
}

// Each step runs only if the one before succeeded, so ec keeps the first error. Returns the port
// really bound, which differs from the option when that is 0.
Result<std::uint16_t> HttpBackend::listen() {
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), impl_->options.port);
  impl_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port) + ": " + ec.message());
  return impl_->acceptor.local_endpoint().port();
}

// Needs a successful listen() first, because the origin given to the shell contains the bound
// port.
void HttpBackend::attach(Shell& shell) {
  impl_->shell = &shell;
  shell.set_ipc_gate(impl_->options.key, "http://" + impl_->origin_host());
}

std::uint16_t HttpBackend::port() const { return impl_->acceptor.local_endpoint().port(); }

// Runs the event loop on the calling thread until exit(). Requests can arrive before ready()
// returns; their tasks wait in the queue.
int HttpBackend::run(std::function<void()> ready) {
  impl_->accept();
  for (int i = 0; i < 2; ++i) impl_->network_threads.emplace_back([this] { impl_->io.run(); });
  ready();
  std::unique_lock lock(impl_->ui_lock);
  while (true) {
    impl_->ui_wake.wait(lock, [&] { return impl_->exiting || !impl_->ui_queue.empty(); });
    // Checked before taking a task, so tasks still queued at exit are dropped.
    if (impl_->exiting) break;
    auto task = std::move(impl_->ui_queue.front());
    impl_->ui_queue.pop_front();
    // The lock is released while the task runs, so the task itself may call post() or exit(), and
    // network threads can keep queuing.
    lock.unlock();
    task();
    lock.lock();
  }
  return impl_->exit_code;
}

// Works from any thread, and also before the loop starts waiting: the flag is set under the lock,
// and run() tests it before it sleeps. A running task is finished first.
void HttpBackend::exit(int code) {
  {
    std::lock_guard guard(impl_->ui_lock);
    impl_->exiting = true;
    impl_->exit_code = code;
  }
  impl_->ui_wake.notify_all();
}

void HttpBackend::post(std::function<void()> task) { impl_->post_ui(std::move(task)); }

Status HttpBackend::create_window(const WindowDefinition& definition) {
  VirtualWindow window;
  window.bounds = {0, 0, definition.width, definition.height};
  // Creating a label again leaves the existing window's state untouched. New windows start hidden
  // at 0,0 with the defined size.
  impl_->windows.try_emplace(std::string(definition.label), window);
  return ok();
}

bool HttpBackend::has_window(std::string_view label) { return impl_->windows.contains(std::string(label)); }

Status HttpBackend::window_op(std::string_view label, WindowOp op) {
  auto it = impl_->windows.find(std::string(label));
  if (it == impl_->windows.end()) return fail("window not found");
  auto& w = it->second;
  switch (op) {
    case WindowOp::Show:
      w.visible = true;
      if (impl_->shell) impl_->shell->window_painted(label);  // no frames here: shown counts as drawn
      break;
    case WindowOp::Hide:
      w.visible = false;
      w.focused = false;
      break;
    case WindowOp::Focus:
      // Clears the focus everywhere first, so that only the window set next has it.
      for (auto& [_, other] : impl_->windows) other.focused = false;
      w.focused = true;
      break;
    case WindowOp::Unminimize:
      w.minimized = false;
      break;
    case WindowOp::Minimize:
      w.minimized = true;
      w.focused = false;
      break;
    case WindowOp::StartDrag:
      break;  // pages in a browser have no window to move
  }
  return ok();
}

Result<bool> HttpBackend::is_visible(std::string_view label) {
  auto it = impl_->windows.find(std::string(label));
  if (it == impl_->windows.end()) return fail("window not found");
  return it->second.visible;
}

Status HttpBackend::set_bounds(std::string_view label, Bounds bounds) {
  auto it = impl_->windows.find(std::string(label));
  if (it == impl_->windows.end()) return fail("window not found");
  it->second.bounds = bounds;
  return ok();
}

Result<Bounds> HttpBackend::bounds(std::string_view label) {
  auto it = impl_->windows.find(std::string(label));
  if (it == impl_->windows.end()) return fail("window not found");
  return it->second.bounds;
}

// Drops the message if the page has no live session. The lock covers only the lookup; the shared
// pointer keeps the session alive during send().
void HttpBackend::send_to_page(std::string_view page, std::string message) {
  std::shared_ptr<WsSession> session;
  {
    std::lock_guard guard(impl_->pages_lock);
    auto it = impl_->pages.find(std::string(page));
    if (it != impl_->pages.end()) session = it->second.lock();
  }
  if (session) session->send(std::move(message));
}

Result<std::string> HttpBackend::clipboard_read() {
  std::lock_guard guard(impl_->misc_lock);
  return impl_->clipboard;
}

Status HttpBackend::clipboard_write(std::string text) {
  std::lock_guard guard(impl_->misc_lock);
  impl_->clipboard = std::move(text);
  return ok();
}

Status HttpBackend::open_external(std::string_view) { return ok(); }  // the shell keeps the record

// Answers at once from the scripted list and records each call first, even of an unknown kind.
// "message" uses up no answer. With only "/tmp/a.png" queued, a message gives null, the next open
// gives "/tmp/a.png", and a confirm after that gives false because the list is empty.
Result<json> HttpBackend::dialog(std::string_view kind, std::string_view window, const json& options) {
  std::lock_guard guard(impl_->misc_lock);
  impl_->dialogs_shown.push_back({{"kind", kind}, {"window", window}, {"options", options}});
  if (kind == "message") return json(nullptr);
  if (kind != "open" && kind != "save" && kind != "confirm")
    return fail("plugin:dialog|" + std::string(kind) + " is not available");
  if (impl_->dialog_answers.empty()) return kind == "confirm" ? json(false) : json(nullptr);  // as if cancelled
  json answer = impl_->dialog_answers.front();
  impl_->dialog_answers.pop_front();
  return answer;
}

}  // namespace vorn::shell::http
