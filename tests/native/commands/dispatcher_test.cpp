/*
 * Drives commands, shell services and events through a test app and compares the exact texts that
 * come back. A call goes in under a window and a name; what it caused is then read from the
 * backend's page messages and clipboard, or from the shell's list of opened addresses. Tests that
 * count messages clear page_messages first, because the list gathers across calls. Cases in one
 * test share one app, so their effects add up.
 */
#include <gtest/gtest.h>

#include "support/test_app.hpp"

using vorn::json;
using vorn::testing::TestApp;

namespace {

// A valid request, so that in the ai_chat cases using it only onEvent can be at fault.
const json kChatRequest = json::parse(R"({"messages":[{"role":"user","content":"hi"}]})");

// A success is turned into text as well, so a case that expected a refusal prints the reply
// instead of reading an error that is not there.
std::string error_of(const vorn::Result<json>& r) { return r ? "<ok: " + r->dump() + ">" : r.error().message; }

}  // namespace

TEST(Dispatcher, EveryCommandIsFoundByItsExactNameOnly) {
  for (const auto& spec : vorn::commands::command_table()) {
    // Compares addresses, not contents: the lookup must return the table's own entry. Two entries
    // under one name would fail here, since one name can lead to only one of them.
    EXPECT_EQ(vorn::commands::find_command(spec.name), &spec);
    std::string upper(spec.name);
    upper[0] = static_cast<char>(std::toupper(upper[0]));
    EXPECT_EQ(vorn::commands::find_command(upper), nullptr);
    EXPECT_EQ(vorn::commands::find_command(std::string(spec.name) + " "), nullptr);
    // A name short of its last letter must find nothing, which catches prefix matching. It also
    // means that no command may be named like another one less its last letter.
    EXPECT_EQ(vorn::commands::find_command(spec.name.substr(0, spec.name.size() - 1)), nullptr);
  }
}

TEST(Dispatcher, ArgumentErrorsAndUnknownNamesAnswerTheirTexts) {
  TestApp t;
  struct Case {
    std::string command;
    vorn::shell::Payload payload;
    std::string expected;
  };
  // The payload is either JSON or raw bytes, and both appear against the wrong sort of command:
  // settings_set gets bytes, while lens_image_bytes gets JSON. An array payload has no named
  // members, so settings_set reports patch as missing just as for an empty object. In the
  // delete_files list the first element is fine and the text names the offending 3.
  std::vector<Case> cases = {
      {"settings_set", json::object(),
       "invalid args `patch` for command `settings_set`: command settings_set missing required key patch"},
      {"settings_set", json::array(),
       "invalid args `patch` for command `settings_set`: command settings_set missing required key patch"},
      {"watch_set_enabled", json{{"enabled", "true"}},
       "invalid args `enabled` for command `watch_set_enabled`: invalid type: string \"true\", expected a boolean"},
      {"watch_set_enabled", json{{"enabled", nullptr}},
       "invalid args `enabled` for command `watch_set_enabled`: invalid type: null, expected a boolean"},
      {"delete_files", json{{"paths", json::array({"a", 3})}},
       "invalid args `paths` for command `delete_files`: invalid type: integer `3`, expected a string"},
      {"lens_open", json{{"delayMs", -5}},
       "invalid args `delayMs` for command `lens_open`: invalid value: integer `-5`, expected u64"},
      {"lens_open", json{{"delayMs", 1.5}},
       "invalid args `delayMs` for command `lens_open`: invalid type: floating point `1.5`, expected u64"},
      {"capture_crop", json{{"id", "x"}, {"rect", json::array({0, 0, 1})}, {"pad", 0}},
       "invalid args `rect` for command `capture_crop`: invalid length 3, expected an array of length 4"},
      {"watch_set_terms", json{{"terms", json::array({json{{"forms", json::array()}}})}},
       "invalid args `terms` for command `watch_set_terms`: missing field `itemId`"},
      {"settings_set", vorn::shell::Bytes{1, 2, 3},
       "invalid args `patch` for command `settings_set`: command settings_set expected a value for key patch but the "
       "IPC call used a bytes payload"},
      {"open_privacy", json{{"kind", 5}},
       "invalid args `kind` for command `open_privacy`: invalid type: integer `5`, expected a string"},
      {"ai_chat", json{{"req", kChatRequest}, {"onEvent", "12"}},
       "invalid args `onEvent` for command `ai_chat`: invalid channel value `12`, expected a string in the "
       "`__CHANNEL__:ID` format"},
      {"ai_chat", json{{"req", kChatRequest}, {"onEvent", "__CHANNEL__:x1"}},
       "invalid args `onEvent` for command `ai_chat`: invalid channel value `__CHANNEL__:x1`, expected a string in "
       "the `__CHANNEL__:ID` format"},
      {"ai_chat", json{{"req", kChatRequest}},
       "invalid args `onEvent` for command `ai_chat`: command ai_chat missing required key onEvent"},
      {"lens_image_bytes", json::object(), "expected raw image body"},
      {"ai_transcribe", json{{"audio", "x"}}, "expected raw audio body"},
      {"anki_read_apkg_bytes", json{{"path", "/d.apkg"}}, "expected raw package body"},
      {"Settings_get", json::object(), "Command Settings_get not found"},
      {"settings_get ", json::object(), "Command settings_get  not found"},
      {"settings", json::object(), "Command settings not found"},
      {"", json::object(), "Command  not found"},
  };
  for (auto& c : cases) EXPECT_EQ(error_of(t.call(c.command, c.payload)), c.expected) << c.command;
}

