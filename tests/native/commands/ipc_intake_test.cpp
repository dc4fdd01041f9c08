/*
 * Sends raw requests to the shell's intake and checks the status and body that come back. The
 * fixture sets the key and origin the intake demands; Envelope starts out as a request that
 * passes, and each case changes the part it is about, so the answer can be traced to that part.
 * The send helper blocks until the shell calls back, on whichever thread that happens.
 */
#include <gtest/gtest.h>

#include <future>

#include "support/test_app.hpp"

using vorn::json;
using vorn::testing::TestApp;

namespace {

constexpr const char* kKey = "0123456789abcdefghij";
constexpr const char* kOrigin = "http://127.0.0.1:4711";

struct Answer {
  int status = 0;
  std::string body;
};

// A request as a backend carries it: a page of `document`, with the run's key, posting JSON.
struct Envelope {
  std::string command = "settings_get";
  std::string body = "{}";
  std::map<std::string, std::string> headers = {{"x-vorn-key", kKey},
                                                {"x-vorn-page", "page-main"},
                                                {"referer", std::string(kOrigin) + "/index.html?key=x"},
                                                {"content-type", "application/json"}};
  std::string method = "POST";
  // When set, this decides the window whatever the referer says; when empty, the window is worked
  // out from the referer's path.
  std::optional<std::string> view;

  // No value removes the header, while an empty string keeps it with an empty value; the key cases
  // test both.
  Envelope& set(const std::string& name, std::optional<std::string> value) {
    if (value)
      headers[name] = *value;
    else
      headers.erase(name);
    return *this;
  }
};

// Waits for the answer: a request the shell hands to another thread answers from there.
Answer send(TestApp& t, Envelope e) {
  // Shared so that the callback can be copied and still owns the promise wherever it runs. It must
  // be called exactly once: a second set_value would throw, and without a call get would wait
  // forever.
  auto answered = std::make_shared<std::promise<Answer>>();
  auto answer = answered->get_future();
  t.shell.receive_ipc({e.command, e.method, e.headers, e.body, e.view}, [answered](int status, std::string body) {
    answered->set_value({status, std::move(body)});
  });
  return answer.get();
}

struct IntakeTest : ::testing::Test {
  TestApp t;
  IntakeTest() { t.shell.set_ipc_gate(kKey, kOrigin); }
};

}  // namespace

TEST_F(IntakeTest, RefusedRequestsAnswerTheirStatusAndRunNothing) {
  struct Case {
    const char* name;
    Envelope envelope;
    int status;
    std::string body;
  };
  auto page_of = [](const char* document) {
    Envelope e;
    e.set("referer", std::string(kOrigin) + document);
    return e;
  };
  std::vector<Case> cases = {
      {"no key", Envelope().set("x-vorn-key", std::nullopt), 401, R"("missing or wrong key")"},
      {"a wrong key of the same length", Envelope().set("x-vorn-key", "0123456789abcdefghiJ"), 401,
       R"("missing or wrong key")"},
      {"a longer key", Envelope().set("x-vorn-key", std::string(kKey) + "x"), 401, R"("missing or wrong key")"},
      {"an empty key", Envelope().set("x-vorn-key", ""), 401, R"("missing or wrong key")"},
      {"a foreign origin", Envelope().set("origin", "http://evil.example"), 403, R"("forbidden origin")"},
      {"no referrer and no view", Envelope().set("referer", std::nullopt), 400, R"("unknown window")"},
      {"a referrer of another origin", Envelope().set("referer", "http://127.0.0.1:1/index.html"), 400,
       R"("unknown window")"},
      {"a document no window shows", page_of("/assets/app.js"), 400, R"("unknown window")"},
      {"no page", Envelope().set("x-vorn-page", std::nullopt), 400, R"("missing page")"},
      {"a page of another window", Envelope().set("x-vorn-page", "page-overlay"), 409, R"("not this view's page")"},
      {"broken JSON",
       [] {
         Envelope e;
         e.body = R"({"patch":)";
         return e;
       }(),
       400, R"("invalid JSON body")"},
  };
  Envelope get;
  get.method = "GET";
  cases.push_back({"a GET", get, 405, R"("use POST")"});

  for (auto& c : cases) {
    // Turns each case into a write that would leave a trace if it ran. The broken JSON case keeps
    // its own body, since that is not {}.
    c.envelope.command = "settings_set";
    if (c.envelope.body == "{}") c.envelope.body = R"({"patch":{"forged":true}})";
    auto answer = send(t, c.envelope);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.body, c.body) << c.name;
  }
  EXPECT_EQ(t.call("settings_get"), json::object());  // not one of them ran
}

TEST_F(IntakeTest, NothingIsHeardBeforeTheBackendSetTheGate) {
  // The fixture's own app already has its gate set, so a second one is needed. An empty key must
  // not match a key that was never set.
  TestApp fresh;
  auto answer = send(fresh, Envelope().set("x-vorn-key", ""));
  EXPECT_EQ(answer.status, 401);
}

TEST_F(IntakeTest, TheWindowComesFromTheViewOrThePagesAddressNeverFromAHeader) {
  struct Case {
    const char* name;
    std::optional<std::string> view;
    const char* document;
    const char* page;
    std::string window;
  } cases[] = {
      {"a popup page claiming main", std::nullopt, "/popup.html?key=x", "p1", "popup"},
      {"the origin's index", std::nullopt, "/", "p2", "main"},
      {"an overlay view whatever its address says", "overlay", "/index.html", "p3", "overlay"},
  };
  for (const auto& c : cases) {
    Envelope e;
    e.view = c.view;
    // Percent-encoded as in a URL: %3A is a colon and %7C a bar, and the refusal below shows the
    // decoded name.
    e.command = "plugin%3Aupdater%7Ccheck";  // granted to main only
    e.set("referer", std::string(kOrigin) + c.document).set("x-vorn-page", c.page).set("x-vorn-window", "main");
    // Page ids differ from case to case, because a page already tied to one window is refused with
    // 409 from another.
    auto answer = send(t, e);
    EXPECT_EQ(t.shell.window_of_page(c.page), c.window) << c.name;
    // Main holds the grant, so for it only the window lookup above is checked.
    if (c.window != "main") {
      EXPECT_EQ(answer.body, R"("Command plugin:updater|check not allowed by ACL")") << c.name;
    }
  }
}

TEST_F(IntakeTest, BodiesAreDecodedOnceAsJsonOrKeptAsBytes) {
  Envelope set;
  set.command = "settings_set";
  set.body = R"({"patch":{"ui":{"zoom":2}}})";
  auto saved = send(t, set);
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(json::parse(saved.body), json::parse(R"({"ui":{"zoom":2}})"));

  Envelope empty;
  empty.body = "";
  EXPECT_EQ(send(t, empty).status, 200);  // an empty JSON body is an empty arguments object

  // The same JSON text with another content type shows that the header, not the content, decides
  // how a body is read.
  Envelope raw = set;
  raw.set("content-type", "application/octet-stream");
  auto refused = send(t, raw);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body),
            "invalid args `patch` for command `settings_set`: command settings_set expected a value for key patch but "
            "the IPC call used a bytes payload");

  Envelope service;
  service.command = "plugin%3Aapp%7Cversion";
  // The reply is JSON text, so the version comes back inside quotes, just as dump writes it.
  EXPECT_EQ(send(t, service).body, json(VORN_VERSION).dump());
}
