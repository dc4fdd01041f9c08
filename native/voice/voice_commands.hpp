#pragma once
// The bodies of the voice recording commands, as the command table routes them.
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::voice {

Result<shell::Reply> voice_start(App& app, commands::Call& call);
Result<shell::Reply> voice_stop(App& app, commands::Call& call);
Result<shell::Reply> voice_cancel(App& app, commands::Call& call);

}  // namespace vorn::voice
