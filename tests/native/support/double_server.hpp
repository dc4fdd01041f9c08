/*
 * Spawns a node child with its stdout on a pipe, reads one line of JSON that maps listener names
 * to port numbers, and keeps that map for as long as the object lives. The constructor returns
 * only once the line is parsed, so addresses and control requests work at once. The destructor
 * ends the child and waits for it.
 */
#pragma once
// Starts tests/doubles/server.mjs (the loopback doubles of the maker's service and the AI providers) for
// one test binary and talks to the control routes of its listeners.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "core/json.hpp"
#include "net/http.hpp"

extern char** environ;

namespace vorn::testing {

class DoubleServer {
 public:
  DoubleServer() {
    auto script = std::filesystem::path(VORN_REPO_ROOT) / "tests" / "doubles" / "server.mjs";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end, and the read end, which only the parent
    // uses, is closed.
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
    // The parent has closed its own write end by now, so a child that exits makes read return 0
    // instead of blocking. The line may come in several pieces; the ten seconds apply to each
    // wait, not to the whole line.
    while (line.find('\n') == std::string::npos) {
      if (::poll(&wait, 1, 10'000) <= 0) throw std::runtime_error("the double printed no ports");
      char buffer[256];
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the double exited before printing its ports");
      line.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    json ports = json::parse(line.substr(0, line.find('\n')));
    for (auto& [name, port] : ports.items()) ports_[name] = port.get<int>();
  }
  ~DoubleServer() {
    ::kill(pid_, SIGTERM);
    // Waiting after the signal reaps the child, so no zombie stays behind and its ports are free
    // again.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  DoubleServer(const DoubleServer&) = delete;
  DoubleServer& operator=(const DoubleServer&) = delete;

  const std::map<std::string, int>& ports() const { return ports_; }
  // An unknown name throws std::out_of_range.
  int port(const std::string& name) const { return ports_.at(name); }
  std::string base(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port(name)); }

  // A control route of one listener: POST with a JSON body, or GET when `body` is null.
  json control(const std::string& name, const std::string& route, const json& body = nullptr) const {
    auto client = net::http_client();
    if (!client) throw std::runtime_error(client.error().message);
    net::Request request{body.is_null() ? "GET" : "POST", base(name) + "/__control/" + route};
    if (!body.is_null()) request.body = body;
    auto reply = (*client)->send(std::move(request));
    if (!reply) throw std::runtime_error(reply.error().message);
    auto value = reply->json_value();
    if (!value) throw std::runtime_error(value.error().message);
    return *value;
  }

 private:
  pid_t pid_ = 0;
  std::map<std::string, int> ports_;
};

}  // namespace vorn::testing
