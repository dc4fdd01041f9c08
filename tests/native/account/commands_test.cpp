/*
 * Runs the account commands against an HTTP double and compares their exact outcome: the text
 * returned to the page, the requests the double recorded, the session in memory and on disk, and
 * the events sent to windows. A test scripts a reply, passes a command and its arguments to run(),
 * then reads the recorded requests by path. Scripts and recordings live in one shared service
 * object, so a script has to be set before the command that uses it. The fixture's sign_in()
 * stores a session without announcing it and leaves the recorded requests empty; many counts below
 * rely on both.
 */
#include <gtest/gtest.h>

#include "account/account_world.hpp"

namespace vorn::account {
namespace {

using testing::service;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Expected when a command needs a session and none is stored. The code signed_out is shared with
// the message for a session that has just ended, so tests compare the whole text to tell the two
// apart.
const std::string kSignInFirstText = "VORN:signed_out:Sign in to use Talvenix's AI features.";

class Commands : public testing::AccountWorld {
 protected:
  // Gives a visible placeholder for a header that was not sent, so absence can be checked with a
  // plain comparison. The contains test has to come first, because indexing a const json object
  // with a missing key is undefined.
  std::string header(const json& request, const char* name) {
    return request["headers"].contains(name) ? request["headers"][name].get<std::string>() : "<none>";
  }
};

// The scripted 401 answers one request only. The first GET is refused, the command refreshes the
// token, and the repeated GET gets the double's normal profile.
TEST_F(Commands, ARejectedTokenIsRefreshedOnceAndTheRequestRepeated) {
  json pair = sign_in();
  service->script({{"method", "GET"}, {"path", "/me"}, {"status", 401}});
  auto profile = run(account_me);
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(json::parse(*profile)["user"]["email"], "user@example.com");
  auto sent = service->requests_to("/me");
  // Two GETs are the refused one and its repeat. The test stops here on another count, since both
  // entries are indexed next.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(header(sent[0], "authorization"), "Bearer " + pair["access_token"].get<std::string>());
  EXPECT_EQ(header(sent[1], "authorization"), "Bearer " + *cached_access());
  // Shows that the token really changed; without this, a repeat carrying the old token could also
  // satisfy the comparison above.
  EXPECT_NE(*cached_access(), pair["access_token"].get<std::string>());
  EXPECT_EQ(service->requests_to("/auth/refresh").size(), 1u);

  // Refused twice: the service's error, and the user stays signed in.
  service->script({{"method", "GET"}, {"path", "/me"}, {"status", 401}, {"times", 2}});
  // With two 401 replies scripted, the repeat is refused as well. That second refusal is returned
  // as http_401 and does not lead to a third attempt or a sign-out.
  auto refused = run(account_me);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "VORN:http_401:Something went wrong on Talvenix's servers.");
  EXPECT_TRUE(stored_refresh());
  EXPECT_TRUE(changed_payloads().empty());
}

// The code and the message of an error are chosen separately from the reply's detail member. A
// text code is used as it is, otherwise http_ and the status stand in; a text message, or a detail
// that is itself text, is used as it is, otherwise the general server text stands in.
TEST_F(Commands, FailedRepliesBecomeCodedErrors) {
  sign_in();
  // The 422 row has the number 7 as its code, so the result is http_422 with the service's
  // message. The 409 row has a code but no message, so conflict is joined to the general text.
  // Empty texts still count as texts: the 400 row gives two empty parts, VORN::.
  struct Case {
    int status;
    json script;  // merged into the scripted reply
    std::string expected;
  } cases[] = {
      {403,
       {{"body", {{"detail", {{"code", "plan_limit"}, {"message", "Upgrade: now."}}}}}},
       "VORN:plan_limit:Upgrade: now."},
      {404, {{"body", {{"detail", {{"message", "No such user."}}}}}}, "VORN:http_404:No such user."},
      {422, {{"body", {{"detail", {{"code", 7}, {"message", "Bad input."}}}}}}, "VORN:http_422:Bad input."},
      {409,
       {{"body", {{"detail", {{"code", "conflict"}}}}}},
       "VORN:conflict:Something went wrong on Talvenix's servers."},
      {400, {{"body", {{"detail", {{"code", ""}, {"message", ""}}}}}}, "VORN::"},
      {429, {{"body", {{"detail", "Slow down."}}}}, "VORN:http_429:Slow down."},
      {500, {{"body", {{"detail", 5}}}}, "VORN:http_500:Something went wrong on Talvenix's servers."},
      {500, {{"body", {{"error", "x"}}}}, "VORN:http_500:Something went wrong on Talvenix's servers."},
      {502, {{"text", "<html>Bad gateway</html>"}}, "VORN:http_502:Something went wrong on Talvenix's servers."},
      {503, json::object(), "VORN:http_503:Something went wrong on Talvenix's servers."},
  };
  for (const auto& c : cases) {
    json script = c.script;
    // Adds the request to match and the status to a copy of the row's reply. The 503 row starts as
    // an empty object, so its reply has a status but no body to read an error from.
    script.update(json{{"method", "GET"}, {"path", "/me"}, {"status", c.status}});
    service->script(script);
    auto reply = run(account_me);
    ASSERT_FALSE(reply) << c.expected;
    EXPECT_EQ(reply.error().message, c.expected);
  }
  // Successful replies that are not JSON give null.
  service->script({{"method", "GET"}, {"path", "/me"}, {"status", 200}, {"text", "fine"}});
  // A success without usable JSON is not an error. The page receives the four letters null, which
  // it can parse, and not an empty text.
  EXPECT_EQ(run(account_me), "null");
  service->script({{"method", "GET"}, {"path", "/me"}, {"status", 204}});
  EXPECT_EQ(run(account_me), "null");
}

TEST_F(Commands, SignedOutCommandsSendNothing) {
  // These three commands take no arguments here, so one loop covers them; the two below need
  // arguments to get as far as the session check.
  for (auto body : {account_me, account_delete, account_sync_delete}) {
    auto reply = run(body);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, kSignInFirstText);
  }
  // The named account cannot match a session that does not exist, yet the expected answer is the
  // sign-in text and not account_changed: a missing session is reported ahead of a mismatch.
  auto sync =
      run(account_sync, {{"body", {{"changes", json::array()}, {"cursor", nullptr}}}, {"account", "a@example.com"}});
  EXPECT_EQ(sync.error().message, kSignInFirstText);
  auto marketing = run(account_set_marketing, {{"on", true}});
  EXPECT_EQ(marketing.error().message, kSignInFirstText);
  // Checked once at the end, so it covers the five commands together.
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(changed_payloads().empty());
}

