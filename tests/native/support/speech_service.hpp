#pragma once
// A private speech service for tests (tests/support/speech-service: PulseAudio with a null sink as the sound
// card, and speech-dispatcher with its espeak-ng voices speaking into it) in a temporary folder of its own.
// Audio plays in real time, as on a sound card, so a long text is still being spoken when a test stops it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "temp_folder.hpp"
#include "xvfb.hpp"

namespace vorn::testing {

class SpeechService {
 public:
  SpeechService() {
    if (!program_exists("pulseaudio") || !program_exists("speech-dispatcher")) return;
    root_ = folder_.emplace("talvenix-speech").path();
    service_ = spawn({std::string(VORN_REPO_ROOT) + "/tests/support/speech-service", root_.string()});
    // The socket opens once the module has listed its voices, which takes a while on a busy machine.
    ready_ = eventually([&] { return accepts(socket()); }, std::chrono::minutes(2));
  }
  ~SpeechService() { stop(service_); }
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;

  bool ready() const { return ready_; }
  std::filesystem::path socket() const { return root_ / "speechd.sock"; }
  // As speech-dispatcher's clients read it from SPEECHD_ADDRESS.
  std::string address() const { return "unix_socket:" + socket().string(); }
  std::filesystem::path module_log() const { return root_ / "logs" / "espeak-ng.log"; }

 private:
  static bool accepts(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  std::optional<TempFolder> folder_;  // removed once both services have stopped
  std::filesystem::path root_;
  pid_t service_ = -1;
  bool ready_ = false;
};

}  // namespace vorn::testing
