/*
 * Forks the built executable with an environment of its own, reads the port and key from the first
 * line it prints, then talks to it with blocking calls. Requests work only once that line was
 * matched, which running() tells. Events need connect_overlay() first: it opens the socket and
 * registers the listeners through post(), and next_event() then hands out queued messages before
 * it reads more. The socket and the overlay's requests carry the same page name, which ties the
 * listeners to that connection.
 */
#pragma once
// The real program on its loopback backend, driven like a page: commands over HTTP with the run's key,
// events over the overlay's WebSocket.
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <deque>
#include <thread>

#include "core/json.hpp"
#include "xvfb.hpp"

namespace vorn::testing {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The build folder's program, found from this executable (build/tests/native/..., build/bench/...).
inline fs::path program_path() {
  // Climbs one folder at a time. From build/tests/native the tries are
  // build/tests/native/native/talvenix, build/tests/native/talvenix, then build/native/talvenix.
  // The root folder itself is not tried.
  for (fs::path dir = fs::canonical("/proc/self/exe").parent_path(); dir != dir.root_path(); dir = dir.parent_path())
    if (fs::exists(dir / "native" / "talvenix")) return dir / "native" / "talvenix";
  return "talvenix";
}

// The body stays raw text so that an answer that is not JSON can still be compared; value() parses
// on each call and throws on such a body.
struct Reply {
  int status;
  std::string body;
  json value() const { return json::parse(body); }
};

class Program {
 public:
  // An unset DISPLAY becomes an empty string, because a std::string must not be built from a null
  // pointer. A failed start does not throw: the port stays empty and running() answers false.
  explicit Program(const fs::path& home, std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
      : home_(home) {
    int out[2];
    if (::pipe(out) != 0) return;
    // This list replaces the whole environment, so nothing set in the caller's shell reaches the
    // program, and its config, data, cache and state folders all lie under `home`. data() relies
    // on the XDG_DATA_HOME given here.
    std::vector<std::string> env_strings{"VORN_SHELL=http",
                                         "DISPLAY=" + display,
                                         "HOME=" + home.string(),
                                         "XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "XDG_DATA_HOME=" + (home / "data").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string(),
                                         "XDG_STATE_HOME=" + (home / "state").string(),
                                         "PATH=/usr/bin:/bin"};
    // The shell's test hooks answer only a run the tests drive.
    env_strings.push_back("VORN_TEST_CONTROL=" + (home / "control.sock").string());
    // The pointers lead into env_strings, so they are taken after its last push_back; a later one
    // could move the strings and leave them dangling. execve needs the closing null.
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    // Path and argv are built before the fork: the child of a process with several threads should
    // not allocate, since another thread may have held the allocator's lock at that moment.
    std::string exe = program_path().string();
    char* argv[] = {exe.data(), nullptr};
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
      // If the parent died before prctl took effect, no signal would ever come. The child then has
      // a new parent, so a changed parent id means it must leave by itself.
      if (::getppid() != parent) ::_exit(1);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execve(exe.c_str(), argv, env.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // "http backend listening on http://127.0.0.1:PORT key=KEY"
    std::string line;
    // Reading byte by byte stops right at the newline. A child that exits early ends the loop too,
    // and the short line then fails the match below.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:(\d+) key=(\S+))"))) {
      port_ = m[1];
      key_ = m[2];
    }
  }
  ~Program() { testing::stop(pid_); }
  bool running() const { return !port_.empty(); }
  fs::path data() const { return home_ / "data" / "gg.vorn.desktop"; }

  Reply post(const std::string& path, const std::string& body, const std::string& content_type = "application/json",
             const std::map<std::string, std::string>& headers = {}, const std::string& window = "main") {
    // Each call opens a connection of its own and blocks until the whole answer is read; a network
    // failure throws.
    net::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.connect(resolver.resolve("127.0.0.1", port_));
    bhttp::request<bhttp::string_body> request{bhttp::verb::post, path, 11};
    request.set(bhttp::field::host, "127.0.0.1:" + port_);
    request.set("x-vorn-key", key_);
    // A page of that window: the shell knows the window from the page's address.
    static const std::map<std::string, std::string> kDocuments = {
        {"main", "index.html"}, {"overlay", "overlay.html"}, {"popup", "popup.html"}};
    // at() throws for a window that is not in the table.
    request.set(bhttp::field::referer, "http://127.0.0.1:" + port_ + "/" + kDocuments.at(window));
    request.set("x-vorn-page", page_ + "-" + window);
    request.set(bhttp::field::content_type, content_type);
    // Set after the defaults, so a test can replace any of them, the key or the referer for
    // example.
    for (auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    // Derives Content-Length from the body, so it has to come after the body is assigned.
    request.prepare_payload();
    bhttp::write(stream, request);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> response;
    bhttp::read(stream, buffer, response);
    return {int(response.result_int()), response.body()};
  }
  // The command goes into the path as it stands, so the caller must percent-encode special
  // characters, as connect_overlay() does for "plugin:event|listen".
  Reply ipc(const std::string& command, const json& args = json::object()) {
    return post("/__ipc/" + command, args.dump());
  }
  // Carries the key but no page or window headers, as the question concerns the shell as a whole.
  json state() {
    net::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.connect(resolver.resolve("127.0.0.1", port_));
    bhttp::request<bhttp::string_body> request{bhttp::verb::get, "/__shell/state", 11};
    request.set(bhttp::field::host, "127.0.0.1:" + port_);
    request.set("x-vorn-key", key_);
    bhttp::write(stream, request);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> response;
    bhttp::read(stream, buffer, response);
    return json::parse(response.body());
  }

  // The overlay page's event connection, listening to the Lens events; false when a listen was refused.
  bool connect_overlay() {
    ws_ = std::make_unique<beast::websocket::stream<tcp::socket>>(ws_io_);
    tcp::resolver resolver(ws_io_);
    net::connect(ws_->next_layer(), resolver.resolve("127.0.0.1", port_));
    // The decorator adds the key to the upgrade request, which handshake() builds and sends, so it
    // must be set before that.
    ws_->set_option(beast::websocket::stream_base::decorator(
        [key = key_](beast::websocket::request_type& r) { r.set("x-vorn-key", key); }));
    ws_->handshake("127.0.0.1:" + port_, "/__ws?page=" + page_ + "-overlay");
    // Listen for the Lens events. The backend counts the page as connected before it answers the
    // handshake, so the listens hold at once.
    int handler = 1;
    bool listening = true;
    for (auto event : {"lens://open", "lens://ocr", "lens://image", "lens://request-close"}) {
      std::string args = json{{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", handler++}}.dump();
      // The post stands left of `&& listening` so that it runs even after an earlier refusal; the
      // other way round, the first refusal would skip the remaining listens.
      listening =
          post("/__ipc/plugin%3Aevent%7Clisten", args, "application/json", {}, "overlay").status == 200 && listening;
    }
    return listening;
  }
  // The next event, or null after `limit`. Messages that queued up together arrive as one array.
  json next_event(std::chrono::milliseconds limit = kPatience) {
    if (!pending_.empty()) {
      json next = std::move(pending_.front());
      pending_.pop_front();
      return next;
    }
    ws_->next_layer().non_blocking(false);
    timeval tv{long(limit.count() / 1000), long((limit.count() % 1000) * 1000)};
    ::setsockopt(ws_->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_->read(buffer, ec);
    // Any read error ends up as null, a closed connection included, so null alone does not tell
    // the reason.
    if (ec) return nullptr;
    json frame = json::parse(beast::buffers_to_string(buffer.data()));
    if (!frame.is_array()) return frame;
    for (auto& message : frame) pending_.push_back(std::move(message));
    // With a frame [a, b] this returns a, and the next call returns b without touching the socket.
    // An empty array queues nothing and leads to another read with the full limit.
    return next_event(limit);
  }

 private:
  fs::path home_;
  pid_t pid_ = -1;
  std::string port_, key_, page_ = "lens-test-page";
  // Declared before ws_, so it is destroyed after it: the stream must not outlive its io_context.
  net::io_context ws_io_;
  std::unique_ptr<beast::websocket::stream<tcp::socket>> ws_;
  std::deque<json> pending_;
};

}  // namespace vorn::testing