TEST_F(Commands, SignInSendsExactBodiesAndStoresTheSession) {
  // Start: the trimmed address with its capitals, no token even while signed in.
  sign_in("someone@else.se");
  // The address is surrounded by an ideographic space, plain spaces and a newline, so trimming
  // only ASCII blanks would leave some of it in the request.
  auto code = run(account_start, {{"email", " \u3000ÅSA@X.SE \n"}});
  ASSERT_TRUE(code) << code.error().message;
  auto start = service->requests_to("/auth/email/start");
  ASSERT_EQ(start.size(), 1u);
  // Compares the raw text and not parsed JSON, which also fixes that Å is sent as UTF-8 and not as
  // an escape.
  EXPECT_EQ(start[0]["text"], R"({"email":"ÅSA@X.SE"})");
  EXPECT_EQ(header(start[0], "authorization"), "<none>");
  EXPECT_EQ(header(start[0], "content-type"), "application/json");

  // Verify: code trimmed, device, the address exactly as given, marketing; members in byte order.
  std::string dev_code = json::parse(*code);
  auto status = run(account_verify, {{"email", " ÅSA@X.SE "}, {"code", dev_code + " \n"}});
  ASSERT_TRUE(status) << status.error().message;
  auto verify = service->requests_to("/auth/email/verify");
  ASSERT_EQ(verify.size(), 1u);
  // The newline after the code is gone while the spaces around the address remain. Marketing was
  // not passed to the command and is sent as false.
  EXPECT_EQ(verify[0]["text"],
            R"({"code":")" + dev_code + R"(","device":"Talvenix for linux","email":" ÅSA@X.SE ","marketing":false})");
  EXPECT_EQ(header(verify[0], "authorization"), "<none>");

  // The address in the status is trimmed and in lower case, with Å turned into å, although the
  // verify request carried it unchanged.
  std::string expected = R"({"signedIn":true,"email":"åsa@x.se","apiBase":")" + service->base() + "\"}";
  EXPECT_EQ(*status, expected);
  // Every window gets the same text the command returned, member order included, in the order
  // main, overlay, popup.
  EXPECT_EQ(changed_payloads(),
            (std::vector<std::string>{"page-main " + expected, "page-overlay " + expected, "page-popup " + expected}));
  // load_account reads the file while stored_refresh gives the token in memory, so this comparison
  // shows that the two agree.
  EXPECT_EQ(load_account(config_)->session, (Stored{"åsa@x.se", stored_refresh()}));
  EXPECT_TRUE(cached_access());

  // Marketing: null counts as false, true is sent as true.
  for (auto [value, sent] : {std::pair{json(nullptr), "false"}, std::pair{json(true), "true"}}) {
    // Clears the earlier requests so that index 0 below is the verify request of this round.
    service->reset_requests();
    std::string next = json::parse(*run(account_start, {{"email", "b@c.d"}}));
    ASSERT_TRUE(run(account_verify, {{"email", "b@c.d"}, {"code", next}, {"marketing", value}}));
    std::string text = service->requests_to("/auth/email/verify")[0]["text"];
    // Members are sent in byte order, so marketing comes last and a check of the ending is enough.
    EXPECT_TRUE(text.ends_with(std::string(R"("marketing":)") + sent + "}")) << text;
  }
}

