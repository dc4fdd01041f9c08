/*
 * Carries out the pages' account commands as requests to the account service and hands back JSON
 * replies or errors. Sign-in steps, the sign-out notice and anonymous feedback go through
 * `send_plain`, while the other requests go through `authorized_request`, which supplies the
 * bearer token. The commands share one `Account`: verifying a code fills its session, and logging
 * out or deleting the account clears it. Where a command inspects the session itself, it copies
 * what it needs under `session_lock` and lets go before sending.
 */
#include "account/account_commands.hpp"

#include <shared_mutex>

#include "account/service.hpp"
#include "unicode/unicode.hpp"

namespace vorn::account {

namespace {

// What the service is told about this device: the operating system the program is built for.
constexpr std::string_view kDevice = "Talvenix for linux";

Account& account_of(App& app) { return app.states.account; }

// A request that carries no token: sign-in steps, sign-out notice, anonymous feedback.
Result<net::Response> send_plain(App& app, std::string_view path, json body, std::chrono::milliseconds limit) {
  auto url = service_url(app, path);
  if (!url) return std::unexpected(url.error());
  auto client = VORN_TRY(net::http_client());
  auto reply = client->send(net::Request{"POST", *url, {}, std::move(body), limit});
  // Only a failed exchange ends here. A reply with an error status is still returned as a value,
  // so callers must test `success()` themselves.
  if (!reply) return std::unexpected(offline_error());
  return std::move(*reply);
}

}  // namespace

Result<shell::Reply> account_status(App& app, commands::Call&) {
  return shell::JsonText{write_account_status(read_account_status(account_of(app), app))};
}

Result<shell::Reply> account_start(App& app, commands::Call& call) {
  std::string email(unicode::trim(call.text("email")));
  auto reply = VORN_TRY(send_plain(app, "/auth/email/start", json{{"email", email}}, account_of(app).limits.sign_in));
  if (!reply.success()) return std::unexpected(service_error(reply));
  json answer = reply.json_or_null();
  // A successful reply without a string `dev_code`, even one that is not JSON, still counts as
  // success and answers null.
  if (answer.is_object())
    if (auto code = answer.find("dev_code"); code != answer.end() && code->is_string()) return json(*code);
  return json(nullptr);
}

Result<shell::Reply> account_verify(App& app, commands::Call& call) {
  Account& account = account_of(app);
  std::string email = call.text("email");
  const json* choice = call.arg("marketing");  // missing or null: false
  // Only a JSON `true` counts; 1 or the text "true" gives false.
  bool marketing = choice && choice->is_boolean() && choice->get<bool>();
  json body{{"code", std::string(unicode::trim(call.text("code")))},
            {"device", kDevice},
            {"email", email},
            {"marketing", marketing}};
  auto reply = VORN_TRY(send_plain(app, "/auth/email/verify", std::move(body), account.limits.sign_in));
  if (!reply.success()) return std::unexpected(service_error(reply));
  auto text = VORN_TRY(reply.bytes());
  // Decoding comes before any change to the account, so a malformed reply leaves the present
  // session as it was.
  auto pair = VORN_TRY(decode_token_pair(text));

  // The session must be stored first, because `save_session` writes whatever `account.session`
  // holds. `account_sync` later compares against this trimmed, lower-case form.
  store_sign_in(account, unicode::to_lower(unicode::trim(email)), pair);
  VORN_CHECK(save_session(account));
  (void)emit_account_changed(app, read_account_status(account, app));
  return shell::JsonText{write_account_status(read_account_status(account, app))};
}

Result<shell::Reply> account_logout(App& app, commands::Call&) {
  Account& account = account_of(app);
  // A copy, so the lock is free during the request. `sign_out_locally` takes the write side of the
  // same lock and would block forever if this function still held it.
  std::optional<std::string> refresh_token;
  {
    std::shared_lock guard(account.session_lock);
    refresh_token = account.session.refresh_token;
  }
  if (refresh_token) {
    // The outcome does not matter: the local sign-out follows whatever happened.
    auto reply = send_plain(app, "/auth/logout", json{{"refresh_token", *refresh_token}}, account.limits.logout);
    if (reply) (void)reply->bytes();
  }
  sign_out_locally(account, app);
  return json(nullptr);
}

Result<shell::Reply> account_me(App& app, commands::Call&) {
  return VORN_TRY(authorized_request(account_of(app), app, "GET", "/me", std::nullopt));
}

Result<shell::Reply> account_set_marketing(App& app, commands::Call& call) {
  json body{{"marketing", call.boolean("on")}};
  return VORN_TRY(authorized_request(account_of(app), app, "PATCH", "/me", std::move(body)));
}

Result<shell::Reply> account_feedback(App& app, commands::Call& call) {
  Account& account = account_of(app);
  json body = call.arg("body") ? *call.arg("body") : json(nullptr);
  bool signed_in;
  {
    std::shared_lock guard(account.session_lock);
    signed_in = account.session.refresh_token.has_value();
  }
  if (signed_in) {
    // The signed-in path sends the body as it came, null included, and a failure is returned
    // without falling back to the anonymous path.
    VORN_TRY(authorized_request(account, app, "POST", "/v1/feedback", std::move(body)));
    return json(nullptr);
  }
  // The e-mail is added as a member, which needs an object: null becomes {}, and an array or plain
  // value is refused.
  if (body.is_null()) body = json::object();
  if (!body.is_object()) return fail("feedback body must be a JSON object");
  // Replaces an `email` already in the body; without the argument it is an empty string.
  body["email"] = call.optional_text("email").value_or("");
  auto reply = VORN_TRY(send_plain(app, "/feedback/anonymous", std::move(body), account.limits.authorized));
  if (!reply.success()) return std::unexpected(service_error(reply));
  return json(nullptr);
}

Result<shell::Reply> account_sync(App& app, commands::Call& call) {
  Account& account = account_of(app);
  // The words go to the account the run began with or nowhere: a request that waited while the user
  // switched accounts must not land in the new account's copy.
  auto run_account = call.optional_text("account");
  std::optional<std::uint64_t> generation;
  {
    std::shared_lock guard(account.session_lock);
    if (account.session.refresh_token) {
      // When signed in, a call that names no account is refused as well, and the comparison is
      // exact.
      if (!run_account || account.session.email != *run_account)
        return std::unexpected(Error::coded("account_changed", kAccountChanged));
      // Read under the same lock as the e-mail, so both describe one session. If this is 4 and a
      // sign-in then makes it 5, `authorized_request` answers `account_changed` before sending the
      // words.
      generation = account.generation.load();
    }
  }
  json body = call.arg("body") ? *call.arg("body") : json(nullptr);
  return VORN_TRY(authorized_request(account, app, "POST", "/v1/sync", std::move(body), {}, generation));
}

Result<shell::Reply> account_delete(App& app, commands::Call&) {
  Account& account = account_of(app);
  // An error returns from here, so the local session is dropped only after the service has
  // accepted the deletion.
  VORN_TRY(authorized_request(account, app, "DELETE", "/me", std::nullopt));
  sign_out_locally(account, app);
  return json(nullptr);
}

Result<shell::Reply> account_sync_delete(App& app, commands::Call&) {
  return VORN_TRY(authorized_request(account_of(app), app, "DELETE", "/v1/sync", std::nullopt));
}

}  // namespace vorn::account
