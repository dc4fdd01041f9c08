/*
 * Sends authorised requests to the account service and keeps the session behind them consistent
 * while sign-ins, sign-outs and refreshes overlap. `authorized_request` takes a token from
 * `fresh_access_token`, which answers from the cache or trades the refresh token for a new pair
 * and saves it. The e-mail and refresh token live under `session_lock`, the access token under
 * `token_lock`, and the two locks are taken in turn, never nested. The generation counter links
 * them: sign-in and sign-out advance it, so work begun for an earlier session can be recognised
 * and dropped.
 */
#include "account/service.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "core/files.hpp"
#include "settings/settings_store.hpp"
#include "unicode/unicode.hpp"

#ifndef VORN_SERVICE_ENDPOINT
#define VORN_SERVICE_ENDPOINT "https://api.talvenix.gg"
#endif

namespace vorn::account {

namespace {

// Adds without overflow: 1000 and 3600 give 4600, while a lifetime too large for the type gives
// its maximum. The subtraction relies on `now` not being negative, which `unix_now` ensures.
std::int64_t expiry_after(std::int64_t now, std::uint64_t seconds) {
  constexpr auto top = std::numeric_limits<std::int64_t>::max();
  if (seconds > static_cast<std::uint64_t>(top - now)) return top;
  return now + static_cast<std::int64_t>(seconds);
}

// With an expiry of 4600 and a margin of 60, a token is fresh up to 4539; at 4540 the sum equals
// the expiry and it no longer is.
bool is_fresh(const Account& account, std::int64_t expiry) {
  return account.clock() + account.limits.margin_seconds < expiry;
}

// Holds the refresh lock until the end of the scope.
struct RefreshHold {
  RefreshLock& lock;
  ~RefreshHold() { lock.release(); }
};

Error cancelled() { return Error{"cancelled"}; }

}  // namespace

Error offline_error() { return Error::coded("offline", kOffline); }

Error service_error(net::Response& reply) {
  int status = reply.status();
  json body = reply.json_or_null();
  // `detail` may be a string, which is the message, or an object whose `code` and `message` are
  // each optional. A 429 with the detail "slow down" therefore gives the code `http_429` and that
  // text.
  std::optional<std::string> code;
  std::string message(kServerFault);
  if (body.is_object()) {
    if (auto detail = body.find("detail"); detail != body.end()) {
      if (detail->is_string()) {
        message = detail->get<std::string>();
      } else if (detail->is_object()) {
        if (auto c = detail->find("code"); c != detail->end() && c->is_string()) code = c->get<std::string>();
        if (auto m = detail->find("message"); m != detail->end() && m->is_string()) message = m->get<std::string>();
      }
    }
  }
  return Error::coded(code ? *code : "http_" + std::to_string(status), message);
}

std::string api_base(App& app) {
  std::string base;
  auto setting = app.states.settings.string("/account/apiBase");
  if (setting && unicode::has_non_white_space(*setting)) {
    base = std::move(*setting);
  } else if (const char* variable = std::getenv("VORN_API_BASE"); variable && unicode::valid_utf8(variable)) {
    base = variable;
  } else {
    // Also reached when VORN_API_BASE is set but is not valid UTF-8.
    base = VORN_SERVICE_ENDPOINT;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<std::string> service_url(App& app, std::string_view path) {
  std::string url = api_base(app) + std::string(path);
  auto parts = net::parse_url(url);
  // The base is page-writable and requests carry tokens: only https, or http that stays on this machine.
  if (!parts || !(parts->scheme == "https" || net::is_loopback_host(parts->host)))
    return std::unexpected(offline_error());
  return url;
}

AccountStatus read_account_status(Account& account, App& app) {
  std::shared_lock guard(account.session_lock);
  AccountStatus status;
  // The refresh token alone decides this: an expired access token still counts as signed in, and
  // an e-mail without a refresh token does not.
  status.signed_in = account.session.refresh_token.has_value();
  status.email = account.session.email;
  status.api_base = api_base(app);  // under the session lock: a sign-in never lands between the members
  return status;
}

std::string write_account_status(const AccountStatus& status) {
  return std::string("{\"signedIn\":") + (status.signed_in ? "true" : "false") +
         ",\"email\":" + (status.email ? jsonx::dump(json(*status.email)) : "null") +
         ",\"apiBase\":" + jsonx::dump(json(status.api_base)) + "}";
}

Status emit_account_changed(App& app, const AccountStatus& status) {
  app.shell.emit(shell::Event::AccountChanged, shell::JsonText{write_account_status(status)});
  return ok();
}

Status save_session(Account& account) {
  namespace fs = std::filesystem;
  fs::path folder = account.path.parent_path();
  // The parent is empty when the path is a bare file name, and then there is no folder to create.
  if (!folder.empty()) {
    std::error_code ec;
    // Only a folder created here is restricted to its owner; an existing one keeps its
    // permissions.
    if (!fs::exists(folder, ec)) {
      fs::create_directories(folder, ec);
      if (ec) return fail(files::os_error_text(ec.value()));
      ::chmod(folder.c_str(), 0700);
    }
  }
  // Saves may run side by side under the read side of the lock: each gets a temporary file of its own.
  std::shared_lock guard(account.session_lock);
  // The lock stays held through the write. No session change can come between overlapping saves,
  // so they write the same text and it does not matter which rename lands last.
  return files::write_atomic(account.path, session_file_text(account.session), 0600);
}

void sign_out_locally(Account& account, App& app) {
  {
    // Limited to this block because `save_session` and `read_account_status` below take the same
    // lock, which is not recursive.
    std::unique_lock guard(account.session_lock);
    account.session.refresh_token.reset();
    account.generation.fetch_add(1);
  }
  {
    // Must follow the new generation: a token that a running refresh cached just before is erased
    // here, and a refresh arriving later sees the changed number and stores nothing.
    std::lock_guard guard(account.token_lock);
    account.access_token.reset();
    account.access_expires_at = 0;
  }
  if (!save_session(account)) {
    // A file that still holds the token would sign the user in again at the next start.
    std::error_code ignored;
    std::filesystem::remove(account.path, ignored);
  }
  (void)emit_account_changed(app, read_account_status(account, app));
}

Result<TokenPair> decode_token_pair(std::string_view body) {
  auto fault = [](std::string cause) { return fail("error decoding response body: " + cause); };
  auto document = jsonx::parse_strict(body);
  if (!document) return fault(document.error().message);
  if (!document->is_object()) return fault(jsonx::mismatch(*document, "struct TokenPair"));
  TokenPair pair;
  for (std::string_view name : {"access_token", "refresh_token", "expires_in"}) {
    auto it = document->find(name);
    if (it == document->end()) return fault("missing field `" + std::string(name) + "`");
    if (name == "expires_in") {
      // Refuses -1, 3600.5 and the string "3600"; zero is accepted and gives a token that is never
      // fresh under the normal margin.
      if (!it->is_number_unsigned()) return fault(jsonx::mismatch(*it, "u64"));
      pair.expires_in = it->get<std::uint64_t>();
    } else {
      if (!it->is_string()) return fault(jsonx::mismatch(*it, "a string"));
      (name == "access_token" ? pair.access_token : pair.refresh_token) = it->get<std::string>();
    }
  }
  return pair;
}

void store_sign_in(Account& account, std::string email, const TokenPair& pair) {
  {
    // E-mail, refresh token and generation change in one locked step, so a reader holding the lock
    // never sees one account's e-mail with another's token.
    std::unique_lock guard(account.session_lock);
    account.session.email = std::move(email);
    account.session.refresh_token = pair.refresh_token;
    account.generation.fetch_add(1);
  }
  std::int64_t expiry = expiry_after(account.clock(), pair.expires_in);
  // Comes after the generation has moved. `authorized_request` depends on this order when it reads
  // a token first and the generation second.
  std::lock_guard guard(account.token_lock);
  account.access_token = pair.access_token;
  account.access_expires_at = expiry;
}

Result<std::string> fresh_access_token(Account& account, App& app, bool force, const net::Cancel& cancel) {
  // Remembers the cached token on entry, which for a forced call stands for the one just refused.
  // If two requests are refused with A and the first refreshes to B, the second finds that B
  // differs from A and uses it without another refresh.
  std::optional<std::string> snapshot;
  {
    std::lock_guard guard(account.token_lock);
    if (!force && account.access_token && is_fresh(account, account.access_expires_at)) return *account.access_token;
    snapshot = account.access_token;
  }

  // The hold below may exist only after a successful acquire, since its destructor would otherwise
  // release a lock that another caller holds.
  if (!account.refresh_lock.acquire(cancel)) return std::unexpected(cancelled());
  RefreshHold hold{account.refresh_lock};

  // Loops only when a sign-in or sign-out happened while a refresh was in flight: its result then
  // belongs to a session that is gone, and the new session decides.
  while (true) {
    {
      // The cache is checked again because another caller may have refreshed it during the wait;
      // without this each waiter would run a refresh of its own.
      std::lock_guard guard(account.token_lock);
      if (account.access_token && is_fresh(account, account.access_expires_at) &&
          (!force || !snapshot || *account.access_token != *snapshot))
        return *account.access_token;
    }

    std::optional<std::string> refresh_token;
    std::uint64_t generation;
    {
      // The token and its generation are read together, so the later comparisons tell whether this
      // very session is still current.
      std::shared_lock guard(account.session_lock);
      refresh_token = account.session.refresh_token;
      generation = account.generation.load();
    }
    if (!refresh_token) return std::unexpected(Error::coded("signed_out", kSignInFirst));

    auto url = service_url(app, "/auth/refresh");
    if (!url) return std::unexpected(url.error());
    auto client = VORN_TRY(net::http_client());
    net::Request request{"POST", *url, {}, json{{"refresh_token", *refresh_token}}, account.limits.refresh};
    auto reply = client->send(std::move(request), cancel);
    if (!reply) return std::unexpected(cancel.cancelled() ? cancelled() : offline_error());

    // A refused refresh token ends the session, whereas other error replies leave the user signed
    // in. If the generation has moved, the refusal concerns an earlier session and the loop starts
    // over.
    if (reply->status() == 401) {
      if (account.generation.load() != generation) continue;
      sign_out_locally(account, app);
      return std::unexpected(Error::coded("signed_out", kSessionEnded));
    }
    if (!reply->success()) return std::unexpected(service_error(*reply));
    auto body = reply->bytes();
    if (!body) return std::unexpected(cancel.cancelled() ? cancelled() : body.error());
    auto pair = VORN_TRY(decode_token_pair(*body));
    if (cancel.cancelled()) return std::unexpected(cancelled());

    {
      // Compared and stored under the write side, where sign-in and sign-out also advance the
      // counter, so neither can come between the test and the assignment.
      std::unique_lock guard(account.session_lock);
      if (account.generation.load() != generation) continue;
      // The generation stays the same, so a caller bound to this session can carry on after a
      // refresh.
      account.session.refresh_token = pair.refresh_token;
    }
    {
      std::int64_t expiry = expiry_after(account.clock(), pair.expires_in);
      std::lock_guard guard(account.token_lock);
      // A sign-in or sign-out in between bumped the generation before touching the cache: leave it.
      if (account.generation.load() != generation) continue;
      account.access_token = pair.access_token;
      account.access_expires_at = expiry;
    }
    // The file still holds the refresh token that was just replaced, and the next start would load
    // that old one without this save.
    VORN_CHECK(save_session(account));
    return pair.access_token;
  }
}

Result<json> authorized_request(Account& account, App& app, std::string_view method, std::string_view path,
                                std::optional<json> body, const net::Cancel& cancel,
                                std::optional<std::uint64_t> generation) {
  // The first pass accepts a cached token and the second forces a different one. A second 401 is
  // returned as an ordinary service error and does not sign the user out.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto token = VORN_TRY(fresh_access_token(account, app, attempt == 1, cancel));
    // A sign-in moves the generation before it stores its token: an unchanged one after the read
    // means the token is still the session's the caller named.
    if (generation && account.generation.load() != *generation)
      return std::unexpected(Error::coded("account_changed", kAccountChanged));
    auto url = service_url(app, path);
    if (!url) return std::unexpected(url.error());
    auto client = VORN_TRY(net::http_client());
    net::Request request{
        std::string(method), *url, {{"Authorization", "Bearer " + token}}, {}, account.limits.authorized};
    // Copied, not moved, because the retry needs the same body again.
    if (body) request.body = *body;
    auto reply = client->send(std::move(request), cancel);
    if (!reply) return std::unexpected(cancel.cancelled() ? cancelled() : offline_error());
    if (reply->status() == 401 && attempt == 0) continue;  // dropped unread; the retry forces a new token
    if (reply->success()) return reply->json_or_null();
    return std::unexpected(service_error(*reply));
  }
  return std::unexpected(offline_error());  // not reached: the second attempt always returns
}

}  // namespace vorn::account
