/*
 * Serves newline-delimited JSON over a Unix stream socket. Server::serve binds the socket and
 * gives the descriptor to a Server, whose thread accepts connections and starts another thread for
 * each. There every line is parsed, passed to the handler and answered before the next, so replies
 * keep the order of requests within a connection. The connections share one handler, which must
 * therefore bear concurrent calls. The two free functions act on a parsed request and answer in
 * the same reply shape.
 */
#include "app/test_control.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/files.hpp"
#include "core/log.hpp"
#include "settings/hotkey_failures.hpp"
#include "shell/ipc_table.hpp"

namespace vorn::test_control {

namespace {

constexpr std::string_view kTarget = "vorn_lib";

json failed(std::string why) { return {{"ok", false}, {"error", std::move(why)}}; }

}  // namespace

std::unique_ptr<Server> Server::serve(const std::filesystem::path& path, Handler handler) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.native().size() >= sizeof address.sun_path) {
    log::warn(kTarget, "test control not available at {}", path.string());
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  // The address is zeroed and the length check leaves at least one byte over, so the path stays
  // null-terminated. A socket file left at this path would make bind fail, hence the unlink.
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  ::unlink(path.c_str());
  // bind creates the file with mode 0777 & ~0177 = 0600, so no other user's permission bits are
  // ever set. The mask belongs to the whole process and is put back at once.
  mode_t previous = ::umask(0177);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
  ::umask(previous);
  if (!bound) {
    log::warn(kTarget, "test control not available at {}: {}", path.string(), files::os_error_text(errno));
    ::close(fd);
    return nullptr;
  }
  log::info(kTarget, "test control listening at {}", path.string());
  return std::unique_ptr<Server>(new Server(fd, std::move(handler)));
}

Server::Server(int fd, Handler handler) : fd_(fd), handler_(std::move(handler)) {
  thread_ = std::thread([this] {
    while (true) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(client);
        continue;
      }
      // A request may wait long (a page still loading): each connection has its own thread.
      std::thread([this, client] {
        std::string buffer;
        char chunk[65536];
        while (true) {
          ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
          if (n <= 0) break;
          buffer.append(chunk, static_cast<size_t>(n));
          // One recv may bring half a line or several: after `{"a":1}\n{"b"` the first is answered
          // and `{"b"` waits in the buffer.
          size_t newline;
          while ((newline = buffer.find('\n')) != std::string::npos) {
            auto request = jsonx::parse(buffer.substr(0, newline));
            buffer.erase(0, newline + 1);
            json reply = request && request->is_object() ? handler_(*request) : failed("bad request");
            std::string text = jsonx::dump(reply) + "\n";
            (void)::send(client, text.data(), text.size(), MSG_NOSIGNAL);
          }
        }
        ::close(client);
      }).detach();
    }
  });
}

// The shutdown makes the blocked accept4 fail, which ends the loop and lets join return. Closing
// comes last, so the accepting thread never uses a descriptor number that was given out again.
Server::~Server() {
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

json emit_as_program(shell::Shell& shell, const json& request) {
  const auto* event = shell::find_event(request.value("event", ""));
  if (!event) return failed("no such event");
  json payload = request.value("payload", json(nullptr));
  // A window that is not a string counts as absent, and the event goes out by emit; that reply
  // carries no value.
  if (auto window = request.find("window"); window != request.end() && window->is_string())
    return {{"ok", true}, {"value", shell.emit_to(window->get<std::string>(), event->id, payload)}};
  shell.emit(event->id, payload);
  return {{"ok", true}};
}

json refuse_hotkey(App& app, const json& request) {
  auto failure = request.find("failure");
  if (failure == request.end() || !failure->is_object()) return failed("no failure");
  settings::report_hotkey_failure(app, *failure);
  return {{"ok", true}};
}

}  // namespace vorn::test_control
