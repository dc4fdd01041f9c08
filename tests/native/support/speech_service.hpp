#pragma once
// A private speech service for tests: PulseAudio with a null sink as the sound card, and speech-dispatcher
// with its espeak-ng voices speaking into it, both in a temporary runtime folder of their own. Audio
// plays in real time, as on a sound card, so a long text is still being spoken when a test stops it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    std::filesystem::create_directories(root_ / "config" / "modules");
    std::filesystem::create_directories(root_ / "logs");
    std::ofstream(root_ / "config" / "speechd.conf") << "LogDir \"" << (root_ / "logs").string() << "\"\n"
                                                     << "AudioOutputMethod \"pulse\"\n"
                                                     << "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                                                     << "DefaultModule espeak-ng\n";
    // The module's log names the voice it sets for each text.
    std::ofstream(root_ / "config" / "modules" / "espeak-ng.conf") << "Debug 1\n";
    std::string runtime = "XDG_RUNTIME_DIR=" + root_.string(), home = "HOME=" + root_.string();
    pulse_ =
        spawn({"env", runtime, home, "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
               "-L", "module-null-sink sink_name=speech", "-L", "module-native-protocol-unix"});
    if (!eventually([&] { return accepts(root_ / "pulse" / "native"); })) return;
    speechd_ = spawn({"env", runtime, home, "speech-dispatcher", "-s", "-t", "0", "-C", (root_ / "config").string(),
                      "-S", socket().string(), "-L", (root_ / "logs").string()});
    // The socket opens once the module has listed its voices, which takes a while on a busy machine.
    ready_ = eventually([&] { return accepts(socket()); }, std::chrono::minutes(2));
  }
  ~SpeechService() {
    stop(speechd_);
    stop(pulse_);
  }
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
  pid_t pulse_ = -1, speechd_ = -1;
  bool ready_ = false;
};

}  // namespace vorn::testing
