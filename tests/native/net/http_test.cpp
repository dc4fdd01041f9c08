/*
 * Drives the HTTP client against a loopback double of the service and checks both ends: what the
 * caller gets back and what the double recorded. One double serves the whole run through a global
 * pointer, and the fixture resets it before each of its tests. A typical test scripts a reply for
 * a method and path, sends a request, reads the reply and then asks the double for its records.
 * The tests at the end work without the fixture and cover the loopback guard and the cell that
 * shares one built client.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include <curl/curl.h>

#include "net/double_process.hpp"
#include "net/http.hpp"
#include "support/eventually.hpp"

namespace vorn::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using vorn::testing::eventually;

// Null until the environment below has been set up, so it can be used from running tests but not
// from static initialisers.
testing::ServiceDouble* service = nullptr;

class DoubleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { service = new testing::ServiceDouble(); }
  void TearDown() override {
    delete service;
    service = nullptr;
  }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DoubleEnvironment);

// Wall time rather than the steady clock, because it is compared with a time stamp taken by the
// double.
std::int64_t wall_ms() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    service->reset();
    client_ = *http_client();
  }
  Request get(const std::string& path) { return Request{"GET", service->base() + path}; }
  std::shared_ptr<Client> client_;
};

TEST_F(Http, DelayedChunksReachTheCallerBeforeTheBodyEnds) {
  service->script({{"method", "GET"},
                   {"path", "/stream"},
                   {"chunks", json::array({{{"text", "one"}}, {{"delay", 2000}, {"text", "two"}}})}});
  // send() returns once the head is there; the body is still arriving and is pulled chunk by chunk
  // below.
  auto reply = client_->send(get("/stream"));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status(), 200);
  auto first = reply->next_chunk();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, Response::Chunk::Data);
  EXPECT_EQ(first->data, "one");
  // The double lists each write it has made. The second is held back for 2000 ms, so a single
  // entry shows that "one" was delivered without waiting for the rest.
  EXPECT_EQ(service->requests_to("/stream")[0]["writes"].size(), 1u) << "the second chunk was already sent";

  // The caller's own timer wins while the body is still on its way; the exchange goes on.
  auto waiting = reply->next_chunk(Clock::now() + milliseconds(50));
  // Running out of the caller's time is not an error: the result holds a chunk of kind Waiting,
  // and the reply can still be read.
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->kind, Response::Chunk::Waiting);
  // bytes() gathers only what has not been read yet, so "one" is not repeated.
  auto rest = reply->bytes();
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "two");
}

TEST_F(Http, TheLimitCoversTheWholeExchange) {
  // A body that outlasts the limit ends as a reading failure, not restarted by each chunk.
  service->script({{"method", "GET"},
                   {"path", "/slow"},
                   {"chunks", json::array({{{"text", "a"}},
                                           {{"delay", 150}, {"text", "b"}},
                                           {{"delay", 150}, {"text", "c"}},
                                           {{"delay", 150}, {"text", "d"}}})}});
  Request slow = get("/slow");
  // The chunks are due at about 0, 150, 300 and 450 ms. No single gap reaches 250 ms, so a limit
  // restarted by each chunk would let the whole body through; one counted from the start runs out
  // before "c".
  slow.limit = milliseconds(250);
  auto start = Clock::now();
  auto reply = client_->send(slow);
  // The head arrives well within the limit, so sending succeeds and the failure only shows when
  // the body is read.
  ASSERT_TRUE(reply);
  auto body = reply->bytes();
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().message.starts_with("error reading response body")) << body.error().message;
  EXPECT_LT(Clock::now() - start, milliseconds(5000));

  // No head in time: a sending failure.
  service->script({{"method", "GET"}, {"path", "/hang"}, {"hang", true}});
  Request hang = get("/hang");
  hang.limit = milliseconds(200);
  auto failed = client_->send(hang);
  // Without a head there is no reply to hand out, so the same kind of limit fails send() itself,
  // with a different text.
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("error sending request")) << failed.error().message;
}

TEST_F(Http, CancelMidBodyClosesTheConnectionAtOnce) {
  service->script({{"method", "GET"},
                   {"path", "/long"},
                   {"chunks", json::array({{{"text", "first"}}, {{"delay", 60'000}, {"text", "never"}}})}});
  Cancel cancel;
  auto reply = client_->send(get("/long"), cancel);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->next_chunk()->data, "first");
  auto cancelled_at = wall_ms();
  cancel.cancel();
  // The next chunk is a minute away, so it is the cancel that ends this call, and it ends as an
  // error rather than as End or Waiting.
  auto after = reply->next_chunk();
  EXPECT_FALSE(after);

  json recorded;
  // The double notices the hang-up in its own time, so its record is polled. The last copy is kept
  // for the failure message and for the time check below.
  ASSERT_TRUE(eventually([&] {
    recorded = service->requests_to("/long");
    return recorded.size() == 1 && recorded[0]["hungUp"] == true;
  })) << recorded.dump();
  // At the cancel, not when the next chunk came due.
  EXPECT_LT(recorded[0]["hungUpAt"].get<std::int64_t>() - cancelled_at, 10'000);
}

TEST_F(Http, BodiesGoOutAsBuilt) {
  // JSON: compact, members in byte order at every depth, integers kept.
  Request post{"POST", service->base() + "/echo"};
  post.body = json::parse(R"({"b":1,"a":{"d":2,"c":[1.5,3,{"z":null,"Z":true}]},"é":"x"})");
  ASSERT_TRUE(client_->send(post));
  // Bytes with their own media type.
  Request raw{"PUT", service->base() + "/echo"};
  // The length is given because the bytes start with a NUL; without it the string would be built
  // empty.
  raw.body = Bytes{std::string("\x00\x01\xff", 3), "audio/webm"};
  ASSERT_TRUE(client_->send(raw));
  // Multipart: names, file name and content type as the service reads them.
  Request form{"POST", service->base() + "/form"};
  form.body =
      std::vector<Part>{{"model", std::nullopt, std::nullopt, "whisper"}, {"file", "clip.webm", "audio/webm", "RIFF"}};
  ASSERT_TRUE(client_->send(form));

  auto recorded = service->requests();
  ASSERT_EQ(recorded.size(), 3u);
  // Byte order puts "Z" (0x5A) before "z" (0x7A), and "é", whose UTF-8 form starts with 0xC3,
  // after every ASCII name. The order inside arrays stays as given.
  EXPECT_EQ(recorded[0]["text"], R"({"a":{"c":[1.5,3,{"Z":true,"z":null}],"d":2},"b":1,"é":"x"})");
  EXPECT_EQ(recorded[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(recorded[1]["method"], "PUT");
  EXPECT_EQ(recorded[1]["body"], "AAH/");  // base64 of 00 01 ff
  EXPECT_EQ(recorded[1]["headers"]["content-type"], "audio/webm");
  std::string type = recorded[2]["headers"]["content-type"];
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // The client picks the boundary, so it is taken from the header it sent and used to build the
  // expected body byte for byte.
  std::string boundary = type.substr(type.find('=') + 1);
  std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper\r\n" +
                         "--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"clip.webm\"\r\n" +
                         "Content-Type: audio/webm\r\n\r\nRIFF\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(recorded[2]["text"], expected);
  json parts = json::parse(R"([
    {"name":"model","filename":null,"contentType":null,"body":"d2hpc3Blcg==","text":"whisper"},
    {"name":"file","filename":"clip.webm","contentType":"audio/webm","body":"UklGRg==","text":"RIFF"}])");
  EXPECT_EQ(recorded[2]["parts"], parts);
}

TEST_F(Http, AReaderThatFallsBehindHoldsABoundedBodyAndStillGetsEveryByte) {
  // 24 MiB in 64 KiB writes, then a marker: far more than the client may hold for a reader that waits.
  std::string piece(64 * 1024, ' ');
  // Runs through the 94 printable characters from '!' to '~'. As 65536 is 697 * 94 + 18, each
  // piece ends with '2' and the next starts again at '!', so bytes lost or moved within the stream
  // show up as a mismatch or a wrong total.
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>('!' + i % 94);
  constexpr int kPieces = 384;
  service->script({{"method", "GET"},
                   {"path", "/big"},
                   {"chunks", json::array({{{"text", piece}, {"repeat", kPieces}}, {{"text", "end"}}})}});
  auto reply = client_->send(get("/big"));
  ASSERT_TRUE(reply) << reply.error().message;

  // Nobody calls next_chunk() yet, so the buffer can only grow until the client stops taking data
  // in.
  ASSERT_TRUE(eventually([&] { return reply->buffered_bytes() >= Response::kBufferedBodyLimit; }));
  // curl hands over at most CURL_MAX_WRITE_SIZE body bytes at a time, so the piece that crosses
  // the limit may overshoot it by that much.
  EXPECT_LE(reply->buffered_bytes(), Response::kBufferedBodyLimit + CURL_MAX_WRITE_SIZE);
  EXPECT_TRUE(service->requests_to("/big")[0]["writes"].empty()) << "the whole body was taken in while nobody read it";

  std::size_t total = 0;
  bool intact = true;
  while (true) {
    auto chunk = reply->next_chunk();
    ASSERT_TRUE(chunk) << chunk.error().message;
    if (chunk->kind == Response::Chunk::End) break;
    for (char c : chunk->data) {
      // The first 384 * 65536 = 25,165,824 bytes repeat the piece; the three after them are the
      // marker, indexed from its own start.
      char expected =
          total < piece.size() * kPieces ? piece[total % piece.size()] : "end"[total - piece.size() * kPieces];
      // Gathered in one flag and checked once after the loop, instead of one expectation for each
      // of some 25 million bytes.
      intact = intact && c == expected;
      ++total;
    }
  }
  EXPECT_EQ(total, piece.size() * kPieces + 3);
  EXPECT_TRUE(intact);
}

TEST_F(Http, RequestsThatCannotBeBuiltSendNothing) {
  struct Case {
    const char* name;
    Request request;
  };
  std::string base = service->base();
  std::vector<Case> cases = {
      {"crlf_in_value", {"GET", base + "/x", {{"X-Note", "a\r\nX-Evil: 1"}}}},
      {"lf_in_value", {"GET", base + "/x", {{"X-Note", "a\nb"}}}},
      {"nul_in_value", {"GET", base + "/x", {{"X-Note", std::string("a\0b", 3)}}}},
      {"bad_name", {"GET", base + "/x", {{"X Note", "a"}}}},
      {"other_scheme", {"GET", "ftp://127.0.0.1/x"}},
      {"relative", {"GET", "/x"}},
      // curl reads a URL up to its first NUL, which would send the request somewhere else.
      {"nul_in_url", {"GET", base + std::string("\0/x", 3)}},
      {"bad_method", {"GE T", base + "/x"}},
      {"bad_media_type", {"POST", base + "/x", {}, Bytes{"a", "text/plain\r\nX: 1"}}},
  };
  for (auto& c : cases) {
    auto reply = client_->send(c.request);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_TRUE(reply.error().message.starts_with("builder error")) << c.name << ": " << reply.error().message;
  }
  // The error text alone would not prove that nothing went out; the double must have recorded no
  // request at all.
  EXPECT_TRUE(service->requests().empty());

  // A tab is allowed.
  ASSERT_TRUE(client_->send({"GET", base + "/x", {{"X-Note", "a\tb"}}}));
  EXPECT_EQ(service->requests()[0]["headers"]["x-note"], "a\tb");
}

TEST_F(Http, FailureTexts) {
  // Nothing listens on port 1.
  auto refused = client_->send({"GET", "http://127.0.0.1:1/x"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("error sending request")) << refused.error().message;

  // The service hangs up without a reply (every time: curl tries a reused connection once more).
  service->script({{"method", "GET"}, {"path", "/drop"}, {"drop", true}, {"times", 0}});
  auto dropped = client_->send(get("/drop"));
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().message.starts_with("error sending request")) << dropped.error().message;

  // Bytes come back exactly, whatever they are.
  service->script({{"method", "GET"}, {"path", "/raw"}, {"raw", "AP/+AQ=="}});
  // The expected string has an explicit length, since it begins with a NUL.
  EXPECT_EQ(client_->send(get("/raw"))->bytes(), std::string("\x00\xff\xfe\x01", 4));

  service->script({{"method", "GET"}, {"path", "/text"}, {"text", "not json"}});
  auto reply = client_->send(get("/text"));
  ASSERT_TRUE(reply);
  // json_value() reports a body that does not parse as an error, whereas json_or_null() further
  // down turns the same failure into null.
  auto value = reply->json_value();
  ASSERT_FALSE(value);
  EXPECT_TRUE(value.error().message.starts_with("error decoding response body")) << value.error().message;

  service->script({{"method", "GET"}, {"path", "/text"}, {"text", "still not json"}});
  EXPECT_EQ(client_->send(get("/text"))->json_or_null(), nullptr);

  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(401), "Unauthorized");
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
  EXPECT_EQ(reason_phrase(0), "<unknown status code>");
}

TEST_F(Http, RepliesKeepStatusHeadersAndEmptyBodies) {
  service->script({{"method", "DELETE"}, {"path", "/gone"}, {"status", 204}, {"headers", {{"X-Trace", "t1"}}}});
  auto reply = client_->send({"DELETE", service->base() + "/gone"});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status(), 204);
  // Header names match in any case: the reply was scripted with "X-Trace".
  EXPECT_EQ(reply->header("x-trace"), "t1");
  EXPECT_EQ(reply->header("X-TRACE"), "t1");
  // A 204 has no body, and an empty body reads as null here.
  EXPECT_EQ(reply->json_or_null(), nullptr);
  // Redirects are not followed.
  service->script({{"method", "GET"}, {"path", "/moved"}, {"status", 302}, {"headers", {{"Location", "/x"}}}});
  EXPECT_EQ(client_->send(get("/moved"))->status(), 302);
  // A followed redirect would have left a request for /x in the records.
  EXPECT_EQ(service->requests_to("/x").size(), 0u);
}

TEST_F(Http, ARequestThatSkipsTheProxyGoesStraightToTheHost) {
  service->script({{"method", "GET"}, {"path", "/direct"}, {"body", {{"ok", true}}}});
  // Declared outside the block so that the checks run after the proxy variable has been cleared; a
  // failing ASSERT returns from the test at once.
  std::optional<Result<Response>> proxied, direct;
  {
    // A proxy that is not there: a request through it fails, one that skips it reaches the service.
    struct ProxyVariable {
      // curl reads this variable in lower case only for plain http, and does so when a transfer is
      // set up, so it must be in place before send(). The destructor removes it so that later
      // requests are not sent to the missing proxy.
      ProxyVariable() { ::setenv("http_proxy", "http://127.0.0.1:1", 1); }
      ~ProxyVariable() { ::unsetenv("http_proxy"); }
    } proxy;
    proxied = client_->send(get("/direct"));
    Request request = get("/direct");
    request.use_proxy = false;
    direct = client_->send(request);
  }
  ASSERT_FALSE(*proxied);
  EXPECT_TRUE(proxied->error().message.starts_with("error sending request")) << proxied->error().message;
  ASSERT_TRUE(*direct) << direct->error().message;
  EXPECT_EQ((*direct)->json_or_null(), (json{{"ok", true}}));
  // One record, not two: the proxied attempt never got as far as the service.
  EXPECT_EQ(service->requests_to("/direct").size(), 1u);
}

TEST_F(Http, SequentialRequestsReuseOneConnection) {
  for (int i = 0; i < 4; ++i) {
    auto reply = client_->send(get("/me"));
    ASSERT_TRUE(reply);
    // Reading the body to its end leaves the connection free for the next request.
    ASSERT_TRUE(reply->bytes());
  }
  auto recorded = service->requests_to("/me");
  ASSERT_EQ(recorded.size(), 4u);
  for (const auto& r : recorded) EXPECT_EQ(r["connection"], recorded[0]["connection"]);
}

TEST_F(Http, ConcurrentRequestsAllComplete) {
  // A "times" of 0 keeps the scripted reply in force for all 16 requests.
  service->script({{"method", "GET"}, {"path", "/slow"}, {"delay", 1000}, {"body", {{"ok", true}}}, {"times", 0}});
  std::vector<std::thread> threads;
  std::atomic<int> good = 0;
  auto start = Clock::now();
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      auto reply = client_->send(get("/slow"));
      if (reply && reply->json_or_null() == json{{"ok", true}}) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 16);
  EXPECT_LT(Clock::now() - start, milliseconds(8000));  // side by side, not one after another (16 s)
}

TEST(LoopbackGuard, OnlyLoopbackHostsWhenAsked) {
  ::setenv("VORN_LOOPBACK_ONLY", "1", 1);
  auto client = *http_client();
  for (const char* url : {"http://example.com/", "https://10.0.0.1/x", "http://0.0.0.0:9/", "http://[::2]/"}) {
    auto reply = client->send({"GET", url});
    ASSERT_FALSE(reply) << url;
    EXPECT_EQ(reply.error().message, "builder error: non-loopback host blocked") << url;
  }
  // Nothing is scripted for /x, but a reply of whatever status counts as sent, which is all the
  // guard decides.
  auto allowed = client->send({"GET", "http://localhost:" + std::to_string(service->port()) + "/x"});
  EXPECT_TRUE(allowed) << allowed.error().message;

  EXPECT_TRUE(is_loopback_host("127.0.0.1"));
  EXPECT_TRUE(is_loopback_host("127.255.3.4"));
  EXPECT_TRUE(is_loopback_host("::1"));
  EXPECT_FALSE(is_loopback_host("0.0.0.0"));
  // A host name that merely begins with a loopback address must not pass, so comparing prefixes
  // would not do.
  EXPECT_FALSE(is_loopback_host("127.0.0.1.example.com"));
  EXPECT_FALSE(is_loopback_host("128.0.0.1"));
  EXPECT_EQ(parse_url("http://127.1:80/x")->host, "127.0.0.1");
  EXPECT_EQ(parse_url("http://[::1]:80/x")->host, "::1");
  EXPECT_EQ(parse_url("HTTPS://LocalHost/x")->host, "localhost");
}

TEST(ClientCell, RacingCallersShareOneBuild) {
  std::atomic<int> builds = 0;
  ClientCell cell([&]() -> Result<std::shared_ptr<Client>> {
    ++builds;
    // Holds the build open long enough for the other threads to call get() while it is still
    // running.
    std::this_thread::sleep_for(milliseconds(30));
    return build_client();
  });
  std::vector<std::thread> threads;
  std::vector<Client*> seen(8, nullptr);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      auto client = cell.get();
      // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed;
      // join() makes the values visible to the checks.
      if (client) seen[i] = client->get();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(builds, 1);
  for (Client* c : seen) EXPECT_EQ(c, seen[0]);
  // If every get() had failed, all slots would be null and the equality check alone would still
  // pass.
  EXPECT_NE(seen[0], nullptr);
}

TEST(ClientCell, AFailedBuildFailsThatCallAndTheNextOneBuildsAgain) {
  int builds = 0;
  ClientCell cell([&]() -> Result<std::shared_ptr<Client>> {
    if (++builds == 1) return fail("TLS could not be set up");
    return build_client();
  });
  auto first = cell.get();
  ASSERT_FALSE(first);
  // The cell puts "http client: " in front of the builder's own message.
  EXPECT_EQ(first.error().message, "http client: TLS could not be set up");
  EXPECT_TRUE(cell.get());
  EXPECT_TRUE(cell.get());
  // The failure was not kept, so the second call built again; the third used that client, which
  // leaves the count at two.
  EXPECT_EQ(builds, 2);
}

}  // namespace
}  // namespace vorn::net
