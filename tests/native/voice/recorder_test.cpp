// The recorder with a test tone in place of the microphone: what it encodes, the levels it reports, which
// recording a stop or cancel reaches, its own limit, and the reasons a user reads when it cannot record.
#include "voice/recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/eventually.hpp"

namespace vorn::voice {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

const std::string kTone = "audiotestsrc is-live=true wave=sine freq=440 volume=0.5";
const std::string kSilence = "audiotestsrc is-live=true wave=silence";

struct Levels {
  std::mutex lock;
  std::vector<double> peaks;
  std::atomic<bool> ended{false};

  LevelSink sink() {
    return [this](double peak) {
      std::lock_guard guard(lock);
      peaks.push_back(peak);
    };
  }
  EndSink end() {
    return [this] { ended = true; };
  }
  size_t count() {
    std::lock_guard guard(lock);
    return peaks.size();
  }
  std::vector<double> copy() {
    std::lock_guard guard(lock);
    return peaks;
  }
};

RecorderOptions with_source(const std::string& source) {
  RecorderOptions options;
  options.source = source;
  return options;
}

// The length of an Ogg/Opus stream: the last page's granule position at 48 kHz, less the encoder's pre-skip.
std::chrono::milliseconds ogg_opus_length(const std::vector<std::uint8_t>& ogg) {
  auto read_le = [&](size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | ogg.at(at + i);
    return value;
  };
  std::string_view text(reinterpret_cast<const char*>(ogg.data()), ogg.size());
  auto head = text.find("OpusHead");
  auto last = text.rfind("OggS");
  if (head == std::string_view::npos || last == std::string_view::npos) return -1ms;
  auto pre_skip = read_le(head + 10, 2);
  auto granule = read_le(last + 6, 8);
  return std::chrono::milliseconds((granule - pre_skip) * 1000 / 48000);
}

TEST(Recorder, RecordsOggOpusOfTheLengthItSaysAndReportsTheInputLevel) {
  struct Case {
    const char* name;
    std::string source;
    double low, high;  // every reported peak lies here
  };
  const Case cases[] = {
      {"a tone at half volume", kTone, 0.45, 0.55},
      {"silence", kSilence, 0.0, 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder(with_source(c.source));
    Levels levels;
    auto id = recorder.start(levels.sink());
    ASSERT_TRUE(id) << id.error().message;
    // Twenty reports a twentieth of a second apart: a second of sound at least.
    ASSERT_TRUE(eventually([&] { return levels.count() >= 20; }));
    auto recording = recorder.stop(*id);
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->mime, "audio/ogg;codecs=opus");
    EXPECT_GE(recording->duration, 900ms);
    // Everything up to the stop is in the stream: its last page came through the muxer.
    auto length = ogg_opus_length(recording->audio);
    EXPECT_GE(length, 950ms);
    // The duration is the recorder's clock, the length the stream's: a lost last page is far more.
    EXPECT_LE(std::chrono::abs(length - recording->duration), 250ms) << length.count() << " ms of audio";
    for (double peak : levels.copy()) {
      EXPECT_GE(peak, c.low);
      EXPECT_LE(peak, c.high);
    }
  }
}

TEST(Recorder, AStopOrCancelReachesOnlyTheCurrentRecording) {
  Recorder recorder(with_source(kTone));
  Levels first, second;
  auto old_id = recorder.start(first.sink());
  ASSERT_TRUE(old_id);
  auto new_id = recorder.start(second.sink());
  ASSERT_TRUE(new_id);
  EXPECT_NE(*old_id, *new_id);

  // The older page's stop and cancel find nothing and leave the newer recording alone.
  EXPECT_FALSE(recorder.stop(*old_id));
  recorder.cancel(*old_id);
  ASSERT_TRUE(eventually([&] { return second.count() >= 4; }));
  auto recording = recorder.stop(*new_id);
  ASSERT_TRUE(recording);
  EXPECT_FALSE(recording->audio.empty());
  EXPECT_FALSE(recorder.stop(*new_id)) << "a recording is handed over once";

  auto cancelled = recorder.start(first.sink());
  ASSERT_TRUE(cancelled);
  recorder.cancel(*cancelled);
  EXPECT_FALSE(recorder.stop(*cancelled));
  EXPECT_FALSE(first.ended) << "a cancel is not an end of its own";
}

TEST(Recorder, EndsByItselfAtItsLimitAndKeepsWhatItHad) {
  auto options = with_source(kTone);
  options.limit = 300ms;
  Recorder recorder(options);
  Levels levels;
  auto id = recorder.start(levels.sink(), levels.end());
  ASSERT_TRUE(id);
  ASSERT_TRUE(eventually([&] { return levels.ended.load(); }));
  auto recording = recorder.stop(*id);
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->duration, 300ms);
  auto length = ogg_opus_length(recording->audio);
  EXPECT_GE(length, 250ms);
  EXPECT_LE(length, 600ms) << "it went on past its limit";
}

TEST(Recorder, SaysWhyItCannotRecord) {
  struct Case {
    const char* name;
    std::string source;
    std::string reason;
  };
  const Case cases[] = {
      // Where the recorder and its check both look for the server: no settings can help there.
      {"no sound server", "pulsesrc", "VORN:no_sound_server:no sound server (PulseAudio or PipeWire) is running"},
      {"a source GStreamer does not have", "nosuchsrc", "voice recording needs GStreamer's"},
  };
  const char* kept = std::getenv("PULSE_SERVER");
  std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
  ::setenv("PULSE_SERVER", "unix:/nonexistent/talvenix-test", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder(with_source(c.source));
    Levels levels;
    auto id = recorder.start(levels.sink(), levels.end());
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().message.starts_with(c.reason)) << id.error().message;
    EXPECT_FALSE(levels.ended);
  }
  if (before)
    ::setenv("PULSE_SERVER", before->c_str(), 1);
  else
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace vorn::voice
