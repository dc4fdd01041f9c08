#pragma once
// The core of the service client: the base address, the session file and status, the access token
// with its refresh, authorised requests and the coded errors the pages recognise.
#include <optional>
#include <string>
#include <string_view>

#include "account/account_state.hpp"
#include "core/json.hpp"
#include "net/http.hpp"
#include "shell/app.hpp"

namespace vorn::account {

inline constexpr std::string_view kSignInFirst = "Sign in to use Talvenix's AI features.";
inline constexpr std::string_view kSessionEnded = "Your session ended. Please sign in again.";
inline constexpr std::string_view kOffline = "Can't reach Talvenix's servers. Check your connection and try again.";
inline constexpr std::string_view kServerFault = "Something went wrong on Talvenix's servers.";

// The client's own failure is dropped: never logged, shown or kept.
Error offline_error();
// The coded error of a reply outside 200-299; reads (and consumes) the body. Never fails.
Error service_error(net::Response& reply);

// The service base address, worked out anew at each call: `/account/apiBase` when it has a
// non-white-space character (taken untrimmed), else VORN_API_BASE when set (even empty), else the
// built-in endpoint; trailing "/" removed.
std::string api_base(App& app);

// api_base + path, when the base is https or http to a loopback host (tokens go nowhere else);
// otherwise `offline`, before anything is sent.
Result<std::string> service_url(App& app, std::string_view path);

struct AccountStatus {
  bool signed_in = false;
  std::optional<std::string> email;
  std::string api_base;
};

AccountStatus read_account_status(Account& account, App& app);
// Compact, in the order signedIn, email, apiBase.
std::string write_account_status(const AccountStatus& status);
Status emit_account_changed(App& app, const AccountStatus& status);

// Writes `account.json` (0600, through a flushed temporary file renamed over it) under the read side
// of the session lock.
Status save_session(Account& account);

// Forgets the tokens (the e-mail stays), saves and tells every window. Never fails; when the save
// fails, `account.json` is removed so the next start does not sign in again.
void sign_out_locally(Account& account, App& app);

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};
// Strict: all three members, each once and of its type; others ignored.
Result<TokenPair> decode_token_pair(std::string_view body);

// Stores a new sign-in: e-mail and refresh token, the cached access token, a new generation.
void store_sign_in(Account& account, std::string email, const TokenPair& pair);

// An access token with more than the margin left, refreshed when needed; `force` when the caller's
// request was just refused with the cached one.
Result<std::string> fresh_access_token(Account& account, App& app, bool force, const net::Cancel& cancel = {});

// Sends `method` to the service at `path` with the bearer token, once more with a forced token after
// a 401; the reply as JSON (null when not JSON) or the coded error. With `generation`, only a token of
// that session is used: after a sign-in or sign-out since, nothing is sent (`account_changed`).
Result<json> authorized_request(Account& account, App& app, std::string_view method, std::string_view path,
                                std::optional<json> body, const net::Cancel& cancel = {},
                                std::optional<std::uint64_t> generation = std::nullopt);

// What a request made for an account that is no longer the signed-in one answers.
inline constexpr std::string_view kAccountChanged = "The account changed while syncing; nothing was sent.";

}  // namespace vorn::account
