/*
 * Checks what the account commands rest on: the choice and admission of the service address, the
 * exact content and permissions of the session file, the status text and the form of coded errors.
 * The address is taken from the setting, the environment variable or a built-in value, and
 * service_url then decides whether a request may go there at all. Session tests change the state
 * in memory, save it and read the file back, so memory and disk are compared with each other.
 */
#include <gtest/gtest.h>

#include "account/account_world.hpp"

namespace vorn::account {
namespace {

using testing::AccountWorld;
using testing::service;

// The initializer registers the environment before main runs the tests, which is the reason for a
// constant at namespace scope. GoogleTest takes ownership of the object, so nothing here deletes
// it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::DoubleEnvironment);

// Restores VORN_API_BASE after a test that changes it.
class BaseVariable {
 public:
  // The value is copied because later setenv calls may invalidate the pointer from getenv. An
  // unset variable is kept apart from an empty one, since the two lead to different addresses.
  BaseVariable()
      : saved_(std::getenv("VORN_API_BASE") ? std::optional<std::string>(std::getenv("VORN_API_BASE")) : std::nullopt) {
  }
  // Runs as well when a failed ASSERT returns from the test early, so the next test finds the
  // variable as it was.
  ~BaseVariable() { set(saved_); }
  static void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv("VORN_API_BASE", value->c_str(), 1);
    else
      ::unsetenv("VORN_API_BASE");
  }

 private:
  std::optional<std::string> saved_;
};

class Session : public AccountWorld {};

TEST_F(Session, BaseAddressFollowsSettingThenVariableThenBuiltIn) {
  BaseVariable restore;
  struct Case {
    const char* name;
    json setting;  // discarded: the member is absent
    std::optional<std::string> variable;
    std::string expected;
  };
  // A marker for no member at all; null cannot serve here because a setting of null is a case of
  // its own.
  const json absent = json::value_t::discarded;
  // The absent member first: a settings patch cannot remove one again.
  std::vector<Case> cases = {
      {"setting_absent", absent, "", ""},
      {"setting_absent_variable_blank", absent, "  ", "  "},
      {"setting_absent_variable_unset", absent, std::nullopt, "https://api.talvenix.gg"},
      {"setting_untrimmed", " http://127.0.0.1:9/api/ ", "http://e", " http://127.0.0.1:9/api/ "},
      {"setting_slashes", "https://s.test///", "http://e", "https://s.test"},
      {"setting_blank", " \t\u3000", "http://e//", "http://e"},
      {"setting_empty", "", std::nullopt, "https://api.talvenix.gg"},
      {"setting_number", 5, "http://e", "http://e"},
      {"setting_boolean", true, std::nullopt, "https://api.talvenix.gg"},
      {"setting_null", nullptr, "", ""},
      {"only_slashes", "///", "http://e", ""},
  };
  for (const auto& c : cases) {
    if (!c.setting.is_discarded()) {
      ASSERT_TRUE(settings().update(json{{"account", {{"apiBase", c.setting}}}}));
    }
    BaseVariable::set(c.variable);
    EXPECT_EQ(api_base(app_), c.expected) << c.name;
  }
}

// With https any host is accepted; plain http is accepted only for this machine. The name
// 127.0.0.1.example.test begins like a loopback address but is an ordinary host name, so comparing
// the beginning of the text would not be enough.
TEST_F(Session, RequestsGoOnlyToHttpsOrLoopback) {
  BaseVariable restore;
  struct Case {
    std::string base;
    bool allowed;
  } cases[] = {
      {"https://api.example.test", true},
      {"https://10.0.0.1:8443/v2", true},
      {"http://127.0.0.1:9", true},
      {"http://127.8.9.10", true},
      {"http://localhost:9/base", true},
      {"http://[::1]:9", true},
      {"http://0.0.0.0:9", false},
      {"http://192.168.1.2", false},
      {"http://api.example.test", false},
      {"http://127.0.0.1.example.test", false},
      {"ftp://127.0.0.1", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    // Uses the variable because it is taken even when empty, whereas an empty setting would fall
    // back to another address.
    BaseVariable::set(c.base);
    auto url = service_url(app_, "/me");
    EXPECT_EQ(url.has_value(), c.allowed) << c.base;
    if (url)
      EXPECT_EQ(*url, c.base + "/me");
    else
      EXPECT_EQ(url.error().message, "VORN:offline:" + std::string(kOffline));
  }
}

TEST_F(Session, AnUnsafeBaseSendsNothing) {
  sign_in();
  // A stale token means that a refresh would be needed before the profile request, so neither of
  // the two may be sent.
  expire_access();
  // 0.0.0.0 reaches this machine on Linux: the double would see a request that got through.
  ASSERT_TRUE(settings().update(json{{"account", {{"apiBase", "http://0.0.0.0:" + std::to_string(service->port())}}}}));
  auto reply = run(account_me);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "VORN:offline:Can't reach Talvenix's servers. Check your connection and try again.");
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(stored_refresh());
}

TEST_F(Session, FileIsWrittenInItsExactFormAndOnlyForTheUser) {
  // An old file readable by others is replaced, not rewritten in place.
  { std::ofstream(account().path) << "{}"; }
  ::chmod(account().path.c_str(), 0644);
  {
    // The block ends the exclusive hold before the session is saved.
    std::unique_lock guard(account().session_lock);
    account().session = Stored{"q\"uote\\back@x.se", std::nullopt};
  }
  ASSERT_TRUE(save_session(account()));
  EXPECT_EQ(file_text(), "{\n  \"email\": \"q\\\"uote\\\\back@x.se\",\n  \"refreshToken\": null\n}");
  // The old file had mode 0644, so 0600 shows that its permissions were not carried over.
  EXPECT_EQ(file_mode(), 0600u);
  EXPECT_EQ(load_account(config_)->session, (Stored{"q\"uote\\back@x.se", std::nullopt}));

  sign_in("ü@x.se");
  EXPECT_EQ(file_mode(), 0600u);
  EXPECT_EQ(load_account(config_)->session.refresh_token, stored_refresh());
  sign_out_locally(account(), app_);
  EXPECT_EQ(file_mode(), 0600u);
  EXPECT_EQ(file_text(), "{\n  \"email\": \"ü@x.se\",\n  \"refreshToken\": null\n}");
  // Saving goes through another file that is renamed into place; none may be left behind, as it
  // could contain a refresh token.
  for (const auto& entry : std::filesystem::directory_iterator(config_))
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

TEST_F(Session, AMissingFolderIsCreatedForTheUserOnly) {
  // Two levels are missing, so creating only the last folder would not be enough.
  account().path = root_ / "new" / "deeper" / "account.json";
  ASSERT_TRUE(save_session(account()));
  EXPECT_EQ(file_text(), "{\n  \"email\": null,\n  \"refreshToken\": null\n}");
  struct stat st {};
  ::stat((root_ / "new" / "deeper").c_str(), &st);
  // The mask drops the file type bits and leaves the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Session, StatusIsCompactInItsOrder) {
  std::string base = service->base();
  EXPECT_EQ(*run(account_status), R"({"signedIn":false,"email":null,"apiBase":")" + base + "\"}");
  sign_in("a@b.c");
  EXPECT_EQ(*run(account_status), R"({"signedIn":true,"email":"a@b.c","apiBase":")" + base + "\"}");
  sign_out_locally(account(), app_);
  EXPECT_EQ(*run(account_status), R"({"signedIn":false,"email":"a@b.c","apiBase":")" + base + "\"}");
  // Every window heard the sign-out, and only that (sign_in above stores directly).
  auto payload = R"({"signedIn":false,"email":"a@b.c","apiBase":")" + base + "\"}";
  EXPECT_EQ(changed_payloads(),
            (std::vector<std::string>{"page-main " + payload, "page-overlay " + payload, "page-popup " + payload}));
}

