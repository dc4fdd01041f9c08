#pragma once
// An App over a recording backend with temporary folders, keys of our choosing, short time limits and
// the loopback doubles of the service and the AI providers (tests/doubles/server.mjs).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "account/account_state.hpp"
#include "account/page_backend.hpp"
#include "account/service.hpp"
#include "ai/ai_commands.hpp"
#include "ai/ai_state.hpp"
#include "ai/chat.hpp"
#include "ai/doubles.hpp"
#include "core/json.hpp"
#include "net/http.hpp"
#include "settings/secrets.hpp"
#include "settings/settings_store.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace vorn::testing {

inline Doubles* doubles = nullptr;

class DoublesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("VORN_LOOPBACK_ONLY", "1", 1);
    doubles = new Doubles();
    ::setenv("VORN_API_BASE", doubles->base("service").c_str(), 1);
  }
  void TearDown() override {
    delete doubles;
    doubles = nullptr;
  }
};

// Registered once for the whole binary, whichever test files include this.
inline ::testing::Environment* const doubles_environment = ::testing::AddGlobalTestEnvironment(new DoublesEnvironment);

class AiWorld : public ::testing::Test {
 protected:
  AiWorld() {
    app_.folders.config = config_;
    app_.folders.cache = root_ / "cache";
    doubles->reset();
  }

  ai::AiState& ai_state() { return states_.view.ai; }
  settings::SettingsStore& settings() { return states_.view.settings; }

  void keys(const std::map<std::string, std::string>& keys) {
    std::unique_lock guard(secrets_->lock);
    secrets_->keys = secrets::KeyMap(keys.begin(), keys.end());
  }
  void set_setting(const std::string& pointer, const json& value) {
    json patch = json::object();
    json* at = &patch;
    std::string rest = pointer.substr(1);
    for (auto slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
      at = &(*at)[rest.substr(0, slash)];
      rest = rest.substr(slash + 1);
    }
    (*at)[rest] = value;
    ASSERT_TRUE(settings().update(patch));
  }
  // Signs in at the service double and stores the session, as after account_verify.
  std::string sign_in() {
    json pair = doubles->control("service", "session", json{{"email", "user@example.com"}});
    account::TokenPair tokens{pair["access_token"], pair["refresh_token"], pair["expires_in"]};
    account::store_sign_in(states_.view.account, "user@example.com", tokens);
    doubles->control("service", "clear", json::object());
    return pair["access_token"];
  }

  // Runs a command body as the dispatcher would after decoding `args`.
  Result<std::string> run(commands::Body body, json args = json::object()) {
    shell::IpcRequest request;
    commands::Call call{"test", request, std::move(args), nullptr};
    auto reply = body(app_, call);
    if (!reply) return std::unexpected(reply.error());
    return shell::reply_text(*reply);
  }
  Result<std::string> run_raw(commands::Body body, shell::Payload payload, std::map<std::string, std::string> headers) {
    shell::IpcRequest request;
    request.payload = std::move(payload);
    request.headers = std::move(headers);
    commands::Call call{"test", request, json::object(), nullptr};
    auto reply = body(app_, call);
    if (!reply) return std::unexpected(reply.error());
    return shell::reply_text(*reply);
  }

  struct Chat {
    Status result;
    std::vector<std::string> events;  // as written
    bool ended = false;
  };
  // `seen` hears each event as it is written, for a test that acts in the middle of a stream.
  Chat chat(const json& req, std::function<void(const std::string&)> seen = nullptr) {
    auto request = ai::decode_chat_request(req);
    EXPECT_TRUE(request) << request.error().message;
    Chat out{ok(), {}, false};
    std::mutex lock;
    ai::EventSink sink{[&](const std::string& e) {
                         {
                           std::lock_guard g(lock);
                           out.events.push_back(e);
                         }
                         if (seen) seen(e);
                       },
                       [&] { out.ended = true; }};
    out.result = ai::run_chat(app_, *request, sink);
    return out;
  }
  // "start tensorx qwen | delta Hi | done Hi" — the events by type with their main member.
  static std::string outline(const std::vector<std::string>& events) {
    std::string out;
    for (const auto& text : events) {
      json e = json::parse(text);
      if (!out.empty()) out += " | ";
      std::string type = e["type"];
      out += type;
      if (type == "start") out += " " + e["provider"].get<std::string>() + " " + e["model"].get<std::string>();
      if (type == "delta" || type == "done") out += " " + e["text"].get<std::string>();
      if (type == "error") out += " " + e["message"].get<std::string>();
    }
    return out;
  }

  ::vorn::testing::TempFolder temp_{"ai-world"};
  std::filesystem::path root_ = temp_.path(), config_ = root_ / "config";
  PageBackend backend_;
  shell::Shell shell_{backend_};
  TestStates states_{
      config_, [this](OwnedStates& owned) {
        // Keys of the test's own, none from the environment, and providers at the doubles.
        owned.secrets = std::make_shared<secrets::Secrets>();
        owned.secrets->path = config_ / "secrets.json";
        auto state = std::make_shared<ai::AiState>(
            ai::Bases{doubles->base("tensorx") + "/v1", doubles->base("cortecs") + "/v1", doubles->base("elevenlabs")});
        state->limits.first_output = std::chrono::milliseconds(1500);
        state->limits.stall = std::chrono::milliseconds(1500);
        state->limits.chat = std::chrono::milliseconds(6000);
        state->limits.transcribe = state->limits.tts = state->limits.embed = state->limits.ping =
            std::chrono::milliseconds(3000);
        owned.ai = state;
      }};
  std::shared_ptr<secrets::Secrets> secrets_ = states_.owned.secrets;
  App app_{shell_, states_.view, runtime(), {}, {}};
};

}  // namespace vorn::testing
