#pragma once
// The shell's updater and process services for the main window's page:
//   plugin:updater|check                  -> null, or {rid, currentVersion, version, date, body, rawJson}
//   plugin:updater|download {onEvent, rid} -> the id of the downloaded and verified bytes; the channel
//                                            carries Started {contentLength}, Progress {chunkLength}
//                                            for the bytes since the last one (a few a second), then
//                                            Finished
//   plugin:updater|install {updateRid, bytesRid} -> null once the program file is replaced
//   plugin:process|restart                -> does not come back
// The endpoint and the public key are build settings; the environment may override them at start.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "updater/manifest.hpp"

namespace vorn {
class Runtime;
}
namespace vorn::shell {
class Shell;
struct ServiceOperation;
}  // namespace vorn::shell

namespace vorn::updater {

struct Limits {
  std::chrono::milliseconds manifest{30'000};  // the whole manifest exchange
  std::chrono::milliseconds stall{60'000};     // a package download without a byte for this long ends
};

struct Config {
  std::string endpoint;         // https (or http to this machine), path /releases/latest.json
  std::string public_key;       // Base64 of a minisign public-key file
  std::string target;           // "linux-x86_64"
  std::string current_version;  // this build's version
  std::filesystem::path executable;
  // Where packages download: a folder the user can write (the program's own may be the system's).
  // Empty: beside the program.
  std::filesystem::path download_folder;
  std::vector<std::string> command_line;
  Limits limits;
};

// The build's settings with the start-time overrides VORN_UPDATE_ENDPOINT and VORN_UPDATE_PUBKEY,
// and the running program's path and command line.
Config config_at_start();

// Errors the page tells apart (their text is shown): a build made without an endpoint or key, and a
// program in a folder it cannot write, so it cannot be replaced.
inline constexpr std::string_view kNotSetUpCode = "updates_not_set_up";
inline constexpr std::string_view kNotSetUp = "Updates are not set up in this build.";
inline constexpr std::string_view kCannotReplaceCode = "cannot_replace";

// https, or http to a loopback host.
bool allowed_address(std::string_view url);

class Updater {
 public:
  explicit Updater(Config config);

  // Blocking; the network work of the operations above.
  Result<json> check();
  Result<std::uint64_t> download(std::uint64_t rid, const std::function<void(const json&)>& progress);
  Status install(std::uint64_t update_rid, std::uint64_t bytes_rid);
  const Config& config() const { return config_; }

 private:
  struct Downloaded;
  Result<std::uint64_t> fetch_and_verify(std::uint64_t rid, const std::function<void(const json&)>& progress);

  Config config_;
  std::mutex lock_;  // guards everything below
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, Release> updates_;
  std::map<std::uint64_t, std::shared_ptr<Downloaded>> downloads_;
};

// The "updater" and "process" operations, each declared with its handler.
std::span<const shell::ServiceOperation> service_operations();

// Adds them to the shell.
void install(shell::Shell& shell, Runtime& runtime, Config config);

}  // namespace vorn::updater
