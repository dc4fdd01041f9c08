#pragma once
// Starts tests/doubles/server.mjs (the loopback double of the maker's service) for one test binary and
// talks to its control routes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "net/http.hpp"

extern char** environ;

namespace vorn::testing {

class ServiceDouble {
 public:
  ServiceDouble() {
    auto script = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "doubles" / "server.mjs";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = script.string();
    char node[] = "node", cap[] = "--cap", seconds[] = "900";
    char* argv[] = {node, path.data(), cap, seconds, nullptr};
    int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) throw std::runtime_error("cannot start node for " + path);
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
      if (::poll(&wait, 1, 10'000) <= 0) throw std::runtime_error("the double printed no ports");
      char buffer[256];
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the double exited before printing its ports");
      line.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    port_ = json::parse(line.substr(0, line.find('\n')))["service"].get<int>();
  }
  ~ServiceDouble() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A control route: POST with a JSON body, or GET when `body` is null.
  json control(const std::string& route, const json& body = nullptr) const {
    auto client = net::http_client();
    if (!client) throw std::runtime_error(client.error().message);
    net::Request request{body.is_null() ? "GET" : "POST", base() + "/__control/" + route};
    if (!body.is_null()) request.body = body;
    auto reply = (*client)->send(std::move(request));
    if (!reply) throw std::runtime_error(reply.error().message);
    auto value = reply->json_value();
    if (!value) throw std::runtime_error(value.error().message);
    return *value;
  }

  void reset() const { control("reset", json::object()); }
  void reset_requests() const { control("clear", json::object()); }
  void script(const json& entry) const { control("script", entry); }
  void knobs(const json& values) const { control("knobs", values); }
  json requests() const { return control("requests"); }
  // The recorded requests to one path (control routes are never recorded).
  json requests_to(const std::string& path) const {
    json out = json::array();
    for (const auto& r : requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
  // Signs a user in at the service directly: its token pair.
  json session(const std::string& email) const { return control("session", json{{"email", email}}); }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace vorn::testing