TEST(Dispatcher, ARepeatedMemberInsideAStrictArgumentIsRefused) {
  TestApp t;
  // JSON readers keep the last of two equal members; the request text still shows both.
  auto repeated =
      t.call_text("ai_chat", R"({"req":{"messages":[],"model":"fast","model":"smart"},"onEvent":"__CHANNEL__:1"})");
  // The call goes in as text because a json value built in the test would already have lost the
  // first model.
  EXPECT_EQ(error_of(repeated), "invalid args `req` for command `ai_chat`: duplicate field `model`");
  // Here the repeat sits deeper, in an object inside the messages array, so a check of the
  // request's own members alone would miss it.
  auto nested = t.call_text(
      "ai_chat", R"({"req":{"messages":[{"role":"user","role":"system","content":"x"}]},"onEvent":"__CHANNEL__:1"})");
  EXPECT_EQ(error_of(nested), "invalid args `req` for command `ai_chat`: duplicate field `role`");
}

TEST(Dispatcher, OptionalArgumentsTreatNullAsAbsentAndExtraMembersAreIgnored) {
  TestApp t;
  // Nothing has been saved in this app yet, so the reply is an empty object.
  EXPECT_EQ(t.call("settings_get", json{{"unknown", 1}}), json::object());
  ASSERT_TRUE(t.call("show_main", json{{"route", nullptr}}));
  ASSERT_TRUE(t.call("show_main", json::object()));
  EXPECT_TRUE(t.backend.events().empty());  // no navigation without a route
  // A required argument of any JSON kind takes null as its value.
  EXPECT_EQ(error_of(t.call("settings_set", json{{"patch", nullptr}})), "settings patch must be a JSON object");
}

