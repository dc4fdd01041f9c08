/*
 * Runs the transcription, speech, key, ping and embedding commands against loopback doubles of the
 * providers and the service. A test puts keys in memory, may script a reply on a listener, runs a
 * command, then compares the returned text with the requests the listener recorded. A scripted
 * reply answers one request, after which the double goes back to its normal answer. Recorded
 * requests pile up within a test, so counts and indexes into them depend on the calls made before.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>

#include "ai/ai_world.hpp"
#include "ai/keys.hpp"
#include "core/files.hpp"

namespace vorn::ai {
namespace {

using testing::doubles;
namespace fs = std::filesystem;

class Services : public testing::AiWorld {
 protected:
  // The recording travels as the raw body, while its media type and language go beside it in the
  // x-mime and x-lang headers.
  Result<std::string> transcribe(std::string audio, std::map<std::string, std::string> headers) {
    return run_raw(ai_transcribe, shell::Bytes(audio.begin(), audio.end()), std::move(headers));
  }
  // Null stands for no upload. Indexing into it yields more nulls, so a missing request shows up
  // as a failed comparison instead of a read from an empty list.
  json last_upload(const std::string& listener) {
    auto sent = doubles->requests(listener, "/v1/audio/transcriptions");
    return sent.empty() ? json(nullptr) : sent.back();
  }
  // Binary mode keeps the bytes exact. A file that can't be opened reads as empty text, not as an
  // error.
  std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Services, TranscriptionUploadsTheRecordingAsAForm) {
  keys({{"tensorx", "tk"}});
  struct Case {
    std::map<std::string, std::string> headers;
    // The two are worked out separately: AUDIO/WAV is sent as audio/wav, yet its file name falls
    // back to speech.webm because the name is matched with case. In a parameter only the name is
    // lowered, so Codecs=Opus becomes codecs=Opus. A header with non-ASCII bytes counts as absent
    // and gives the webm defaults.
    std::string file_name, content_type;
    // No value means the form has no language part; an empty value means the part is sent with
    // empty text. The tag is cut at the first dash or underscore: pt-BR gives pt, zh_Hans gives
    // zh, and -x gives the empty string. An empty header, or one with a control character, gives
    // no part.
    std::optional<std::string> language;
  } cases[] = {
      {{}, "speech.webm", "audio/webm", std::nullopt},
      {{{"x-mime", "audio/webm;codecs=opus"}, {"x-lang", "pt-BR"}}, "speech.webm", "audio/webm;codecs=opus", "pt"},
      {{{"x-mime", "audio/mp4"}, {"x-lang", "zh_Hans"}}, "speech.m4a", "audio/mp4", "zh"},
      {{{"x-mime", "audio/x-wav"}, {"x-lang", "ja"}}, "speech.wav", "audio/x-wav", "ja"},
      {{{"x-mime", "audio/mpeg"}, {"x-lang", ""}}, "speech.mp3", "audio/mpeg", std::nullopt},
      {{{"x-mime", "audio/ogg; Codecs=Opus"}, {"x-lang", "-x"}}, "speech.ogg", "audio/ogg; codecs=Opus", ""},
      {{{"x-mime", "AUDIO/WAV"}}, "speech.webm", "audio/wav", std::nullopt},
      {{{"x-mime", "audio/\xC3\xA9"}, {"x-lang", "de\x01"}}, "speech.webm", "audio/webm", std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = transcribe("RIFFdata", c.headers);
    ASSERT_TRUE(reply) << c.file_name << ": " << reply.error().message;
    // The reply names the language that was uploaded, or en when none was. The text is compared
    // whole, so the order of the keys counts too.
    EXPECT_EQ(*reply,
              R"({"text":"heard 8 bytes","language":")" + c.language.value_or("en") +
                  R"(","duration":1.5,"segments":[{"end":1.5,"id":0,"no_speech_prob":0.1,"start":0,"text":"heard"}]})");
    json upload = last_upload("tensorx");
    EXPECT_EQ(upload["headers"]["authorization"], "Bearer tk");
    std::vector<std::string> names;
    for (const auto& part : upload["parts"]) names.push_back(part["name"]);
    // Compared as a list, so the order of the form parts is fixed. The optional language comes
    // last, which lets the checks below use indexes 0 to 3.
    std::vector<std::string> expected{"file", "model", "response_format"};
    if (c.language) expected.push_back("language");
    EXPECT_EQ(names, expected) << c.file_name;
    EXPECT_EQ(upload["parts"][0]["filename"], c.file_name);
    EXPECT_EQ(upload["parts"][0]["contentType"], c.content_type);
    EXPECT_EQ(upload["parts"][0]["text"], "RIFFdata");
    EXPECT_EQ(upload["parts"][1]["text"], "Systran/faster-whisper-large-v3");
    EXPECT_EQ(upload["parts"][2]["text"], "verbose_json");
    if (c.language) {
      EXPECT_EQ(upload["parts"][3]["text"], *c.language);
    }
  }
}

TEST_F(Services, TranscriptionFailuresKeepTheirOrderAndTexts) {
  auto fails_with = [&](std::map<std::string, std::string> headers, const std::string& expected) {
    auto reply = transcribe("abc", std::move(headers));
    ASSERT_FALSE(reply) << expected;
    EXPECT_EQ(reply.error().message, expected);
  };
  // The checks run in the order body, key, media type. A body that isn't bytes is refused before
  // the missing key is noticed.
  EXPECT_EQ(run_raw(ai_transcribe, json::object(), {}).error().message, "expected raw audio body");
  // The media type is invalid here as well, but without a key the key message wins. The same
  // header gets the builder error once a key is set.
  fails_with({{"x-mime", ""}}, "Speech recognition needs a TensorX key");
  keys({{"tensorx", "tk"}});
  fails_with({{"x-mime", ""}}, "builder error: invalid media type");
  fails_with({{"x-mime", "audio"}}, "builder error: invalid media type");
  // Every refusal so far happened before anything was sent.
  EXPECT_TRUE(doubles->requests("tensorx").empty());

  // The provider's JSON is shown in compact form with sorted keys, so message comes before type,
  // and the key tk inside it is replaced.
  doubles->script("tensorx", {{"method", "POST"},
                              {"path", "/v1/audio/transcriptions"},
                              {"status", 400},
                              {"body", {{"error", {{"type", "x"}, {"message", "bad audio for tk"}}}}}});
  fails_with({},
             R"(Transcription failed (400 Bad Request): {"error":{"message":"bad audio for [redacted]","type":"x"}})");
  doubles->script("tensorx",
                  {{"method", "POST"}, {"path", "/v1/audio/transcriptions"}, {"status", 502}, {"text", "<html>"}});
  auto html = transcribe("abc", {});
  ASSERT_FALSE(html);
  // A body that isn't JSON is reported as a decoding error, and that takes precedence over the 502
  // status.
  EXPECT_TRUE(html.error().message.starts_with("error decoding response body")) << html.error().message;

  // 2xx replies of odd shapes.
  struct Odd {
    json body;
    // Fields of the wrong type fall back one by one: language 5 becomes null and a segments object
    // becomes an empty list, while duration 3 is kept as 3.0. A reply that isn't an object gets
    // all the defaults. Text is trimmed, and an empty language stays empty instead of turning
    // null.
    std::string expected;
  } odd[] = {
      {{{"language", 5}, {"duration", 3}, {"segments", json::object()}},
       R"({"text":"","language":null,"duration":3.0,"segments":[]})"},
      {json::array({1}), R"({"text":"","language":null,"duration":null,"segments":[]})"},
      {{{"text", " \n word \n"}, {"language", ""}}, R"({"text":"word","language":"","duration":null,"segments":[]})"},
  };
  for (const auto& c : odd) {
    doubles->script("tensorx", {{"method", "POST"}, {"path", "/v1/audio/transcriptions"}, {"body", c.body}});
    EXPECT_EQ(transcribe("abc", {}), c.expected);
  }

  // Through the service: its coded errors, no refresh, never the tensorx key.
  std::string token = sign_in();
  // With no detail in the body, the error code is built from the status, http_401, with a general
  // message.
  doubles->script("service", {{"method", "POST"}, {"path", "/v1/audio/transcriptions"}, {"status", 401}});
  fails_with({}, "VORN:http_401:Something went wrong on Talvenix's servers.");
  // The scripted 401 is used up, so this call succeeds with the same token, which shows that the
  // refusal didn't end the session.
  ASSERT_TRUE(transcribe("abcd", {{"x-lang", "sv"}}));
  EXPECT_EQ(last_upload("service")["headers"]["authorization"], "Bearer " + token);
  EXPECT_TRUE(doubles->requests("service", "/auth/refresh").empty());
  // Still signed in, but the setting sends the call back to the provider with its own key.
  set_setting("/ai/source", "keys");
  ASSERT_TRUE(transcribe("abcd", {}));
  EXPECT_EQ(last_upload("tensorx")["headers"]["authorization"], "Bearer tk");
}

TEST_F(Services, SpeechIsFetchedOnceAndCachedByVoiceLanguageAndText) {
  EXPECT_EQ(run(ai_tts, {{"text", "hej"}, {"lang", "sv-SE"}}).error().message, "no-cloud-tts");
  keys({{"elevenlabs", "ek"}});
  const std::string text = "旅の者よ、よく来てくれた。";
  auto first = run(ai_tts, {{"text", text}, {"lang", "ja-JP"}});
  ASSERT_TRUE(first) << first.error().message;
  // The name: the first 32 hex digits of SHA-256 of voice|lang|text.
  std::string key_text = "21m00Tcm4TlvDq8ikWAM|ja-JP|" + text;
  // 32 digest bytes make 64 hex digits plus the closing NUL, hence the 65 characters below. The
  // hash covers the UTF-8 bytes of the text.
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key_text.data()), key_text.size());
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  fs::path expected = root_ / "cache" / "tts" / (std::string(hex, 32) + ".mp3");
  EXPECT_EQ(json::parse(*first), expected.string());
  // The double's audio spells out the voice and text it was asked for, so the cached file proves
  // both what was requested and that the bytes were stored unchanged.
  EXPECT_EQ(file_text(expected), "ID321m00Tcm4TlvDq8ikWAM|" + text);
  auto sent = doubles->requests("elevenlabs");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["path"], "/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM");
  EXPECT_EQ(sent[0]["query"], "?output_format=mp3_44100_128");
  EXPECT_EQ(sent[0]["headers"]["xi-api-key"], "ek");
  // Only the primary part of the tag, ja, goes to the provider, while the cache name uses the full
  // ja-JP.
  EXPECT_EQ(sent[0]["text"], R"({"language_code":"ja","model_id":"eleven_flash_v2_5","text":")" + text + "\"}");

  // Again, with an empty or missing voice: the same file, no request. Another language tag: a new file.
  EXPECT_EQ(run(ai_tts, {{"text", text}, {"lang", "ja-JP"}, {"voice", ""}}), *first);
  EXPECT_EQ(doubles->requests("elevenlabs").size(), 1u);
  auto other = run(ai_tts, {{"text", text}, {"lang", "ja"}});
  ASSERT_TRUE(other);
  // Both tags send the same language code, but the name is hashed from the tag as given, so ja and
  // ja-JP don't share a file.
  EXPECT_NE(*other, *first);
  EXPECT_EQ(doubles->requests("elevenlabs").size(), 2u);
  // No key, even with the file cached: no cloud voice.
  keys({});
  // The key is checked before the cache is looked at.
  EXPECT_EQ(run(ai_tts, {{"text", text}, {"lang", "ja-JP"}}).error().message, "no-cloud-tts");
}

TEST_F(Services, SpeechFailuresAreNotCached) {
  keys({{"elevenlabs", "ek-1"}});
  const std::string voice_path = "/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM";
  struct Case {
    // Merged over the method and path below, so a case only gives the status and the body. A 200
    // with no bytes is a failure too, or an empty file would be cached.
    json script;
    std::string expected;
  } cases[] = {
      {{{"status", 401}, {"text", "invalid key ek-1"}}, "TTS failed (401 Unauthorized): invalid key [redacted]"},
      {{{"status", 499}, {"text", "odd"}}, "TTS failed (499 <unknown status code>): odd"},
      {{{"status", 200}, {"text", ""}}, "TTS failed (200 OK): empty audio"},
  };
  for (const auto& c : cases) {
    json script{{"method", "POST"}, {"path", voice_path}};
    script.update(c.script);
    doubles->script("elevenlabs", script);
    auto reply = run(ai_tts, {{"text", "hej"}, {"lang", "sv"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, c.expected);
  }
  // The folder must already exist at this point, since is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(root_ / "cache" / "tts"));
  ASSERT_TRUE(run(ai_tts, {{"text", "hej"}, {"lang", "sv"}}));
  // Three failures and one success. The failed attempts left nothing to reuse, so the last call
  // had to go out as well.
  EXPECT_EQ(doubles->requests("elevenlabs").size(), 4u);

  // A voice id is one path segment: dots and slashes cannot reach another endpoint.
  for (std::string voice : {"..", "../../v1/user", "a.b"}) {
    auto reply = run(ai_tts, {{"text", "x"}, {"lang", "sv"}, {"voice", voice}});
    ASSERT_TRUE(reply) << voice << ": " << reply.error().message;
  }
  auto sent = doubles->requests("elevenlabs");
  // Indexes start at 4 because four requests came before. Dots are escaped along with slashes: a
  // bare .. would otherwise be resolved as a step up the path.
  EXPECT_EQ(sent[4]["path"], "/v1/text-to-speech/%2E%2E");
  EXPECT_EQ(sent[5]["path"], "/v1/text-to-speech/%2E%2E%2F%2E%2E%2Fv1%2Fuser");
  EXPECT_EQ(sent[6]["path"], "/v1/text-to-speech/a%2Eb");
}

TEST_F(Services, KeyStatusComesFromMemoryAndTheFileOnDisk) {
  auto status = [&] { return run(ai_status).value(); };
  auto write = [&](const std::string& text) { ASSERT_TRUE(files::write_atomic(secrets_->path, text, 0600)); };
  // Builds the expected status text in its fixed provider order. It ties configured to the source,
  // so it can't express a key that is in the file but not in memory; the last check spells that
  // case out.
  auto list = [](const char* t, const char* c, const char* e) {
    auto one = [](const char* id, const char* s) {
      std::string source(s);
      return std::string("{\"id\":\"") + id + "\",\"configured\":" + (source == "none" ? "false" : "true") +
             ",\"source\":\"" + source + "\"}";
    };
    return "[" + one("tensorx", t) + "," + one("cortecs", c) + "," + one("elevenlabs", e) + "]";
  };
  EXPECT_EQ(status(), list("none", "none", "none"));
  keys({{"tensorx", "from-env"}, {"cortecs", "c"}});
  // An empty string in the file counts as no entry, so tensorx, present in memory, is reported as
  // env, while cortecs is found in the file and reported as app.
  write(R"({"cortecs":"c","tensorx":""})");
  EXPECT_EQ(status(), list("env", "app", "none"));
  // One value that isn't a string makes the whole file count for nothing: cortecs is listed in it,
  // yet its source falls back to env.
  write(R"({"cortecs":"c","other":5})");
  EXPECT_EQ(status(), list("env", "env", "none"));
  // Added to the file by hand while running: the file says app, memory says not configured.
  write(R"({"elevenlabs":"e"})");
  // Cuts from the last opening brace, which leaves the elevenlabs entry and the closing bracket of
  // the list.
  EXPECT_EQ(run(ai_status).value().substr(run(ai_status).value().rfind('{')),
            R"({"id":"elevenlabs","configured":false,"source":"app"}])");
}

TEST_F(Services, SettingAKeyRewritesTheWholeFilePrivately) {
  keys({{"tensorx", "from-env"}});
  // Starts out readable by others and with an entry no provider uses: the rewrite must tighten the
  // mode and keep the entry.
  ASSERT_TRUE(files::write_atomic(secrets_->path, R"({"custom":"x"})", 0644));
  auto reply = run(ai_set_key, {{"provider", "cortecs"}, {"key", "  ck-1 \n"}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(
      *reply,
      R"([{"id":"tensorx","configured":true,"source":"env"},{"id":"cortecs","configured":true,"source":"app"},{"id":"elevenlabs","configured":false,"source":"none"}])");
  // The key is stored trimmed. The tensorx key, known only from memory, isn't copied into the
  // file.
  EXPECT_EQ(file_text(secrets_->path), "{\n  \"cortecs\": \"ck-1\",\n  \"custom\": \"x\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(secrets_->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Empty or null removes, from memory too (the environment is read again only at the next start).
  ASSERT_TRUE(run(ai_set_key, {{"provider", "tensorx"}, {"key", " "}}));
  ASSERT_TRUE(run(ai_set_key, {{"provider", "cortecs"}}));
  EXPECT_EQ(
      run(ai_status).value(),
      R"([{"id":"tensorx","configured":false,"source":"none"},{"id":"cortecs","configured":false,"source":"none"},{"id":"elevenlabs","configured":false,"source":"none"}])");
  EXPECT_EQ(file_text(secrets_->path), "{\n  \"custom\": \"x\"\n}");

  // A key with a control character is stored as given, but never sent.
  ASSERT_TRUE(run(ai_set_key, {{"provider", "tensorx"}, {"key", "a\r\nb"}}));
  auto ping = run(ai_ping, {{"provider", "tensorx"}});
  ASSERT_FALSE(ping);
  EXPECT_TRUE(ping.error().message.starts_with("builder error")) << ping.error().message;
  EXPECT_EQ(ping.error().message.find("a\r\nb"), std::string::npos);
  EXPECT_TRUE(doubles->requests("tensorx").empty());

  // A folder that cannot be made: the system's text, and memory keeps the change.
  secrets_->path = root_ / "file" / "secrets.json";
  ASSERT_TRUE(files::write_atomic(root_ / "file", "x"));
  auto failed = run(ai_set_key, {{"provider", "elevenlabs"}, {"key", "e"}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("os error"), std::string::npos) << failed.error().message;
  // The failed write doesn't undo the change in memory, so the key works until the program ends
  // although it was not saved.
  EXPECT_EQ(provider_key(*secrets_, "elevenlabs"), "e");
}

TEST_F(Services, PingTimesTheModelList) {
  struct Case {
    std::map<std::string, std::string> keys;
    // Matched with case, so TensorX finds no key. The key is looked up before the provider is
    // judged: elevenlabs gives no key without one and unknown provider with one.
    std::string provider;
    // Success depends on the status alone; a 200 whose body isn't JSON still counts.
    json script;           // on that provider's /v1/models, when not null
    std::string expected;  // empty: a number of milliseconds
  } cases[] = {
      {{{"tensorx", "tk"}}, "tensorx", nullptr, ""},
      {{{"cortecs", "ck"}}, "cortecs", {{"status", 200}, {"text", "not json at all"}}, ""},
      {{{"tensorx", "tk"}}, "TensorX", nullptr, "no key"},
      {{{"tensorx", "tk"}}, "elevenlabs", nullptr, "no key"},
      {{{"elevenlabs", "ek"}}, "elevenlabs", nullptr, "unknown provider"},
      {{{"tensorx", "tk"}}, "tensorx", {{"status", 401}}, "tensorx returned 401 Unauthorized"},
      {{{"cortecs", "ck"}}, "cortecs", {{"status", 599}}, "cortecs returned 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    // Replaces the keys of the previous case, so a case sees only its own.
    keys(c.keys);
    if (!c.script.is_null()) {
      json script{{"method", "GET"}, {"path", "/v1/models"}};
      script.update(c.script);
      doubles->script(c.provider, script);
    }
    auto reply = run(ai_ping, {{"provider", c.provider}});
    if (c.expected.empty()) {
      ASSERT_TRUE(reply) << c.provider << ": " << reply.error().message;
      EXPECT_TRUE(json::parse(*reply).is_number_unsigned()) << *reply;
    } else {
      ASSERT_FALSE(reply) << c.provider;
      EXPECT_EQ(reply.error().message, c.expected);
    }
  }
  EXPECT_EQ(doubles->requests("tensorx", "/v1/models")[0]["headers"]["authorization"], "Bearer tk");

  // A provider that never answers: the limit, as a send failure.
  keys({{"tensorx", "tk"}});
  // Shortened so that the hanging request ends after 300 ms.
  ai_state().limits.ping = std::chrono::milliseconds(300);
  doubles->script("tensorx", {{"method", "GET"}, {"path", "/v1/models"}, {"hang", true}});
  auto hung = run(ai_ping, {{"provider", "tensorx"}});
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().message.starts_with("error sending request")) << hung.error().message;
}

TEST_F(Services, EmbeddingsAreWrittenAsShortestFloats) {
  // The missing key is reported even though there is nothing to embed.
  EXPECT_EQ(run(ai_embed, {{"texts", json::array()}}).error().message, "Embeddings need a TensorX key");
  keys({{"tensorx", "tk"}});
  struct Case {
    json reply;
    // Numbers are narrowed to 32-bit floats, then written with the fewest digits that read back
    // the same. 1e39 is beyond the range and becomes null; 16777217, which is 2^24 + 1, has no
    // exact float and becomes 16777216.0. Entries without a list give an empty vector, and items
    // that aren't numbers are dropped.
    std::string expected;
  } cases[] = {
      {{{"data", {{{"embedding", {0.5, -1}}}, {{"embedding", {2, 3}}}}}}, "[[0.5,-1.0],[2.0,3.0]]"},
      {{{"data", {{{"embedding", "x"}}, {{"embedding", {1, "s", 2}}}, 7}}}, "[[],[1.0,2.0],[]]"},
      {{{"data", {{{"embedding", {1e39, 0.1, 1e-3, 16777217, 3.4028234663852886e38}}}}}},
       "[[null,0.1,0.001,16777216.0,3.4028235e+38]]"},
      {{{"data", json::array()}}, "[]"},
  };
  for (const auto& c : cases) {
    doubles->script("tensorx", {{"method", "POST"}, {"path", "/v1/embeddings"}, {"body", c.reply}});
    // Two texts go out each time, while the replies hold from zero to three vectors: the counts
    // aren't compared.
    EXPECT_EQ(run(ai_embed, {{"texts", {"a", "b"}}}), c.expected) << c.reply.dump();
  }
  auto sent = doubles->requests("tensorx", "/v1/embeddings");
  EXPECT_EQ(sent[0]["text"], R"({"input":["a","b"],"model":"qwen/qwen3-embedding-8b"})");

  struct Failure {
    json script;
    std::string expected;
  } failures[] = {
      {{{"body", {{"vectors", json::array()}}}}, "bad embedding response"},
      {{{"status", 401}, {"body", {{"error", "bad key tk"}}}},
       R"(Embedding failed (401 Unauthorized): {"error":"bad key [redacted]"})"},
      {{{"status", 502}, {"text", "<html>"}}, "error decoding response body"},
  };
  for (const auto& c : failures) {
    json script{{"method", "POST"}, {"path", "/v1/embeddings"}};
    script.update(c.script);
    doubles->script("tensorx", script);
    auto reply = run(ai_embed, {{"texts", {"a"}}});
    ASSERT_FALSE(reply);
    // Only the start is compared, since a decoding error may carry further detail after it.
    EXPECT_TRUE(reply.error().message.starts_with(c.expected)) << reply.error().message;
  }

  // Signed in: the service, whose refusals are coded errors.
  sign_in();
  EXPECT_EQ(run(ai_embed, {{"texts", {"abc"}}}), "[[3.0,0.5,-1.0]]");
  doubles->script("service", {{"method", "POST"},
                              {"path", "/v1/embeddings"},
                              {"status", 403},
                              {"body", {{"detail", {{"code", "plan"}, {"message", "Upgrade."}}}}}});
  // A detail object with a code and a message supplies both parts of the coded error, in place of
  // the general text built from the status.
  EXPECT_EQ(run(ai_embed, {{"texts", {"abc"}}}).error().message, "VORN:plan:Upgrade.");
}

}  // namespace
}  // namespace vorn::ai
