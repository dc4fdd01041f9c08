/*
 * Drives the chat path from request JSON to the events a page receives, against loopback servers
 * that play the providers and the service. The first tests call single steps directly: decoding a
 * request, choosing routes and building bodies. The others mostly script a server's reply, run a
 * whole chat, and compare its events, its result and the requests the servers recorded. Scripts
 * are used up by requests, and a server with none left answers with its own greeting, so the order
 * of scripts, resets and chats within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "ai/ai_world.hpp"
#include "ai/routes.hpp"
#include "support/eventually.hpp"

namespace vorn::ai {
namespace {

using testing::chunks;
using testing::content;
using testing::doubles;
using testing::frame;
using vorn::testing::eventually;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What chat_routes fails with when no usable key serves the model and nobody is signed in. The
// tests compare it whole, including the code between the colons.
const std::string kSignInFirst = "VORN:signed_out:Sign in to use Talvenix's AI features.";

// The class name hides the result struct of the same name in AiWorld, so the tests take what
// chat() returns with auto.
class Chat : public testing::AiWorld {
 protected:
  // A failure comes back as a list holding just the error message, so one expected column in a
  // table can describe either routes or an error.
  std::vector<std::string> route_strings(const std::string& model) {
    auto routes = chat_routes(app_, model);
    if (!routes) return {routes.error().message};
    std::vector<std::string> out;
    for (const auto& r : routes->routes) out.push_back(r.provider + ":" + r.model);
    return out;
  }
  // Scripts one streamed reply of `pieces` (one network write each) on a provider.
  void stream(const std::string& provider, const std::vector<std::string>& pieces, json extra = json::object()) {
    json script{{"method", "POST"}, {"path", "/v1/chat/completions"}, {"chunks", testing::raw_chunks(pieces)}};
    // Members of extra replace those of the same name, so a caller can add a status or even swap
    // the chunks.
    script.update(extra);
    doubles->script(provider, script);
  }
  // Gives JSON null instead of reading past the end when too few requests arrived. Indexing that
  // null yields null again, so a comparison fails with a readable message rather than a crash.
  json sent_body(const std::string& provider, size_t index = 0) {
    auto sent = doubles->requests(provider, "/v1/chat/completions");
    return sent.size() > index ? json::parse(sent[index]["text"].get<std::string>()) : json(nullptr);
  }
};

TEST_F(Chat, RequestDecodingFollowsTheReader) {
  // Optional members may be null, but messages may not: absent and null give two different errors.
  // The maxTokens rows sit on both sides of the 32-bit limit, where 4294967295 decodes and
  // 4294967296 is refused.
  struct Case {
    json req;
    std::string error;  // empty: decodes
  } cases[] = {
      {{{"messages", json::array()}}, ""},
      {{{"messages", json::array()}, {"id", nullptr}, {"model", nullptr}, {"stream", true}, {"maxTokens", nullptr}},
       ""},
      {{{"model", "fast"}}, "missing field `messages`"},
      {{{"messages", nullptr}}, "invalid type: null, expected a sequence"},
      {{{"messages", "hi"}}, "invalid type: string \"hi\", expected a sequence"},
      {{{"messages", json::array()}, {"maxTokens", -1}}, "invalid value: integer `-1`, expected u32"},
      {{{"messages", json::array()}, {"maxTokens", 4294967296}}, "invalid value: integer `4294967296`, expected u32"},
      {{{"messages", json::array()}, {"maxTokens", 4294967295u}}, ""},
      {{{"messages", json::array()}, {"maxTokens", 1.5}}, "invalid type: floating point `1.5`, expected u32"},
      {{{"messages", json::array()}, {"temperature", "warm"}}, "invalid type: string \"warm\", expected f32"},
      {{{"messages", json::array()}, {"json", "true"}}, "invalid type: string \"true\", expected a boolean"},
      {{{"messages", json::array()}, {"task", 5}}, "invalid type: integer `5`, expected a string"},
      {json::array(), "invalid type: sequence, expected struct ChatRequest"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_chat_request(c.req);
    if (c.error.empty()) {
      EXPECT_TRUE(decoded) << c.req.dump() << ": " << decoded.error().message;
    } else {
      // The error is read on the next line, which is undefined if the request did decode.
      ASSERT_FALSE(decoded) << c.req.dump();
      EXPECT_EQ(decoded.error().message, c.error);
    }
  }
  // 1e39 is beyond the largest float, about 3.4e38, so it decodes to infinity and not to an error.
  // The table of bodies further down shows that such a temperature is then written as null.
  auto hot = decode_chat_request({{"messages", json::array()}, {"temperature", 1e39}});
  ASSERT_TRUE(hot);
  EXPECT_TRUE(std::isinf(*hot->temperature));
}

TEST_F(Chat, RoutesFollowKeysOverridesAndTheSignIn) {
  // Default routes of "fast" in the order they are tried. Rows with only a tensorx key expect
  // fast[0] alone, and rows with only a cortecs key expect the other two.
  const std::vector<std::string> fast{"tensorx:qwen/qwen3.8-flash-next", "cortecs:qwen3.8-flash-next",
                                      "cortecs:mistral-small-2603"};
  // A key that is an empty string counts as no key, as the row with {"tensorx", ""} shows.
  // Provider prefixes are case-sensitive: "Tensorx:x" is not an explicit route, so as a model name
  // it falls back to the fast defaults. Only the first colon splits a route, so "tensorx:a:b/c"
  // asks tensorx for the model "a:b/c".
  struct Case {
    std::map<std::string, std::string> keys;
    json models;  // /ai/models
    std::string model;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"tensorx", "t"}, {"cortecs", "c"}}, json::object(), "fast", fast},
      {{{"tensorx", "t"}, {"cortecs", "c"}}, json::object(), "vision", fast},
      {{{"cortecs", "c"}}, json::object(), "fast", {"cortecs:qwen3.8-flash-next", "cortecs:mistral-small-2603"}},
      {{{"tensorx", ""}, {"cortecs", "c"}},
       json::object(),
       "fast",
       {"cortecs:qwen3.8-flash-next", "cortecs:mistral-small-2603"}},
      {{{"tensorx", "t"}, {"cortecs", "c"}},
       json::object(),
       "smart",
       {"tensorx:deepseek/deepseek-v4.1-flash", "cortecs:deepseek-v4.1-flash", "cortecs:mistral-medium-3.5"}},
      // An override equal to a default keeps its first place and is listed once.
      {{{"tensorx", "t"}, {"cortecs", "c"}},
       {{"smart", "cortecs:mistral-medium-3.5"}},
       "smart",
       {"cortecs:mistral-medium-3.5", "tensorx:deepseek/deepseek-v4.1-flash", "cortecs:deepseek-v4.1-flash"}},
      {{{"tensorx", "t"}, {"cortecs", "c"}},
       {{"fast", "cortecs:my-model"}},
       "fast",
       {"cortecs:my-model", fast[0], fast[1], fast[2]}},
      // Overrides that are not route strings are ignored.
      {{{"tensorx", "t"}}, {{"fast", "openai:gpt"}}, "fast", {fast[0]}},
      {{{"tensorx", "t"}}, {{"fast", ""}}, "fast", {fast[0]}},
      {{{"tensorx", "t"}}, {{"fast", "Tensorx:x"}}, "fast", {fast[0]}},
      // Explicit routes: no override, no defaults; an empty model name is still a route.
      {{{"tensorx", "t"}, {"cortecs", "c"}}, {{"tensorx:", "cortecs:z"}}, "tensorx:", {"tensorx:"}},
      {{{"tensorx", "t"}}, json::object(), "tensorx:a:b/c", {"tensorx:a:b/c"}},
      {{{"tensorx", "t"}}, json::object(), "Tensorx:x", {fast[0]}},
      {{{"tensorx", "t"}}, json::object(), "cortecs:mistral-small-2603", {kSignInFirst}},
      {{}, json::object(), "fast", {kSignInFirst}},
  };
  for (const auto& c : cases) {
    keys(c.keys);
    // Null first, so that a row whose models are an empty object does not start with the override
    // of the row before.
    ASSERT_TRUE(settings().update({{"ai", {{"models", nullptr}}}}));
    set_setting("/ai/models", c.models);
    EXPECT_EQ(route_strings(c.model), c.expected) << c.model << " " << c.models.dump();
  }

  // Signed in: one service route whatever the keys, unless the source is exactly "keys".
  keys({{"tensorx", "t"}});
  // The tensorx key set just above stays in place, so the rows below show that the session wins
  // over a key that could serve the chat itself.
  sign_in();
  // The service knows two models here. "smart" and the explicit deepseek routes become vorn-smart,
  // while "Smart" with a capital and "vision" become vorn-fast.
  struct Service {
    std::string model, expected;
  } service_cases[] = {{"smart", "vorn:vorn-smart"},
                       {"Smart", "vorn:vorn-fast"},
                       {"vision", "vorn:vorn-fast"},
                       {"cortecs:deepseek-v4.1-flash", "vorn:vorn-smart"},
                       {"tensorx:deepseek/deepseek-v4.1-flash", "vorn:vorn-smart"}};
  for (const auto& c : service_cases) EXPECT_EQ(route_strings(c.model), std::vector{c.expected}) << c.model;
  set_setting("/ai/source", "Keys");
  EXPECT_EQ(route_strings("fast"), std::vector<std::string>{"vorn:vorn-fast"});
  set_setting("/ai/source", "keys");
  // The session is still there but is passed over, and the single tensorx key leaves one route of
  // the three defaults.
  EXPECT_EQ(route_strings("fast"), std::vector<std::string>{fast[0]});
}

TEST_F(Chat, BodiesFollowTheRulesOfEachModelFamily) {
  json messages = json::array({{{"role", "user"}, {"content", "hi"}}});
  // Rows for cortecs also get RouteKind::Tensorx, so the allow_zero_data_retention expected of
  // them has to follow from the provider text and not from the kind.
  auto route = [](std::string provider, std::string model) {
    return AiRoute{provider == "vorn" ? RouteKind::Service : RouteKind::Tensorx, provider, "", "", model};
  };
  // Rules add up by what the model name contains: "deepseek-qwen-mix" on cortecs gets both the
  // qwen template switch and the deepseek reasoning_effort. "THUDM/GLM-5" shows that letter case
  // does not matter. The service body carries no thinking setting even when the request asks for
  // it. Tools that are an empty array or not an array are left out together with tool_choice.
  struct Case {
    AiRoute route;
    json req;
    // When false, a schema in the request is replaced by a plain json_object format, even if the
    // request says json is false. This is the form sent when a route is retried without its
    // schema.
    bool allow_schema;
    // Compared as text with the members sorted by name. The temperature 0.3 is held as a float and
    // widened when written, which gives 0.30000001192092896.
    std::string expected;
  } cases[] = {
      {route("tensorx", "qwen/qwen3.8-flash-next"),
       {{"messages", messages}, {"temperature", 0.3}, {"maxTokens", 800}},
       true,
       R"({"chat_template_kwargs":{"enable_thinking":false},"max_tokens":800,"messages":[{"content":"hi","role":"user"}],"model":"qwen/qwen3.8-flash-next","stream":true,"stream_options":{"include_usage":true},"temperature":0.30000001192092896})"},
      {route("cortecs", "deepseek-qwen-mix"),
       {{"messages", json::array()}},
       true,
       R"({"allow_zero_data_retention":true,"chat_template_kwargs":{"enable_thinking":false},"messages":[],"model":"deepseek-qwen-mix","reasoning_effort":"none","stream":true,"stream_options":{"include_usage":true}})"},
      {route("tensorx", "THUDM/GLM-5"),
       {{"messages", json::array()}, {"thinking", true}},
       true,
       R"({"chat_template_kwargs":{"enable_thinking":true},"messages":[],"model":"THUDM/GLM-5","stream":true,"stream_options":{"include_usage":true},"thinking":{"type":"enabled"}})"},
      {route("cortecs", "deepseek-v4.1-flash"),
       {{"messages", json::array()}, {"thinking", true}},
       true,
       R"({"allow_zero_data_retention":true,"messages":[],"model":"deepseek-v4.1-flash","stream":true,"stream_options":{"include_usage":true},"thinking":{"type":"enabled"}})"},
      {route("cortecs", "deepseek-v4.1-flash"),
       {{"messages", json::array()}},
       true,
       R"({"allow_zero_data_retention":true,"messages":[],"model":"deepseek-v4.1-flash","reasoning_effort":"none","stream":true,"stream_options":{"include_usage":true}})"},
      {route("tensorx", "kimi-k3"),
       {{"messages", json::array()}, {"thinking", nullptr}},
       true,
       R"({"messages":[],"model":"kimi-k3","stream":true,"stream_options":{"include_usage":true},"thinking":{"type":"disabled"}})"},
      {route("vorn", "vorn-smart"),
       {{"messages", json::array()}, {"thinking", true}, {"json", true}, {"tools", json::array()}},
       true,
       R"({"messages":[],"model":"vorn-smart","response_format":{"type":"json_object"},"stream":true,"stream_options":{"include_usage":true}})"},
      {route("tensorx", "m"),
       {{"messages", json::array()},
        {"schema", {{"type", "object"}, {"properties", json::object()}}},
        {"tools", json::object()}},
       true,
       R"({"messages":[],"model":"m","response_format":{"json_schema":{"name":"result","schema":{"properties":{},"type":"object"},"strict":true},"type":"json_schema"},"stream":true,"stream_options":{"include_usage":true}})"},
      {route("tensorx", "m"),
       {{"messages", json::array()}, {"schema", {{"type", "object"}}}, {"json", false}},
       false,
       R"({"messages":[],"model":"m","response_format":{"type":"json_object"},"stream":true,"stream_options":{"include_usage":true}})"},
      {route("tensorx", "m"),
       {{"messages", json::array()},
        {"tools", {{{"type", "function"}, {"function", {{"name", "f"}}}}}},
        {"temperature", 1e39}},
       true,
       R"({"messages":[],"model":"m","stream":true,"stream_options":{"include_usage":true},"temperature":null,"tool_choice":"auto","tools":[{"function":{"name":"f"},"type":"function"}]})"},
  };
  for (const auto& c : cases) {
    // Decoding the request, rather than filling the struct by hand, brings in the float conversion
    // and the handling of null that the expected texts depend on.
    auto request = decode_chat_request(c.req);
    ASSERT_TRUE(request);
    EXPECT_EQ(jsonx::dump(chat_request_body(c.route, *request, c.allow_schema)), c.expected) << c.route.model;
  }
}

TEST_F(Chat, TheTaskHeaderGoesOnlyToTheService) {
  // Lower-case letters and underscores pass, up to 24 of them, and so does the empty text.
  // Capitals, digits and hyphens do not.
  for (auto [task, sent] : std::vector<std::pair<std::string, bool>>{{"word", true},
                                                                     {"tutor_suggest", true},
                                                                     {"", true},
                                                                     {"Word", false},
                                                                     {"word-2", false},
                                                                     {"word2", false},
                                                                     {std::string(24, 'a'), true},
                                                                     {std::string(25, 'a'), false}})
    EXPECT_EQ(sendable_task(task), sent) << task;

  // Run before sign_in, since with a session the chat would go to the service and the own-key case
  // would not be tested.
  keys({{"tensorx", "tk"}});
  auto own = chat({{"messages", json::array()}, {"task", "word"}});
  ASSERT_TRUE(own.result) << own.result.error().message;
  EXPECT_FALSE(doubles->requests("tensorx", "/v1/chat/completions")[0]["headers"].contains("x-talvenix-task"));

  std::string token = sign_in();
  for (std::string task : {"word", ""}) {
    auto through = chat({{"messages", json::array()}, {"task", task}, {"model", "smart"}});
    ASSERT_TRUE(through.result) << through.result.error().message;
    // The double spaces are not a slip: each piece ends in a space of its own, which is followed
    // by the space of the separator.
    EXPECT_EQ(outline(through.events),
              "start vorn vorn-smart | delta Hello  | delta from  | delta the  | delta service. | done Hello from the "
              "service.");
  }
  auto sent = doubles->requests("service", "/v1/chat/completions");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["headers"]["x-talvenix-task"], "word");
  EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer " + token);
  // An empty task is sent as an empty header and not dropped. A missing header would read as null
  // here and fail the comparison.
  EXPECT_EQ(sent[1]["headers"]["x-talvenix-task"], "");
}

TEST_F(Chat, StreamedRepliesBecomeEventsPieceByPiece) {
  keys({{"tensorx", "tk"}});
  const std::string hello = content("Hel") + content("lo");
  // Its empty choices add no delta. The figures surface only in the done event.
  const std::string usage =
      frame({{"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}}}, {"choices", json::array()}});
  struct Case {
    std::string name;
    // Each element is one network write, so the rows decide where the reader's chunks may break.
    // The row cutting at byte 40 relies on the length of what precedes the text: data:
    // {"choices":[{"delta":{"content":" is 39 bytes, so the first write ends with one byte of 日.
    // The literals around \xff and \xBD are split because a following b would be read as part of
    // the hex escape.
    std::vector<std::string> pieces;
    std::string expected;
  } cases[] = {
      {"whole lines",
       {hello + "data: [DONE]\n\n"},
       "start tensorx qwen/qwen3.8-flash-next | delta Hel | delta lo | done Hello"},
      {"byte by byte",
       [&] {
         // Sends every byte as its own write, so lines must be put together across many reads.
         // This row also has no [DONE]: the end of the body after some output is enough for a done
         // event.
         std::vector<std::string> bytes;
         for (char c : hello) bytes.emplace_back(1, c);
         return bytes;
       }(),
       "start tensorx qwen/qwen3.8-flash-next | delta Hel | delta lo | done Hello"},
      {"CRLF, comments, events, blanks after data:",
       {": keep-alive\r\n", "event: message\r\ndata:",
        R"({"choices":[{"delta":{"content":"a"}}]})"
        "\r\n\r\n",
        "data:    "
        R"({"choices":[{"delta":{"content":"b"}}]})"
        "   \r\n"},
       "start tensorx qwen/qwen3.8-flash-next | delta a | delta b | done ab"},
      {"a character split across writes",
       {content("日本").substr(0, 40), content("日本").substr(40)},
       "start tensorx qwen/qwen3.8-flash-next | delta 日本 | done 日本"},
      {"invalid UTF-8 becomes U+FFFD",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"a\xff"
        "b\"}}]}\n"},
       "start tensorx qwen/qwen3.8-flash-next | delta a\xEF\xBF\xBD"
       "b | done a\xEF\xBF\xBD"
       "b"},
      {"a last line without a line feed is not read",
       {content("x") + "data: " + R"({"choices":[{"delta":{"content":"y"}}]})"},
       "start tensorx qwen/qwen3.8-flash-next | delta x | done x"},
      {"junk payloads are ignored",
       {"data: {not json\n", "data: [1,2]\n", content(""), content("z")},
       "start tensorx qwen/qwen3.8-flash-next | delta z | done z"},
  };
  for (const auto& c : cases) {
    stream("tensorx", c.pieces);
    // Naming the route outright gives a single route, so a failing row can't be hidden by a
    // fallback.
    auto result = chat({{"messages", json::array()}, {"model", "tensorx:qwen/qwen3.8-flash-next"}});
    EXPECT_TRUE(result.result) << c.name;
    EXPECT_EQ(outline(result.events), c.expected) << c.name;
    // The sink's end callback must have run as well. A cancelled chat is the case where it does
    // not, as tested further down.
    EXPECT_TRUE(result.ended) << c.name;
  }

  // The done event as written: members in their order, usage sorted, no tool calls.
  stream("tensorx", {content("ok"), usage});
  auto done = chat({{"messages", json::array()}, {"model", "tensorx:m"}});
  // Start, delta and done: the usage frame makes no event of its own.
  ASSERT_EQ(done.events.size(), 3u);
  EXPECT_EQ(done.events[0], R"({"type":"start","provider":"tensorx","model":"m"})");
  EXPECT_EQ(done.events[1], R"({"type":"delta","text":"ok"})");
  // The time taken differs from run to run, so the event is cut there. What stands before it is
  // compared exactly, and what follows only by its ending.
  auto ms_at = done.events[2].find(",\"ms\":");
  ASSERT_NE(ms_at, std::string::npos);
  EXPECT_EQ(
      done.events[2].substr(0, ms_at),
      R"({"type":"done","text":"ok","usage":{"completion_tokens":2,"prompt_tokens":3},"provider":"tensorx","model":"m")");
  EXPECT_TRUE(done.events[2].ends_with(",\"toolCalls\":null}")) << done.events[2];
}

TEST_F(Chat, ToolCallDeltasAreMerged) {
  struct Case {
    std::string name;
    // The first row traced: the names "due_" and "words" join to "due_words" and the arguments
    // join to {"n":3}, while the id c1, sent twice, is kept once. With no index a delta goes to
    // the call touched last. A call without an id gets one from its index, so index 1 becomes
    // call_1.
    json deltas;  // one array per payload
    std::string expected;
  } cases[] = {
      {"arguments in pieces, id not doubled",
       {json::array({{{"index", 0}, {"id", "c1"}, {"function", {{"name", "due_"}, {"arguments", "{\"n\":"}}}}}),
        json::array({{{"index", 0}, {"id", "c1"}, {"function", {{"name", "words"}, {"arguments", "3}"}}}}})},
       R"([{"function":{"arguments":"{\"n\":3}","name":"due_words"},"id":"c1","type":"function"}])"},
      {"no index continues the last call",
       {json::array({{{"index", 1}, {"function", {{"name", "a"}}}}}),
        json::array({{{"function", {{"arguments", "{}"}}}}})},
       R"([{"function":{"arguments":"{}","name":"a"},"id":"call_1","type":"function"}])"},
      {"nameless calls are left out, no arguments give {}",
       {json::array({{{"index", 0}, {"id", "x"}}, {{"index", 2}, {"function", {{"name", "g"}}}}})},
       R"([{"function":{"arguments":"{}","name":"g"},"id":"call_2","type":"function"}])"},
      {"a far-off index is ignored", {json::array({{{"index", 100000000}, {"function", {{"name", "huge"}}}}})}, "null"},
      {"index 127 is the last one kept",
       {json::array({{{"index", 127}, {"function", {{"name", "edge"}}}}})},
       R"([{"function":{"arguments":"{}","name":"edge"},"id":"call_127","type":"function"}])"},
  };
  // Left at its defaults, so the rows for index 127 and 100000000 test the limit the code really
  // ships with.
  Limits limits;
  for (const auto& c : cases) {
    std::vector<PendingToolCall> calls;
    for (const auto& d : c.deltas) merge_tool_call_deltas(calls, d, limits.max_tool_index);
    // When no call has a name the value is null and not an empty array, which is what the far-off
    // index row expects.
    EXPECT_EQ(jsonx::dump(tool_calls_value(calls)), c.expected) << c.name;
    // Index 127 needs 128 slots. The bound keeps a stream from making the list as long as whatever
    // index it names.
    EXPECT_LE(calls.size(), 128u) << c.name;
  }

  // Through a stream: a tool-only reply ends with done, empty text and the call.
  keys({{"tensorx", "tk"}});
  // The second frame has neither id nor name, only the rest of the arguments, so {"q" and :1} must
  // meet in the call at index 0.
  stream(
      "tensorx",
      {frame(
           {{"choices",
             {{{"delta",
                {{"tool_calls",
                  {{{"index", 0}, {"id", "t1"}, {"function", {{"name", "grammar"}, {"arguments", "{\"q\""}}}}}}}}}}}}),
       frame({{"choices", {{{"delta", {{"tool_calls", {{{"index", 0}, {"function", {{"arguments", ":1}"}}}}}}}}}}}})});
  auto result = chat({{"messages", json::array()}, {"model", "tensorx:m"}});
  ASSERT_TRUE(result.result);
  // Only start and done. A tool call counts as output, so the reply is not treated as empty, which
  // would make the chat move to another route.
  ASSERT_EQ(result.events.size(), 2u);
  EXPECT_TRUE(result.events[1].ends_with(
      R"("toolCalls":[{"function":{"arguments":"{\"q\":1}","name":"grammar"},"id":"t1","type":"function"}]})"))
      << result.events[1];
}

TEST_F(Chat, FailuresBeforeOutputFallBackAndAfterOutputEndTheChat) {
  keys({{"tensorx", "tk"}, {"cortecs", "ck"}});
  const json req{{"messages", json::array()}};
  // The dividing line is the first output. Before it a failure moves on to cortecs, which has no
  // script and gives its greeting; after it the chat ends, since another route would append a
  // second answer to the first. An error that is not an object with a message reads "provider
  // error", while an empty message is passed on as it is. The 503 row has no start for tensorx,
  // because a refused request never opens a stream.
  struct Case {
    std::string name;
    json script;  // on tensorx
    std::string expected;
    bool ok;
  } cases[] = {
      {"an error payload before output",
       {{"chunks", chunks({frame({{"error", {{"message", "overloaded"}}}}) + content("never")})}},
       "start tensorx qwen/qwen3.8-flash-next | start cortecs qwen3.8-flash-next | delta Hello  | delta from  | "
       "delta cortecs. | done Hello from cortecs.",
       true},
      {"a usage-only body is an empty response",
       {{"chunks", chunks({frame({{"usage", {{"prompt_tokens", 1}}}}), "data: [DONE]\n"})}},
       "start tensorx qwen/qwen3.8-flash-next | start cortecs qwen3.8-flash-next | delta Hello  | delta from  | "
       "delta cortecs. | done Hello from cortecs.",
       true},
      {"a 503 from a provider",
       {{"status", 503}, {"text", "busy"}},
       "start cortecs qwen3.8-flash-next | delta Hello  | delta from  | delta cortecs. | done Hello from cortecs.",
       true},
      {"an error payload after output",
       {{"chunks", chunks({content("Hi"), frame({{"error", "x"}})})}},
       "start tensorx qwen/qwen3.8-flash-next | delta Hi | error provider error",
       false},
      {"an error message after output",
       {{"chunks", chunks({content("Hi"), frame({{"error", {{"message", ""}}}})})}},
       "start tensorx qwen/qwen3.8-flash-next | delta Hi | error ",
       false},
      // The pause lets the head be taken before the cut (the HTTP layer fails a send whose body already
      // failed, head or not).
      {"the connection cut after output",
       {{"chunks", chunks({content("Hi")}, 50)}, {"after", "close"}},
       "start tensorx qwen/qwen3.8-flash-next | delta Hi | error error reading response body: ",
       false},
  };
  for (const auto& c : cases) {
    json script{{"method", "POST"}, {"path", "/v1/chat/completions"}};
    script.update(c.script);
    doubles->script("tensorx", script);
    auto result = chat(req);
    EXPECT_EQ(bool(result.result), c.ok) << c.name;
    std::string got = outline(result.events);
    // What follows "body: " comes from the HTTP layer and may vary, so the text is cut after the
    // prefix; 6 is the length of "body: ".
    if (c.name == "the connection cut after output" && got.find("body: ") != std::string::npos)
      got = got.substr(0, got.find("body: ") + 6);
    EXPECT_EQ(got, c.expected) << c.name;
    if (!c.ok) {
      ASSERT_FALSE(result.result);
      // The page and the caller must get the same message, one through the last event and the
      // other through the result.
      EXPECT_EQ(json::parse(result.events.back())["message"], result.result.error().message);
      EXPECT_TRUE(doubles->requests("cortecs").empty()) << c.name;
    }
    // Drops leftover scripts and recorded requests. Otherwise the check that cortecs was not asked
    // would see the requests of earlier rows.
    doubles->reset();
  }
}

TEST_F(Chat, DeadlinesWatchTheFirstOutputAndStalls) {
  keys({{"tensorx", "tk"}, {"cortecs", "ck"}});
  // A reference, since the chats below read the limits from this state and a copy would change
  // nothing.
  auto& limits = ai_state().limits;
  // Gaps between chunks stay far from the deadlines they must meet or miss, however busy the machine.
  limits.first_output = milliseconds(1500);
  // Shorter than the first-output limit, so a stall after output can be told from silence before
  // it.
  limits.stall = milliseconds(600);

  // Nothing within the first deadline: the next route.
  doubles->script(
      "tensorx",
      {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"chunks", chunks({": hi\n"})}, {"after", "hang"}});
  auto started = Clock::now();
  auto silent = chat({{"messages", json::array()}});
  EXPECT_TRUE(silent.result);
  // Loose on purpose: it shows only that the chat does not hang along with the server. That the
  // first route was given up is shown by the second start event below.
  EXPECT_LT(Clock::now() - started, milliseconds(10'000));
  EXPECT_TRUE(outline(silent.events).starts_with("start tensorx qwen/qwen3.8-flash-next | start cortecs"))
      << outline(silent.events);

  // Keep-alive comments re-arm the first deadline once per chunk: this reply arrives in time.
  doubles->script("tensorx", {{"method", "POST"},
                              {"path", "/v1/chat/completions"},
                              {"chunks", chunks({": a\n", ": b\n", ": c\n", content("late")}, 500)}});
  // Three gaps of 500 ms put the content about 1500 ms after the first chunk, which is the whole
  // first-output limit. It arrives in time only because each comment starts that limit anew.
  auto kept = chat({{"messages", json::array()}});
  EXPECT_EQ(outline(kept.events), "start tensorx qwen/qwen3.8-flash-next | delta late | done late");

  // Output, then silence: stalled, and no other route.
  doubles->script(
      "tensorx",
      {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"chunks", chunks({content("Hi")})}, {"after", "hang"}});
  // The silent chat above fell back to cortecs, and its recorded request would make the check for
  // no requests below fail.
  doubles->control("cortecs", "clear", json::object());
  auto stalled = chat({{"messages", json::array()}});
  ASSERT_FALSE(stalled.result);
  EXPECT_EQ(stalled.result.error().message, "stream stalled");
  EXPECT_EQ(outline(stalled.events), "start tensorx qwen/qwen3.8-flash-next | delta Hi | error stream stalled");
  EXPECT_TRUE(doubles->requests("cortecs", "/v1/chat/completions").empty());

  // The exchange's own limit ends a body that trickles forever.
  limits.chat = milliseconds(900);
  doubles->script("tensorx", {{"method", "POST"},
                              {"path", "/v1/chat/completions"},
                              {"chunks", chunks({": a\n", ": b\n", ": c\n", ": d\n", ": e\n"}, 250)}});
  auto limited = chat({{"messages", json::array()}, {"model", "tensorx:m"}});
  ASSERT_FALSE(limited.result);
  // Nothing had been output, so the failure is reported as a route that failed, under the common
  // prefix. With one named route the list has one entry.
  EXPECT_TRUE(limited.result.error().message.starts_with("All AI providers failed: error reading response body: "))
      << limited.result.error().message;
}

TEST_F(Chat, OverlongLinesAreSkippedUpToTheirLineFeed) {
  keys({{"tensorx", "tk"}});
  ai_state().limits.max_line = 64 * 1024;
  // The content is 64 times 4096 bytes, or 262144, four times the limit set above. The reader has
  // to drop that line as it arrives and pick up again right after its line feed, which comes in
  // the same piece as the next frame.
  json pieces = json::array({{{"text", "data: {\"choices\":[{\"delta\":{\"content\":\""}},
                             {{"text", std::string(4096, 'x')}, {"repeat", 64}},
                             {{"text", "\"}}]}\n" + content("after")}}});
  doubles->script("tensorx", {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"chunks", pieces}});
  auto result = chat({{"messages", json::array()}, {"model", "tensorx:m"}});
  EXPECT_EQ(outline(result.events), "start tensorx m | delta after | done after");
}

TEST_F(Chat, TheRouteLoopRetriesWithoutSchemaOnceAndReportsEveryFailure) {
  keys({{"tensorx", "tk"}, {"cortecs", "ck"}});
  // 422 with a schema: the same route again with a JSON object asked for instead.
  doubles->script("tensorx",
                  {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"status", 422}, {"text", "no schemas"}});
  auto retried = chat({{"messages", json::array()}, {"schema", {{"type", "object"}}}});
  ASSERT_TRUE(retried.result);
  // The script answers one request, so the second attempt on the same route gets the server's
  // normal reply and cortecs is not needed.
  ASSERT_EQ(doubles->requests("tensorx", "/v1/chat/completions").size(), 2u);
  EXPECT_EQ(sent_body("tensorx", 0)["response_format"]["type"], "json_schema");
  EXPECT_EQ(sent_body("tensorx", 1)["response_format"], json({{"type", "json_object"}}));
  EXPECT_TRUE(doubles->requests("cortecs").empty());

  // Refused twice: the next route gets the schema again. Without a schema a 400 goes straight on.
  doubles->reset();
  // Two refusals use up both the attempt with the schema and the one without it.
  doubles->script("tensorx", {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"status", 400}, {"times", 2}});
  auto moved = chat({{"messages", json::array()}, {"schema", {{"type", "object"}}}});
  ASSERT_TRUE(moved.result);
  EXPECT_EQ(doubles->requests("tensorx", "/v1/chat/completions").size(), 2u);
  // Dropping the schema holds for one route only, so the next one starts with the full schema.
  EXPECT_EQ(sent_body("cortecs")["response_format"]["type"], "json_schema");
  doubles->reset();
  doubles->script("tensorx", {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"status", 400}});
  ASSERT_TRUE(chat({{"messages", json::array()}}).result);
  // With no schema to drop, a second identical request would be pointless, so the route is tried
  // once.
  EXPECT_EQ(doubles->requests("tensorx", "/v1/chat/completions").size(), 1u);

  // Own keys, every route refused: each failure in route order.
  doubles->reset();
  // The quoted body is cut at 300 characters, not bytes: é takes two bytes in UTF-8 but counts as
  // one, which leaves room for 299 of the 400 b's.
  std::string long_body = "é" + std::string(400, 'b');
  doubles->script("tensorx",
                  {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"status", 429}, {"text", long_body}});
  // Twice, because the default model has two cortecs routes, and each adds its own entry to the
  // message. The status has no standard reason phrase and the body is empty, hence the bare colons
  // at the end.
  doubles->script("cortecs", {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"status", 599}, {"times", 2}});
  auto exhausted = chat({{"messages", json::array()}});
  ASSERT_FALSE(exhausted.result);
  std::string expected = "All AI providers failed: tensorx 429 Too Many Requests: é" + std::string(299, 'b') +
                         " | cortecs 599 <unknown status code>:  | cortecs 599 <unknown status code>: ";
  EXPECT_EQ(exhausted.result.error().message, expected);
  // The last "error " marks the final event, which works because the expected message does not
  // contain that text itself.
  EXPECT_EQ(outline(exhausted.events).substr(outline(exhausted.events).rfind("error ")), "error " + expected);

  // Through the service: a 422 is retryable, the coded offline text ends it; any other refusal is final.
  sign_in();
  doubles->script("service", {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"status", 422}});
  // The service is the only route when signed in, so a failure that may be retried has nothing
  // left to try and ends in the offline text.
  auto offline = chat({{"messages", json::array()}});
  ASSERT_FALSE(offline.result);
  EXPECT_EQ(offline.result.error().message,
            "VORN:offline:Can't reach Talvenix's AI service right now. Try again in a moment.");
  doubles->script("service", {{"method", "POST"},
                              {"path", "/v1/chat/completions"},
                              {"status", 503},
                              {"body", {{"detail", {{"code", "busy"}, {"message", "Try later."}}}}}});
  auto refused = chat({{"messages", json::array()}});
  ASSERT_FALSE(refused.result);
  // The code and message of the reply's detail become the coded error unchanged.
  EXPECT_EQ(refused.result.error().message, "VORN:busy:Try later.");
  // No refresh on chat: a 401 is the service's word.
  doubles->script("service", {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"status", 401}});
  auto unauthorized = chat({{"messages", json::array()}});
  // With no coded detail in the body, the code is made from the status: 401 gives http_401.
  EXPECT_EQ(unauthorized.result.error().message, "VORN:http_401:Something went wrong on Talvenix's servers.");
  EXPECT_TRUE(doubles->requests("service", "/auth/refresh").empty());
}

TEST_F(Chat, CancelStopsAtOnceAndSendsNothingMore) {
  keys({{"tensorx", "tk"}, {"cortecs", "ck"}});
  doubles->script(
      "tensorx",
      {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"chunks", chunks({content("Hi")})}, {"after", "hang"}});
  // Only a cancel can end this stream before the stall limit.
  ai_state().limits.stall = milliseconds(120'000);
  // Atomic because the worker thread sets it while this one polls. It is declared before the
  // future, whose destructor waits for the worker, so the flag outlives its use even when an
  // ASSERT leaves early.
  std::atomic<bool> delta_seen{false};
  auto running = std::async(std::launch::async, [&] {
    // The id is what ai_cancel looks the chat up by. The callback keeps the flag set once any
    // delta was seen, whatever events follow.
    return chat({{"id", "r1"}, {"messages", json::array()}},
                [&](const std::string& e) { delta_seen = delta_seen || e.find("\"delta\"") != std::string::npos; });
  });
  // Cancelling before the delta would test a different moment and could change the events expected
  // below.
  ASSERT_TRUE(eventually([&] { return delta_seen.load(); }));
  // Cancelling an id that is not running succeeds and must leave r1 alone, which the next line
  // checks by finding the chat still busy after 100 ms.
  ASSERT_TRUE(run(ai_cancel, {{"id", "unknown"}}));
  EXPECT_EQ(running.wait_for(milliseconds(100)), std::future_status::timeout);
  auto cancelled_at = Clock::now();
  EXPECT_EQ(run(ai_cancel, {{"id", "r1"}}), "null");
  auto result = running.get();
  EXPECT_LT(Clock::now() - cancelled_at, milliseconds(30'000));
  // A cancel is not a failure: the result is a success, yet there is no done event, no error event
  // and no end marker.
  EXPECT_TRUE(result.result);
  EXPECT_EQ(outline(result.events), "start tensorx qwen/qwen3.8-flash-next | delta Hi");
  EXPECT_FALSE(result.ended);
  {
    // The map of running chats is shared between threads, so it is read under its lock. The block
    // frees the lock before the waiting below.
    std::lock_guard guard(ai_state().lock);
    EXPECT_TRUE(ai_state().running.empty());
  }
  // The provider sees its connection closed; no other route is tried.
  EXPECT_TRUE(eventually([&] { return doubles->requests("tensorx")[0]["hungUp"].get<bool>(); }));
  EXPECT_TRUE(doubles->requests("cortecs").empty());
}

TEST_F(Chat, KeysNeverReachTextsOrTheWire) {
  // The cortecs key holds a line break that, put into a header as it is, would begin a second
  // header.
  keys({{"tensorx", "sk-secret-123"}, {"cortecs", "bad\r\nX-Evil: 1"}});
  doubles->script("tensorx", {{"method", "POST"},
                              {"path", "/v1/chat/completions"},
                              {"status", 401},
                              {"text", "key sk-secret-123 is not valid"}});
  auto result = chat({{"messages", json::array()}});
  ASSERT_FALSE(result.result);
  const std::string& text = result.result.error().message;
  EXPECT_EQ(text.find("sk-secret-123"), std::string::npos) << text;
  EXPECT_NE(text.find("tensorx 401 Unauthorized: key [redacted] is not valid"), std::string::npos) << text;
  // The request with the broken key fails while it is being built, so the server records nothing
  // and the message does not quote the key.
  EXPECT_NE(text.find("cortecs: builder error"), std::string::npos) << text;
  EXPECT_EQ(text.find("Evil"), std::string::npos) << text;
  EXPECT_TRUE(doubles->requests("cortecs").empty());

  // An error payload that echoes the key.
  doubles->script("tensorx",
                  {{"method", "POST"},
                   {"path", "/v1/chat/completions"},
                   {"chunks", chunks({content("a"), frame({{"error", {{"message", "bad sk-secret-123"}}}})})}});
  // The content "a" comes first, so the provider's message is passed on directly, without the list
  // of failed routes. That path has to redact the key too.
  auto echoed = chat({{"messages", json::array()}, {"model", "tensorx:m"}});
  ASSERT_FALSE(echoed.result);
  EXPECT_EQ(echoed.result.error().message, "bad [redacted]");
}

}  // namespace
}  // namespace vorn::ai

namespace vorn::ai {
namespace {

// What a page receives: packets of its channel with a running index, the event text as written, then
// the end marker.
struct PacketBackend : testing::PageBackend {
  // Guards sent while packets are written. The test reads the list without it, relying on ai_chat
  // to have sent its packets by the time it returns.
  std::mutex lock;
  std::vector<std::string> sent;
  void send_to_page(std::string_view page, std::string message) override {
    std::lock_guard guard(lock);
    // Joins the page and the message, so one comparison checks both the address and the text.
    sent.push_back(std::string(page) + " " + message);
  }
};

TEST_F(Chat, TheCommandWritesEventsAsChannelPackets) {
  keys({{"tensorx", "tk"}});
  PacketBackend backend;
  shell::Shell shell(backend);
  // Uses the fixture's states, so the keys set above apply, but a shell of its own, so that the
  // packets land in the recording backend.
  App app{shell, states_.view, runtime(), app_.folders, {}};
  shell::IpcRequest request;
  request.page = "page-7";
  // Returns the reply or the error message as one text. Each call makes a new channel with the
  // same id, so the index starts again at 0.
  auto run_chat_command = [&](json req) {
    commands::Call call{"ai_chat", request, json{{"req", std::move(req)}},
                        std::make_shared<shell::Channel>(shell, "page-7", 7)};
    auto reply = ai_chat(app, call);
    return reply ? shell::reply_text(*reply) : reply.error().message;
  };

  doubles->script(
      "tensorx",
      {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"chunks", testing::chunks({testing::content("Hi")})}});
  EXPECT_EQ(run_chat_command({{"messages", json::array()}, {"model", "tensorx:m"}}), "null");
  // Three events and the end marker, which takes the next index like any other packet.
  ASSERT_EQ(backend.sent.size(), 4u);
  // The envelope has its members sorted, while the event inside keeps the order in which it was
  // written, with type first.
  EXPECT_EQ(
      backend.sent[0],
      R"(page-7 {"id":7,"index":0,"message":{"type":"start","provider":"tensorx","model":"m"},"type":"channel"})");
  EXPECT_EQ(backend.sent[1], R"(page-7 {"id":7,"index":1,"message":{"type":"delta","text":"Hi"},"type":"channel"})");
  // Only the beginning is compared, since the done event also carries the time taken.
  EXPECT_TRUE(backend.sent[2].starts_with(R"(page-7 {"id":7,"index":2,"message":{"type":"done","text":"Hi",)"))
      << backend.sent[2];
  EXPECT_EQ(backend.sent[3], R"(page-7 {"id":7,"index":3,"end":true,"type":"channel"})");

  // A request that does not decode sends nothing at all.
  backend.sent.clear();
  EXPECT_EQ(run_chat_command({{"model", "fast"}}),
            "invalid args `req` for command `ai_chat`: missing field `messages`");
  // Decoding comes before the channel is used, so there is not even an end marker; the page learns
  // of the failure from the reply alone.
  EXPECT_TRUE(backend.sent.empty());
  // No route: the coded error, as the event and as the reply.
  keys({});
  EXPECT_EQ(run_chat_command({{"messages", json::array()}}), kSignInFirst);
  // The error event and the end marker. No start comes first, because no route was ever opened.
  ASSERT_EQ(backend.sent.size(), 2u);
  EXPECT_EQ(backend.sent[0], R"(page-7 {"id":7,"index":0,"message":{"type":"error","message":")" + kSignInFirst +
                                 R"("},"type":"channel"})");
}

}  // namespace
}  // namespace vorn::ai
