#pragma once
// Records the user's voice from the sound server's default source into Ogg/Opus in memory, with a
// live input level. One recording at a time for the whole program: a new one drops the one before.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vorn::voice {

struct Recording {
  std::string mime;
  std::vector<std::uint8_t> audio;
  std::chrono::milliseconds duration{0};
};

struct RecorderOptions {
  // The GStreamer source the pipeline starts with; tests put a test tone in place of the microphone.
  std::string source = "pulsesrc";
  // How long the source may take to deliver its first sound before the microphone counts as unavailable.
  std::chrono::milliseconds open_timeout{5000};
  // A page that went away without stopping must not keep the microphone: longer than any page's limit.
  std::chrono::milliseconds limit{65000};
  // How often the level is reported.
  std::chrono::milliseconds level_interval{50};
};

// Peak of the input, 0 (silence) to 1 (full scale), one per level interval.
using LevelSink = std::function<void(double peak)>;
// The recording ended by itself (its limit, a microphone that went away) before a stop or cancel.
using EndSink = std::function<void()>;

class Session;

class Recorder {
 public:
  explicit Recorder(RecorderOptions options = {});
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts a recording and answers its id once sound flows; on failure the reason is the text a user
  // reads after "Microphone unavailable".
  Result<std::uint64_t> start(LevelSink on_level, EndSink on_end = {});
  // Ends recording `id` and gives what it recorded; nullopt when `id` is no longer the current one.
  std::optional<Recording> stop(std::uint64_t id);
  // Ends recording `id` and drops what it recorded.
  void cancel(std::uint64_t id);

 private:
  std::shared_ptr<Session> take(std::uint64_t id);

  RecorderOptions options_;
  std::mutex lock_;  // guards the two below
  std::shared_ptr<Session> current_;
  std::uint64_t next_id_ = 1;
};

}  // namespace vorn::voice
