#pragma once
// One running instance per user: a lock file and a UNIX socket in the user's runtime folder. A later
// launch hands its working folder and arguments to the running instance and ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vorn::platform {

struct Launch {
  std::string cwd;
  std::vector<std::string> args;
};

class SingleInstance {
 public:
  enum class Outcome {
    First,        // this process is the instance; call serve()
    HandedOver,   // another instance took the launch: end this process
    Unreachable,  // another instance holds the lock but does not answer: run on without the service
  };

  // `folder`: $XDG_RUNTIME_DIR, or nullopt for a private folder under /tmp. `name` names the lock and
  // the socket (the application identifier).
  static Result<std::unique_ptr<SingleInstance>> claim(const std::optional<std::filesystem::path>& folder,
                                                       const std::string& name, const Launch& launch);
  ~SingleInstance();

  Outcome outcome() const { return outcome_; }
  std::filesystem::path socket_path() const { return socket_path_; }

  // Accepts later launches on a thread of its own; `on_launch` runs on that thread, once per launch
  // from a process of the same user.
  void serve(std::function<void(Launch)> on_launch);

 private:
  SingleInstance() = default;
  Outcome outcome_ = Outcome::Unreachable;
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  struct Server;
  std::unique_ptr<Server> server_;
};

// The user's runtime folder: $XDG_RUNTIME_DIR when set, else nullopt.
std::optional<std::filesystem::path> runtime_folder();

}  // namespace vorn::platform
