#pragma once
// The bodies of the system-voice commands. Only the desktop program registers the system voices; in a
// browser the pages keep the browser's own speech synthesis: the voice list answers null there.
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::speech {

Result<shell::Reply> speech_voices(App& app, commands::Call& call);
Result<shell::Reply> speech_speak(App& app, commands::Call& call);
Result<shell::Reply> speech_stop(App& app, commands::Call& call);

}  // namespace vorn::speech
