#include "voice/voice_commands.hpp"

#include <glib.h>

#include <cmath>

#include "voice/recorder.hpp"

namespace vorn::voice {

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(bytes.data(), bytes.size()), &g_free);
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

Result<shell::Reply> voice_start(App& app, commands::Call& call) {
  auto channel = call.channel;
  auto id = VORN_TRY(app.states.recorder.start(
      [channel](double peak) {
        // Three decimals are more than a meter of bars can show.
        if (channel) channel->send(std::round(peak * 1000) / 1000);
      },
      // The page learns that the recording ended without it, and stops as if asked.
      [channel] {
        if (channel) channel->close();
      }));
  return json(id);
}

Result<shell::Reply> voice_stop(App& app, commands::Call& call) {
  auto recording = app.states.recorder.stop(call.arg("id")->get<std::uint64_t>());
  if (!recording) return json(nullptr);
  return json{
      {"mime", recording->mime}, {"audio", base64(recording->audio)}, {"durationMs", recording->duration.count()}};
}

Result<shell::Reply> voice_cancel(App& app, commands::Call& call) {
  app.states.recorder.cancel(call.arg("id")->get<std::uint64_t>());
  return json(nullptr);
}

}  // namespace vorn::voice
