// Every kind of provider call carries its credential in its own header and never hands it back: a
// provider or the service that echoes the key or token in a refusal gets it redacted in the page's text.
#include <gtest/gtest.h>

#include <functional>

#include "ai/ai_world.hpp"

namespace vorn::ai {
namespace {

using testing::doubles;

class ProviderCalls : public testing::AiWorld {
 protected:
  Result<std::string> chat_outcome(const std::string& model) {
    auto outcome = chat({{"messages", json::array()}, {"model", model}});
    if (!outcome.result) return std::unexpected(outcome.result.error());
    return std::string("done");
  }
};

TEST_F(ProviderCalls, EveryKindSendsItsCredentialAndNeverEchoesIt) {
  const std::string key = "sk-echo-7f3a", speech_key = "el-echo-91c2";
  keys({{"tensorx", key}, {"cortecs", key}, {"elevenlabs", speech_key}});
  const std::string token = sign_in();
  auto audio = [this] { return run_raw(ai_transcribe, shell::Bytes{'a', 'b', 'c'}, {}); };
  struct Case {
    const char* name;
    bool through_service;
    std::string listener, method, path;
    std::string header, secret;  // the header the key or token goes out in
    bool body_shown;             // the refusal's body is part of the page's text
    std::function<Result<std::string>()> call;
  };
  const std::string voice = "/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM";
  const std::vector<Case> cases{
      {"chat", false, "tensorx", "POST", "/v1/chat/completions", "authorization", key, true,
       [&] { return chat_outcome("tensorx:m"); }},
      {"chat_service", true, "service", "POST", "/v1/chat/completions", "authorization", token, true,
       [&] { return chat_outcome("fast"); }},
      {"embeddings", false, "tensorx", "POST", "/v1/embeddings", "authorization", key, true,
       [&] {
         return run(ai_embed, {{"texts", {"a"}}});
       }},
      {"embeddings_service", true, "service", "POST", "/v1/embeddings", "authorization", token, true,
       [&] {
         return run(ai_embed, {{"texts", {"a"}}});
       }},
      {"transcription", false, "tensorx", "POST", "/v1/audio/transcriptions", "authorization", key, true, audio},
      {"transcription_service", true, "service", "POST", "/v1/audio/transcriptions", "authorization", token, true,
       audio},
      {"speech", false, "elevenlabs", "POST", voice, "xi-api-key", speech_key, true,
       [&] {
         return run(ai_tts, {{"text", "hej"}, {"lang", "sv"}});
       }},
      {"ping", false, "cortecs", "GET", "/v1/models", "authorization", key, false,
       [&] {
         return run(ai_ping, {{"provider", "cortecs"}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_setting("/ai/source", c.through_service ? "service" : "keys");
    doubles->control(c.listener, "clear", json::object());
    // Both ways a refusal carries it: the service's `detail`, a provider's own body.
    json refusal = c.through_service ? json{{"status", 401}, {"body", {{"detail", "token " + c.secret + " refused"}}}}
                                     : json{{"status", 401}, {"text", "{\"error\":\"key " + c.secret + " refused\"}"}};
    refusal.update({{"method", c.method}, {"path", c.path}});
    doubles->script(c.listener, refusal);

    auto reply = c.call();
    ASSERT_FALSE(reply);
    const std::string& text = reply.error().message;
    EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
    if (c.body_shown) {
      EXPECT_NE(text.find("[redacted] refused"), std::string::npos) << text;
    }

    auto sent = doubles->requests(c.listener, c.path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["headers"][c.header], c.header == "authorization" ? "Bearer " + c.secret : c.secret);
  }
}

}  // namespace
}  // namespace vorn::ai