TEST_F(Commands, SignInFailuresChangeNothing) {
  // Wrong code: the service's code and message.
  auto wrong = run(account_verify, {{"email", "a@b.c"}, {"code", "000000"}});
  ASSERT_FALSE(wrong);
  // The code comes from the service's reply; it is not built from the HTTP status.
  EXPECT_EQ(wrong.error().message, "VORN:invalid_code:That code is wrong or has expired.");
  // A 2xx reply that is not a token pair.
  service->script(
      {{"method", "POST"}, {"path", "/auth/email/verify"}, {"body", {{"access_token", "a"}, {"expires_in", 60}}}});
  // The code given here does not matter: the scripted reply answers in place of the double's own
  // check. It lacks refresh_token, so it cannot be decoded as a token pair.
  auto undecodable = run(account_verify, {{"email", "a@b.c"}, {"code", "1"}});
  ASSERT_FALSE(undecodable);
  // Only the start is compared, since the rest describes the particular decoding problem. This
  // text has no VORN prefix, unlike errors reported by the service.
  EXPECT_TRUE(undecodable.error().message.starts_with("error decoding response body")) << undecodable.error().message;
  EXPECT_FALSE(stored_refresh());
  // Neither failed attempt may create the file, not even one with empty members.
  EXPECT_FALSE(std::filesystem::exists(account().path));
  EXPECT_TRUE(changed_payloads().empty());

  // Start replies: dev_code only when it is a text.
  service->script({{"method", "POST"}, {"path", "/auth/email/start"}, {"body", {{"dev_code", 123456}}}});
  // A numeric dev_code is dropped and the start still succeeds, because the code request itself
  // was accepted.
  EXPECT_EQ(run(account_start, {{"email", "a@b.c"}}), "null");
  service->script({{"method", "POST"}, {"path", "/auth/email/start"}, {"status", 204}});
  EXPECT_EQ(run(account_start, {{"email", "a@b.c"}}), "null");
  service->script(
      {{"method", "POST"}, {"path", "/auth/email/start"}, {"status", 429}, {"body", {{"detail", "Too many codes."}}}});
  EXPECT_EQ(run(account_start, {{"email", "a@b.c"}}).error().message, "VORN:http_429:Too many codes.");
}