TEST(PagePermissions, ShellServicesFollowTheGrants) {
  TestApp t;
  struct Case {
    const char* window;
    const char* key;
    json args;
    std::string expected;  // "" = allowed and answered
  } cases[] = {
      {"overlay", "plugin:updater|check", json::object(), "Command plugin:updater|check not allowed by ACL"},
      {"popup", "plugin:updater|check", json::object(), "Command plugin:updater|check not allowed by ACL"},
      {"popup", "plugin:process|restart", json::object(), "Command plugin:process|restart not allowed by ACL"},
      {"main", "plugin:clipboard-manager|write_html", json::object(),
       "Command plugin:clipboard-manager|write_html not allowed by ACL"},
      {"main", "plugin:sql|drop", json{{"db", "sqlite:vorn.db"}}, "Command plugin:sql|drop not allowed by ACL"},
      {"overlay", "plugin:global-shortcut|register", json::object(),
       "Command plugin:global-shortcut|register not allowed by ACL"},
      {"web", "plugin:app|version", json::object(), "Command plugin:app|version not allowed by ACL"},
      {"main", "plugin:nosuch|thing", json::object(), "plugin nosuch not found"},
      {"popup", "plugin:clipboard-manager|write_text", json{{"text", "hi"}}, ""},
      {"popup", "plugin:dialog|confirm", json{{"message", "Sure?"}}, ""},
      {"overlay", "plugin:app|version", json::object(), ""},
      {"main", "plugin:opener|open_url", json{{"url", "https://example.org/x"}}, ""},
      {"main", "plugin:opener|open_url", json{{"url", "mailto:a@b.c"}}, ""},
      {"main", "plugin:opener|open_url", json{{"url", "file:///etc/passwd"}},
       "Not allowed to open url file:///etc/passwd"},
      {"main", "plugin:opener|open_url", json{{"url", "javascript:alert(1)"}},
       "Not allowed to open url javascript:alert(1)"},
  };
  // The window decides as much as the key: plugin:app|version is answered for overlay and refused
  // for web. A refused operation of a plugin that is served, such as plugin:sql|drop, answers "not
  // allowed by ACL", while the unserved nosuch answers "not found".
  for (const auto& c : cases) {
    auto result = t.call_on(c.window, c.key, c.args);
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.window << " " << c.key << ": " << error_of(result);
    } else {
      EXPECT_EQ(error_of(result), c.expected) << c.window << " " << c.key;
    }
  }
  EXPECT_EQ(t.call("plugin:app|version"), json(VORN_VERSION));
  EXPECT_EQ(t.backend.clipboard, "hi");
  // Only the https and mailto addresses got through, in call order; the refused file and
  // javascript ones must leave no trace in this list.
  EXPECT_EQ(t.shell.opened(), (std::vector<std::string>{"https://example.org/x", "mailto:a@b.c"}));
}

