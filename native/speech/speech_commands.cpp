#include "speech/speech_commands.hpp"

#include "speech/system_voices.hpp"

namespace vorn::speech {

namespace {

Result<SystemVoices*> system_voices(App& app) {
  auto voices = app.states.system_voices;
  if (!voices) return fail("no system voices here");
  return voices.get();
}

}  // namespace

Result<shell::Reply> speech_voices(App& app, commands::Call& call) {
  // Null rather than an error: a browser page asks once to learn that it keeps its own voices.
  auto system = app.states.system_voices;
  if (!system) return json(nullptr);
  auto voices = VORN_TRY(system->voices(call.text("lang")));
  json out = json::array();
  // The voices speak on this machine, and their name is what selects one.
  for (auto& voice : voices)
    out.push_back({{"name", voice.name}, {"lang", voice.lang}, {"voiceURI", voice.name}, {"localService", true}});
  return out;
}

Result<shell::Reply> speech_speak(App& app, commands::Call& call) {
  auto* system = VORN_TRY(system_voices(app));
  Utterance utterance{call.text("text"), call.text("lang"), call.optional_text("voice")};
  if (const json* rate = call.arg("rate")) utterance.rate = rate->get<double>();
  // The end is the channel's one message; a text stopped or overtaken closes it without one.
  auto channel = call.channel;
  VORN_CHECK(system->speak(utterance, [channel](bool ended) {
    if (!channel) return;
    if (ended) channel->send(json{{"type", "end"}});
    channel->close();
  }));
  return json(nullptr);
}

Result<shell::Reply> speech_stop(App& app, commands::Call&) {
  auto* system = VORN_TRY(system_voices(app));
  VORN_CHECK(system->stop());
  return json(nullptr);
}

}  // namespace vorn::speech