TEST_F(Commands, ASignInThatCannotBeSavedStaysInMemoryUnannounced) {
  // A rename cannot put a file over a directory that has entries, so saving is bound to fail while
  // the rest of the sign-in works.
  std::filesystem::create_directories(account().path / "blocked");  // a non-empty directory in the file's place
  std::string code = json::parse(*run(account_start, {{"email", "a@b.c"}}));
  auto status = run(account_verify, {{"email", "a@b.c"}, {"code", code}});
  ASSERT_FALSE(status);
  // Looks only for the marker of a system error, as the wording around it depends on the platform.
  EXPECT_NE(status.error().message.find("os error"), std::string::npos) << status.error().message;
  // The command reports failure, yet the new session remains usable until the program ends. The
  // windows are not told, and the status command below still answers signedIn true.
  EXPECT_TRUE(stored_refresh());
  EXPECT_TRUE(changed_payloads().empty());
  EXPECT_NE(run(account_status)->find(R"("signedIn":true)"), std::string::npos);
}

// Whatever the service answers, or if it never answers, the local tokens are dropped, the file is
// rewritten and the windows are told.
TEST_F(Commands, SignOutAlwaysEndsTheLocalSession) {
  struct Case {
    const char* name;
    json script;  // for /auth/logout, or null for the double's own answer
  } cases[] = {
      {"online", nullptr},
      {"server_fault", {{"status", 500}}},
      {"no_answer", {{"hang", true}}},
  };
  // Set once for the three cases, but only no_answer has to wait it out.
  account().limits.logout = milliseconds(300);
  for (const auto& c : cases) {
    // The previous round ended the session, so each round needs a new one. This also empties the
    // recorded requests, which is why one logout request is expected each time.
    json pair = sign_in("a@b.c");
    backend_.clear();
    // A null script leaves the double to answer by itself, which is the ordinary online case.
    if (!c.script.is_null()) {
      json script = c.script;
      script.update(json{{"method", "POST"}, {"path", "/auth/logout"}});
      service->script(script);
    }
    auto start = Clock::now();
    EXPECT_EQ(run(account_logout), "null") << c.name;
    EXPECT_LT(Clock::now() - start, milliseconds(5000)) << c.name;  // the limit, not the normal 10 s
    auto sent = service->requests_to("/auth/logout");
    ASSERT_EQ(sent.size(), 1u) << c.name;
    // The request carries the refresh token held before the sign-out, so the command must take
    // that token before it clears the session.
    EXPECT_EQ(sent[0]["text"], R"({"refresh_token":")" + pair["refresh_token"].get<std::string>() + "\"}");
    EXPECT_EQ(header(sent[0], "authorization"), "<none>");
    EXPECT_FALSE(stored_refresh()) << c.name;
    EXPECT_FALSE(cached_access()) << c.name;
    // The address survives a sign-out while the token becomes null; the form is indented by two
    // spaces and has no final newline.
    EXPECT_EQ(file_text(), "{\n  \"email\": \"a@b.c\",\n  \"refreshToken\": null\n}") << c.name;
    EXPECT_EQ(changed_payloads().size(), 3u) << c.name;
  }
  // Already signed out: nothing sent, but the file is written and the windows told again.
  service->reset_requests();
  backend_.clear();
  // Without removing the file, the one left by the loop would make the later comparison pass even
  // if nothing were written.
  std::filesystem::remove(account().path);
  EXPECT_EQ(run(account_logout), "null");
  EXPECT_TRUE(service->requests().empty());
  EXPECT_EQ(file_text(), "{\n  \"email\": \"a@b.c\",\n  \"refreshToken\": null\n}");
  EXPECT_EQ(changed_payloads().size(), 3u);
}

