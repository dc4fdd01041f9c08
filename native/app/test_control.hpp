#pragma once
// A socket through which the end-to-end tests drive the running program: one JSON request a line, one
// JSON reply a line ({"ok": true, "value": …} or {"ok": false, "error": …}). Only when the tests name a
// socket (VORN_TEST_CONTROL); a normal run has none.
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "core/json.hpp"
#include "shell/app.hpp"
#include "shell/shell.hpp"

namespace vorn::test_control {

using Handler = std::function<json(const json& request)>;

class Server {
 public:
  // nullptr, with a word in the log, when the socket cannot be made.
  static std::unique_ptr<Server> serve(const std::filesystem::path& path, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

 private:
  Server(int fd, Handler handler);
  int fd_;
  Handler handler_;
  std::thread thread_;
};

// {"op": "emit", "event": NAME, "payload": …, "window": LABEL?}: the event as the program sends it, to
// every window or to one; answers how many listeners it reached. Only declared events.
json emit_as_program(shell::Shell& shell, const json& request);

// {"op": "hotkey-refused", "failure": {action, combo, error}}: a grab refused, reported as the hotkey
// registration reports one (kept, then announced); the http backend grabs no hotkeys of its own.
json refuse_hotkey(App& app, const json& request);

}  // namespace vorn::test_control