TEST(Events, EmitReachesEveryPageAndEmitToOnlyThatWindow) {
  TestApp t;
  // Main now has two pages, but only page-main subscribes, so one message is expected below rather
  // than two.
  t.shell.page_opened("page-main-2", "main");
  ASSERT_TRUE(t.call_on("main", "plugin:event|listen", json{{"event", "db://changed"}, {"handler", 7}}));
  t.backend.page_messages.clear();
  ASSERT_TRUE(t.call_on("overlay", "plugin:event|emit",
                        json{{"event", "db://changed"}, {"payload", {{"tables", {"items"}}, {"source", "overlay"}}}}));
  ASSERT_EQ(t.backend.page_messages.size(), 1u);
  EXPECT_EQ(t.backend.page_messages[0].first, "page-main");
  EXPECT_EQ(t.backend.page_messages[0].second["handler"], 7);
  EXPECT_EQ(t.backend.page_messages[0].second["payload"]["source"], "overlay");

  // Main listens too, and is not reached.
  ASSERT_TRUE(t.call_on("overlay", "plugin:event|listen", json{{"event", "db://changed"}, {"handler", 8}}));
  t.backend.page_messages.clear();
  ASSERT_TRUE(t.call_on("main", "plugin:event|emit_to",
                        json{{"target", "overlay"}, {"event", "db://changed"}, {"payload", 1}}));
  ASSERT_EQ(t.backend.page_messages.size(), 1u);
  EXPECT_EQ(t.backend.page_messages[0].first, "page-overlay");

  EXPECT_EQ(error_of(t.call("plugin:event|emit", json{{"event", "bad name!"}})),
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  // Closing a page ends its subscription. The page page-main-2 is still open in main but never
  // listened, so emit_to returns 0, the number of pages reached.
  t.shell.page_closed("page-main");
  t.backend.page_messages.clear();
  EXPECT_EQ(t.shell.emit_to("main", vorn::shell::Event::DbChanged, json(nullptr)), 0u);
  EXPECT_TRUE(t.backend.page_messages.empty());
}

// A page sends only the events the table lets its window send; any other is answered with an error and
// reaches no one.
TEST(Events, APageSendsOnlyWhatItsWindowMaySend) {
  TestApp t;
  const char* events[] = {"db://changed",  "account://attention", "lens://ocr",         "lens://request-close",
                          "popup://toast", "app://navigate",      "settings://changed", "e2e://only"};
  for (const char* window : {"main", "overlay", "popup"})
    for (const char* event : events)
      ASSERT_TRUE(t.call_on(window, "plugin:event|listen", json{{"event", event}, {"handler", 1}}));
  struct Case {
    const char* window;
    const char* target;  // nullptr: to every window
    const char* event;
    std::string expected;  // "" = delivered
  } cases[] = {
      {"main", nullptr, "db://changed", ""},
      {"overlay", nullptr, "db://changed", ""},
      {"popup", "main", "db://changed", ""},
      {"overlay", "main", "account://attention", ""},
      {"popup", "main", "account://attention", ""},
      {"main", "main", "account://attention", "Event account://attention not allowed from the main window"},
      {"main", "overlay", "lens://ocr", "Event lens://ocr not allowed from the main window"},
      {"overlay", nullptr, "lens://request-close", "Event lens://request-close not allowed from the overlay window"},
      {"overlay", "popup", "popup://toast", "Event popup://toast not allowed from the overlay window"},
      {"popup", "main", "app://navigate", "Event app://navigate not allowed from the popup window"},
      {"main", nullptr, "settings://changed", "Event settings://changed not allowed from the main window"},
      {"main", "popup", "e2e://only", "Event e2e://only is not one the pages may send"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.event);
    t.backend.page_messages.clear();
    json args{{"event", c.event}, {"payload", {{"tables", {"items"}}}}};
    if (c.target) args["target"] = c.target;
    auto result = t.call_on(c.window, c.target ? "plugin:event|emit_to" : "plugin:event|emit", args);
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << error_of(result);
      // With a target one window is reached; without one all three are, the sender's own included,
      // so an emit from main gives 3 messages.
      EXPECT_EQ(t.backend.page_messages.size(), c.target ? 1u : 3u);
    } else {
      EXPECT_EQ(error_of(result), c.expected);
      EXPECT_TRUE(t.backend.page_messages.empty());
    }
  }
  // The program itself sends its own events as before.
  t.backend.page_messages.clear();
  // The result counts the pages reached: 1, through the overlay's subscription made at the top of
  // the test.
  EXPECT_EQ(t.shell.emit_to("overlay", vorn::shell::Event::LensOcr, json{{"id", "x"}}), 1u);
}

// Lives at namespace scope so that the handler, a lambda without captures, can count its calls. It
// is not reset, so only the first call in the process throws.
int throwing_calls = 0;

TEST(ExceptionBarrier, AServiceThatThrowsAnswersAnErrorAndTheNextCallIsServed) {
  TestApp t;
  static constexpr vorn::shell::ServiceOperation kThrowing[] = {
      {"plugin:sql|select", vorn::shell::Windows::All, {}, "SqlRow[]", [](vorn::shell::ServiceCall& call) {
         // a library's exception inside the handler
         if (++throwing_calls == 1) (void)json(1).get<std::string>();
         // Reached from the second call on, since the exception leaves the handler before this
         // line. The string is taken as JSON text, so the caller receives an empty array and not
         // the string "[]".
         call.resolve(std::string("[]"));
       }}};
  t.shell.add_service(kThrowing);
  // json(1) holds a number, so asking it for a string throws inside the JSON library; the answer
  // must carry that exception's text instead of letting it escape the call.
  auto thrown = t.call("plugin:sql|select", json::object());
  EXPECT_NE(error_of(thrown).find("type must be string"), std::string::npos) << error_of(thrown);
  EXPECT_EQ(t.call("plugin:sql|select", json::object()), json::array());
}