TEST_F(Commands, FeedbackTakesTheRouteOfTheStoredSession) {
  // The members of details are deliberately out of order: version comes before os here, and os
  // before version in the texts expected below, because json objects keep their keys sorted.
  json body = json::parse(R"({"message":"Crash on open","kind":"bug","details":{"version":"0.1.9","os":"Linux"}})");
  // Signed out: anonymous, with the typed address (or an empty one), no token.
  EXPECT_EQ(run(account_feedback, {{"body", body}, {"email", "me@x.se"}}), "null");
  EXPECT_EQ(run(account_feedback, {{"body", body}}), "null");
  EXPECT_EQ(run(account_feedback, {{"body", nullptr}}), "null");
  auto anonymous = service->requests_to("/feedback/anonymous");
  ASSERT_EQ(anonymous.size(), 3u);
  EXPECT_EQ(anonymous[0]["text"],
            R"({"details":{"os":"Linux","version":"0.1.9"},"email":"me@x.se","kind":"bug","message":"Crash on open"})");
  EXPECT_EQ(anonymous[1]["text"],
            R"({"details":{"os":"Linux","version":"0.1.9"},"email":"","kind":"bug","message":"Crash on open"})");
  // A null body counts as an empty object, to which the missing address is added as an empty text.
  EXPECT_EQ(anonymous[2]["text"], R"({"email":""})");
  for (const auto& r : anonymous) EXPECT_EQ(header(r, "authorization"), "<none>");

  // An array has no place for an email member, so it is refused locally with a text that has no
  // code.
  auto refused = run(account_feedback, {{"body", json::array({1})}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "feedback body must be a JSON object");
  service->script({{"method", "POST"}, {"path", "/feedback/anonymous"}, {"status", 500}});
  EXPECT_EQ(run(account_feedback, {{"body", body}}).error().message,
            "VORN:http_500:Something went wrong on Talvenix's servers.");
  // Three accepted messages and the one answered with 500 make four; the refused array added none.
  EXPECT_EQ(service->requests_to("/feedback/anonymous").size(), 4u);

  // Signed in: the body unchanged with the bearer token; the address is not sent.
  sign_in();
  EXPECT_EQ(run(account_feedback, {{"body", body}, {"email", "me@x.se"}}), "null");
  auto signed_in = service->requests_to("/v1/feedback");
  ASSERT_EQ(signed_in.size(), 1u);
  EXPECT_EQ(signed_in[0]["text"],
            R"({"details":{"os":"Linux","version":"0.1.9"},"kind":"bug","message":"Crash on open"})");
  EXPECT_EQ(header(signed_in[0], "authorization"), "Bearer " + *cached_access());
  // Zero and not four, because sign_in() emptied the recorded requests; it shows that the
  // signed-in message did not go to the anonymous route as well.
  EXPECT_EQ(service->requests_to("/feedback/anonymous").size(), 0u);
}

TEST_F(Commands, SyncAndProfileCarryJsonBothWays) {
  sign_in();
  // Keys are out of order at three levels. The text sent has them sorted inside nested objects and
  // arrays too, so {"d":1,"c":2} becomes {"c":2,"d":1}, while array elements keep their places.
  json body = json::parse(
      R"({"cursor":null,"changes":[{"updated_at":17,"kind":"item","id":"x","deleted":false,"data":{"b":2,"a":[{"d":1,"c":2}]}}]})");
  auto reply = run(account_sync, {{"body", body}, {"account", "user@example.com"}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(
      service->requests_to("/v1/sync")[0]["text"],
      R"({"changes":[{"data":{"a":[{"c":2,"d":1}],"b":2},"deleted":false,"id":"x","kind":"item","updated_at":17}],"cursor":null})");
  json answer = json::parse(*reply);
  EXPECT_EQ(answer["changes"], json::array());
  EXPECT_EQ(answer["cursor"], "c:1");
  EXPECT_EQ(answer["more"], false);
  EXPECT_TRUE(answer.contains("server_time"));  // members the service adds reach the page
  // The reply's keys are sorted as well, so server_time follows more. The comparison stops before
  // it because its value is not fixed by this test.
  EXPECT_TRUE(reply->starts_with(R"({"changes":[],"cursor":"c:1","more":false,)")) << *reply;

  auto consent = run(account_set_marketing, {{"on", false}});
  ASSERT_TRUE(consent);
  EXPECT_EQ(json::parse(*consent)["marketing"], false);
  auto patch = service->requests_to("/me");
  // Requests are looked up by path alone, so the method is checked on its own below.
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0]["method"], "PATCH");
  EXPECT_EQ(patch[0]["text"], R"({"marketing":false})");
}

// A sync request carries the account its run began with; one that arrives after a switch is refused
// before anything is sent, so one account's words never reach another's copy.
TEST_F(Commands, SyncGoesOnlyToTheAccountTheRunBeganWith) {
  sign_in("first@example.com");
  json body = json::parse(R"({"cursor":null,"changes":[{"kind":"item","id":"x","deleted":false,"data":{}}]})");
  // The matching account comes first, to show that this body is accepted as such.
  ASSERT_TRUE(run(account_sync, {{"body", body}, {"account", "first@example.com"}}));
  EXPECT_EQ(service->requests_to("/v1/sync").size(), 1u);

  sign_in("second@example.com");
  for (json account : {json("first@example.com"), json(nullptr)}) {
    json args{{"body", body}};
    // A null in the list means that the member is left out altogether; a request that names no
    // account is refused like one that names the wrong account.
    if (!account.is_null()) args["account"] = account;
    auto refused = run(account_sync, args);
    ASSERT_FALSE(refused) << account;
    EXPECT_EQ(refused.error().message, "VORN:account_changed:The account changed while syncing; nothing was sent.");
  }
  EXPECT_TRUE(service->requests_to("/v1/sync").empty());
  // The same body goes through once it names the current account, so the refusals above were about
  // the account and not the content.
  ASSERT_TRUE(run(account_sync, {{"body", body}, {"account", "second@example.com"}}));
  EXPECT_EQ(service->requests_to("/v1/sync").size(), 1u);
}

TEST_F(Commands, DeletionsSignOutOnlyWhenTheServiceConfirms) {
  sign_in("a@b.c");
  // Refused: the service's code and message, the session as it was.
  service->script({{"method", "DELETE"},
                   {"path", "/me"},
                   {"status", 403},
                   {"body", {{"detail", {{"code", "export_first"}, {"message", "Export your data first."}}}}}});
  auto refused = run(account_delete);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "VORN:export_first:Export your data first.");
  // A refused deletion must not cost the user the session, since the account still exists.
  EXPECT_TRUE(stored_refresh());
  EXPECT_TRUE(changed_payloads().empty());

  // The synced copy: the service's reply, or null for 204.
  EXPECT_EQ(run(account_sync_delete), R"({"deleted":true})");
  service->script({{"method", "DELETE"}, {"path", "/v1/sync"}, {"status", 204}});
  EXPECT_EQ(run(account_sync_delete), "null");
  // Deleting the synced copy, whether answered with a body or with 204, leaves the user signed in.
  EXPECT_TRUE(stored_refresh());

  // Confirmed with 204: signed out, the address kept.
  EXPECT_EQ(run(account_delete), "null");
  EXPECT_FALSE(stored_refresh());
  // The status shows the session in memory; the next check reads the file, so both must have lost
  // the token and kept the address.
  EXPECT_EQ(*run(account_status), R"({"signedIn":false,"email":"a@b.c","apiBase":")" + service->base() + "\"}");
  EXPECT_EQ(load_account(config_)->session, (Stored{"a@b.c", std::nullopt}));
  // Nothing was cleared during this test, so three events, one per window, also mean that the
  // refusal and the two sync deletions announced nothing.
  EXPECT_EQ(changed_payloads().size(), 3u);
}

}  // namespace
}  // namespace vorn::account
