/*
 * Declares the handlers that turn account commands into service requests and session changes, all
 * with one signature: the application and the call go in, a reply or an error comes out.
 */
#pragma once
// The account commands' bodies, as the command table routes them.
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::account {

Result<shell::Reply> account_status(App& app, commands::Call& call);
Result<shell::Reply> account_start(App& app, commands::Call& call);
Result<shell::Reply> account_verify(App& app, commands::Call& call);
// Signs out locally even when the service can't be reached.
Result<shell::Reply> account_logout(App& app, commands::Call& call);
Result<shell::Reply> account_me(App& app, commands::Call& call);
Result<shell::Reply> account_set_marketing(App& app, commands::Call& call);
Result<shell::Reply> account_feedback(App& app, commands::Call& call);
Result<shell::Reply> account_sync(App& app, commands::Call& call);
Result<shell::Reply> account_delete(App& app, commands::Call& call);
// Leaves the local session signed in.
Result<shell::Reply> account_sync_delete(App& app, commands::Call& call);

}  // namespace vorn::account