TEST_F(Session, ASignOutThatCannotSaveRemovesTheFile) {
  sign_in("a@b.c");
  // A directory in the file's place makes the rename fail; it is empty, so it can be removed.
  std::filesystem::remove(account().path);
  // The file has to be removed first, since a directory cannot be created where a file exists.
  std::filesystem::create_directory(account().path);
  sign_out_locally(account(), app_);
  // If the token cannot be overwritten, removing what is at the path keeps the next start from
  // loading a session that was ended.
  EXPECT_FALSE(std::filesystem::exists(account().path));
  EXPECT_FALSE(stored_refresh());
  EXPECT_FALSE(cached_access());
  // A sign-out is announced even when saving fails, unlike a sign-in, because the local session is
  // over in either case.
  EXPECT_EQ(changed_payloads().size(), 3u);
  // With no file left, loading gives an empty session, so here the address is not remembered.
  EXPECT_EQ(load_account(config_)->session, Stored{});
}

// The code travels as a field beside the reply text, which is joined unchanged.
TEST(CodedErrors, TextsAreJoinedUnchangedAndTheCodeIsKept) {
  struct Case {
    std::string_view code, message, text;
  };
  // The second message contains a colon and a newline, and both come through without escaping; the
  // last one is empty and leaves the text ending in a colon.
  for (const auto& c : {
           Case{"http_500", kServerFault, "VORN:http_500:Something went wrong on Talvenix's servers."},
           Case{"x", "a: b\nc", "VORN:x:a: b\nc"},
           Case{"Bad-Code", "", "VORN:Bad-Code:"},
       }) {
    auto error = Error::coded(c.code, c.message);
    EXPECT_EQ(error.message, c.text);
    EXPECT_EQ(error.code, c.code) << c.text;
  }
  EXPECT_EQ(offline_error().message,
            "VORN:offline:Can't reach Talvenix's servers. Check your connection and try again.");
  EXPECT_EQ(offline_error().code, "offline");
}

}  // namespace
}  // namespace vorn::account
