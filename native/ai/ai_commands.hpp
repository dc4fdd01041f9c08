#pragma once
// The bodies of the AI commands, as the command table routes them.
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::ai {

Result<shell::Reply> ai_status(App& app, commands::Call& call);
Result<shell::Reply> ai_set_key(App& app, commands::Call& call);
Result<shell::Reply> ai_chat(App& app, commands::Call& call);
Result<shell::Reply> ai_cancel(App& app, commands::Call& call);
Result<shell::Reply> ai_transcribe(App& app, commands::Call& call);
Result<shell::Reply> ai_embed(App& app, commands::Call& call);
Result<shell::Reply> ai_tts(App& app, commands::Call& call);
Result<shell::Reply> ai_ping(App& app, commands::Call& call);

}  // namespace vorn::ai
