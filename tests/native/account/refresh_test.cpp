/*
 * Checks when fresh_access_token returns the cached access token, when it fetches a new one and
 * when it gives up or ends the session. The cached token and its expiry are guarded by token_lock,
 * while refresh_lock admits one refreshing caller and makes others wait. To fix the order of
 * events, tests hold refresh_lock themselves or make the double hold back its reply, then wait for
 * a visible sign that the other thread has arrived. Results are compared with the cache, the
 * session file and the number of refresh requests.
 */
#include <gtest/gtest.h>

#include <thread>

#include "account/account_world.hpp"
#include "support/eventually.hpp"

namespace vorn::account {
namespace {

using testing::service;
using vorn::testing::eventually;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Refresh : public testing::AccountWorld {
 protected:
  // Replaces the cached token as another task's refresh would.
  void cache(const std::string& token, std::int64_t expiry) {
    // Token and expiry change under one hold of the lock, so no reader taking the lock can pair a
    // new token with an old expiry.
    std::lock_guard guard(account().token_lock);
    account().access_token = token;
    account().access_expires_at = expiry;
  }
  // Counts since the recordings were last emptied, which sign_in() does too.
  size_t refreshes() { return service->requests_to("/auth/refresh").size(); }
};

TEST_F(Refresh, ConcurrentStaleCallersShareOneRefresh) {
  json old = sign_in();
  // Has to follow sign_in(), which stores a token that is still fresh.
  expire_access();
  std::vector<std::thread> threads;
  // The slots exist before the threads start, so each thread writes its own element and the vector
  // never moves. The initial failure makes a slot that was never written show up.
  std::vector<Result<std::string>> tokens(10, fail("not run"));
  // The index is captured by value because the loop changes it while threads start; the rest is
  // captured by reference and outlives them thanks to the joins.
  for (int i = 0; i < 10; ++i) threads.emplace_back([&, i] { tokens[i] = fresh_access_token(account(), app_, false); });
  for (auto& t : threads) t.join();

  // One caller refreshes; the others, whether they waited or came later, find its token fresh and
  // return it.
  EXPECT_EQ(refreshes(), 1u);
  ASSERT_TRUE(tokens[0]) << tokens[0].error().message;
  for (const auto& t : tokens) EXPECT_EQ(t.value_or("<failed>"), *tokens[0]);
  EXPECT_NE(*tokens[0], old["access_token"].get<std::string>());
  EXPECT_EQ(cached_access(), *tokens[0]);
  // The rotated refresh token is stored and saved; the windows hear nothing of a refresh.
  EXPECT_NE(stored_refresh(), old["refresh_token"].get<std::string>());
  // The old refresh token has been replaced, so the file must hold the new one or the next start
  // would load a token that is out of date.
  EXPECT_EQ(load_account(config_)->session.refresh_token, stored_refresh());
  EXPECT_TRUE(changed_payloads().empty());
  auto sent = service->requests_to("/auth/refresh")[0];
  EXPECT_EQ(sent["text"], R"({"refresh_token":")" + old["refresh_token"].get<std::string>() + "\"}");
  EXPECT_FALSE(sent["headers"].contains("authorization"));
}

// A forced call notes the cached token, waits for refresh_lock and looks again. If the token is
// now a different one, another caller has done the work and that token is returned; if it is
// unchanged, the call refreshes.
TEST_F(Refresh, ForcedCallersRefreshOnlyWhenTheirTokenIsStillTheRejectedOne) {
  sign_in();
  // An hour ahead, so expiry gives no cause for a refresh and only the force flag and the
  // comparison decide.
  auto far = account().clock() + 3600;
  // Going from rejected to replacement needs 0 refreshes, and so does going from no token to
  // replacement. With rejected still cached after the wait, 1 refresh is made.
  struct Case {
    const char* name;
    std::optional<std::string> at_start;  // cached when the forced call begins
    bool replaced_while_waiting;
    size_t expected_refreshes;
  } cases[] = {
      {"replaced_by_another_caller", "rejected", true, 0},
      {"none_at_start_then_stored", std::nullopt, true, 0},
      {"still_the_rejected_one", "rejected", false, 1},
  };
  for (const auto& c : cases) {
    service->reset_requests();
    {
      std::lock_guard guard(account().token_lock);
      account().access_token = c.at_start;
      account().access_expires_at = far;
    }
    // Hold the refresh lock as a refresh in flight would; the forced call snapshots and waits.
    ASSERT_TRUE(account().refresh_lock.acquire(net::Cancel()));
    Result<std::string> token = fail("not run");
    std::thread caller([&] { token = fresh_access_token(account(), app_, true); });
    // Once the caller is counted as waiting, it has taken its note of the cached token. Replacing
    // the token sooner could make the replacement itself look like the rejected one.
    EXPECT_TRUE(eventually([&] { return account().refresh_lock.waiting() == 1; })) << c.name;
    // Must happen before the release; otherwise the caller could get the lock, still see the old
    // token and refresh.
    if (c.replaced_while_waiting) cache("replacement", far);
    account().refresh_lock.release();
    caller.join();
    ASSERT_TRUE(token) << c.name << ": " << token.error().message;
    EXPECT_EQ(refreshes(), c.expected_refreshes) << c.name;
    if (c.replaced_while_waiting)
      EXPECT_EQ(*token, "replacement") << c.name;
    else
      EXPECT_NE(*token, "rejected") << c.name;
  }
}

TEST_F(Refresh, ATokenIsNotHandedOutInItsLastMinute) {
  sign_in();
  // A fixed clock makes the edge exact to the second, however long the test takes.
  std::int64_t now = 1'900'000'000;
  account().clock = [&] { return now; };
  // A token needs more than 60 seconds left. One that expires at 1900000060 is replaced when the
  // time is 1900000000, while one that expires at 1900000061 is returned as it is.
  cache("at-edge", now + 60);
  auto token = fresh_access_token(account(), app_, false);
  ASSERT_TRUE(token);
  EXPECT_NE(*token, "at-edge");
  EXPECT_EQ(refreshes(), 1u);

  service->reset_requests();
  cache("at-61", now + 61);
  EXPECT_EQ(fresh_access_token(account(), app_, false), "at-61");
  EXPECT_EQ(refreshes(), 0u);

  // A reply with expires_in 0 is stored, never fresh: every call refreshes.
  service->knobs({{"expires_in", 0}});
  // The expiry of 0 makes the first call refresh. Its reply sets the expiry to now + 0, which is
  // again within the last minute, so the second call refreshes too: two in total.
  cache("stale", 0);
  ASSERT_TRUE(fresh_access_token(account(), app_, false));
  ASSERT_TRUE(fresh_access_token(account(), app_, false));
  EXPECT_EQ(refreshes(), 2u);
  {
    std::lock_guard guard(account().token_lock);
    EXPECT_EQ(account().access_expires_at, now);
  }
}

// Both tokens must be texts and expires_in a whole number that is not negative. Member order is
// free and an additional member such as token_type is ignored.
TEST(TokenPair, DecodesOnlyTheExactShape) {
  auto good = decode_token_pair(R"({"refresh_token":"r","expires_in":3600,"access_token":"a","token_type":"bearer"})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->access_token, "a");
  EXPECT_EQ(good->refresh_token, "r");
  EXPECT_EQ(good->expires_in, 3600u);
  // The largest unsigned 64-bit number must come through unchanged, so the lifetime cannot pass
  // through a signed or floating-point type on the way.
  EXPECT_EQ(
      decode_token_pair(R"({"access_token":"a","refresh_token":"r","expires_in":18446744073709551615})")->expires_in,
      18446744073709551615u);
  // Covers a missing member, wrong types, a wrong outer shape and text that is not JSON. The
  // repeated access_token needs attention during parsing, because a finished json object holds one
  // value per key and no longer shows the repetition.
  const char* refused[] = {
      R"({"refresh_token":"r","expires_in":1})",
      R"({"access_token":"a","expires_in":1})",
      R"({"access_token":"a","refresh_token":"r"})",
      R"({"access_token":"a","access_token":"b","refresh_token":"r","expires_in":1})",
      R"({"access_token":"a","refresh_token":"r","expires_in":-1})",
      R"({"access_token":"a","refresh_token":"r","expires_in":1.5})",
      R"({"access_token":"a","refresh_token":"r","expires_in":"60"})",
      R"({"access_token":5,"refresh_token":"r","expires_in":1})",
      R"({"access_token":"a","refresh_token":null,"expires_in":1})",
      R"(["a","r",1])",
      R"(not json)",
      "",
  };
  for (const char* body : refused) {
    auto pair = decode_token_pair(body);
    ASSERT_FALSE(pair) << body;
    EXPECT_TRUE(pair.error().message.starts_with("error decoding response body")) << pair.error().message;
  }
}

TEST_F(Refresh, FailedRefreshesStoreNothing) {
  json pair = sign_in();
  // Kept as raw text so that any rewrite with different content, not just a changed token, is
  // noticed.
  std::string before = file_text();
  struct Case {
    const char* name;
    json script;
    std::string error;  // prefix
  } cases[] = {
      {"server_fault", {{"status", 500}, {"body", {{"detail", "boom"}}}}, "VORN:http_500:boom"},
      {"coded",
       {{"status", 429}, {"body", {{"detail", {{"code", "slow_down"}, {"message", "Later."}}}}}},
       "VORN:slow_down:Later."},
      {"undecodable",
       {{"status", 200}, {"body", {{"access_token", "a"}, {"expires_in", 5}}}},
       "error decoding response body"},
      {"not_json", {{"status", 200}, {"text", "<html>"}}, "error decoding response body"},
  };
  for (const auto& c : cases) {
    json script = c.script;
    script["method"] = "POST";
    script["path"] = "/auth/refresh";
    service->script(script);
    // Changes the expiry but not the token text, which is why the cached token can still be
    // compared with the original one below.
    expire_access();
    auto token = fresh_access_token(account(), app_, false);
    ASSERT_FALSE(token) << c.name;
    EXPECT_TRUE(token.error().message.starts_with(c.error)) << c.name << ": " << token.error().message;
    // A server fault, a limit or an unreadable reply does not prove that the refresh token is
    // invalid, so the session is kept for a later attempt.
    EXPECT_EQ(stored_refresh(), pair["refresh_token"].get<std::string>()) << c.name;
    EXPECT_EQ(cached_access(), pair["access_token"].get<std::string>()) << c.name;
    EXPECT_EQ(file_text(), before) << c.name;
  }
  EXPECT_TRUE(changed_payloads().empty());
}

TEST_F(Refresh, AHangingRefreshEndsOfflineAtTheLimit) {
  sign_in();
  // Shortened so that the hanging reply costs the test a fraction of a second.
  account().limits.refresh = milliseconds(300);
  service->script({{"method", "POST"}, {"path", "/auth/refresh"}, {"hang", true}});
  expire_access();
  auto start = Clock::now();
  auto token = fresh_access_token(account(), app_, false);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message, "VORN:offline:Can't reach Talvenix's servers. Check your connection and try again.");
  EXPECT_LT(Clock::now() - start, milliseconds(10'000));  // the limit, not the normal 20 s
  // Silence says nothing about the token's validity, so running out of time is reported as offline
  // and does not sign the user out.
  EXPECT_TRUE(stored_refresh());
}

TEST_F(Refresh, ARejectedRefreshTokenSignsOut) {
  json pair = sign_in("a@b.c");
  // Revoking the token at the double makes the refusal its own answer to a real refresh, not a
  // scripted reply.
  service->control("revoke", {{"token", pair["refresh_token"]}});
  expire_access();
  auto token = fresh_access_token(account(), app_, false);
  ASSERT_FALSE(token);
  // This caller had a session when it began, so it is told that the session ended; later callers
  // find none and get the sign-in text instead.
  EXPECT_EQ(token.error().message, "VORN:signed_out:Your session ended. Please sign in again.");
  EXPECT_FALSE(stored_refresh());
  EXPECT_FALSE(cached_access());
  EXPECT_EQ(file_text(), "{\n  \"email\": \"a@b.c\",\n  \"refreshToken\": null\n}");
  ASSERT_EQ(changed_payloads().size(), 3u);
  // The announcement already shows the signed-out state and still has the address.
  EXPECT_NE(changed_payloads()[0].find(R"({"signedIn":false,"email":"a@b.c")"), std::string::npos);

  // Signed out: no request at all, forced or not.
  service->reset_requests();
  for (bool force : {false, true}) {
    auto again = fresh_access_token(account(), app_, force);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "VORN:signed_out:Sign in to use Talvenix's AI features.");
  }
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(Refresh, ARefreshOverTakenByASignOutStoresNothing) {
  sign_in("a@b.c");
  service->knobs({{"refresh_hold", true}});
  expire_access();
  Result<std::string> token = fail("not run");
  std::thread caller([&] { token = fresh_access_token(account(), app_, false); });
  // Signing out before the request has arrived could leave the caller without a session from the
  // start, which is a different path from the one tested here.
  EXPECT_TRUE(eventually([&] { return refreshes() == 1; }));  // the refresh is at the double now
  ASSERT_TRUE(run(account_logout));
  // Lets the late reply through. It holds tokens of a session that no longer exists, and storing
  // them would sign the user in again.
  service->knobs({{"refresh_hold", false}});
  caller.join();

  EXPECT_EQ(refreshes(), 1u);
  ASSERT_FALSE(token);
  // The caller gets the answer for having no session, not the text for a rejected token, because
  // the service did not refuse anything.
  EXPECT_EQ(token.error().message, "VORN:signed_out:Sign in to use Talvenix's AI features.");
  EXPECT_FALSE(stored_refresh());
  EXPECT_FALSE(cached_access());
  EXPECT_EQ(load_account(config_)->session, (Stored{"a@b.c", std::nullopt}));
}

TEST_F(Refresh, ARefreshOverTakenByASignInGivesTheNewSession) {
  sign_in("old@b.c");
  service->knobs({{"refresh_hold", true}});
  expire_access();
  Result<std::string> token = fail("not run");
  std::thread caller([&] { token = fresh_access_token(account(), app_, false); });
  EXPECT_TRUE(eventually([&] { return refreshes() == 1; }));
  auto code = run(account_start, {{"email", "new@b.c"}});
  ASSERT_TRUE(code);
  // The hold affects refresh replies only, so a complete sign-in can finish while the old refresh
  // is still pending.
  ASSERT_TRUE(run(account_verify, {{"email", "new@b.c"}, {"code", json::parse(*code)}}));
  // Both tokens are noted before the hold ends, so that an overwrite by the old session's reply
  // would be seen.
  auto new_refresh = stored_refresh();
  auto new_access = cached_access();
  service->knobs({{"refresh_hold", false}});
  caller.join();

  ASSERT_TRUE(token) << token.error().message;
  // The waiting caller succeeds with the token of the new session; its own refresh result is
  // discarded.
  EXPECT_EQ(*token, new_access);
  EXPECT_EQ(stored_refresh(), new_refresh);
  EXPECT_EQ(load_account(config_)->session, (Stored{"new@b.c", new_refresh}));
}

TEST_F(Refresh, ACancelledWaiterLeavesAtOnce) {
  sign_in();
  expire_access();
  // With the test as holder, the caller below cannot go past waiting, so only the cancellation can
  // bring it back.
  ASSERT_TRUE(account().refresh_lock.acquire(net::Cancel()));
  net::Cancel cancel;
  Result<std::string> token = fail("not run");
  std::thread caller([&] { token = fresh_access_token(account(), app_, false, cancel); });
  EXPECT_TRUE(eventually([&] { return account().refresh_lock.waiting() == 1; }));
  cancel.cancel();
  caller.join();  // returns while the lock is still held
  account().refresh_lock.release();
  ASSERT_FALSE(token);
  // A cancelled waiter leaves without having sent a refresh.
  EXPECT_EQ(refreshes(), 0u);
  // The lock is free for the next caller.
  EXPECT_TRUE(fresh_access_token(account(), app_, false));
}

}  // namespace
}  // namespace vorn::account
