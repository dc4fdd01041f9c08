/*
 * Drives the AnkiConnect client and the Anki command bodies, and compares what they answer with
 * exact text. The first half sends requests to a local double that gives scripted replies, then
 * checks both the request the double recorded and the reply as outcome() flattens it. The second
 * half runs the command bodies against a shell with a backend that does nothing and a settings
 * store in a temporary folder. Timeouts are chosen per case: a short one where no complete answer
 * will come, a long one where the double answers.
 */
#include "anki/connect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "anki/anki_commands.hpp"
#include "anki_connect_double.hpp"
#include "package_builder.hpp"
#include "settings/settings_store.hpp"
#include "shell/call.hpp"
#include "shell/shell.hpp"
#include "support/test_app.hpp"

namespace vorn::anki {
namespace {

using testing::AnkiConnectDouble;
using Reply = AnkiConnectDouble::Reply;
using Mode = AnkiConnectDouble::Mode;

// For the cases that wait out a silent or stalled Anki.
Limits quick() {
  // Only the timeout is replaced; the other limits keep their defaults. The test for a missing
  // reply head measures against these 400 ms, so its bounds must move with this value.
  Limits limits;
  limits.request_timeout = std::chrono::milliseconds(400);
  return limits;
}

// For the cases where the double answers: a busy machine may take longer than quick() allows to serve it.
Limits answering() {
  // A ceiling and not a delay: a request that gets its answer ends then, so the ten seconds cost
  // nothing in a passing run.
  Limits limits;
  limits.request_timeout = std::chrono::seconds(10);
  return limits;
}

// Flattens either branch into one string, so a single comparison checks both which branch came
// back and what it held. The number 6 becomes "result 6" and a null result "result null". The
// error code is not part of the text; tests that care about it read error().code themselves.
std::string outcome(const Result<json>& r) { return r ? "result " + jsonx::dump(*r) : "error " + r.error().message; }

// The leading "error " is what outcome() puts in front, not part of the message. A test that looks
// at error().message directly has to compare without it.
const std::string kUnreachableText = std::string("error VORN:anki_unreachable:") + kUnreachable;

// --- the request on the wire ------------------------------------------------------------------------

TEST(AnkiConnect, SendsOneCompactPostWithSortedMembers) {
  // This single scripted reply has to serve all four requests of the loop.
  AnkiConnectDouble anki({{200, R"({"result": 6, "error": null})"}});
  struct Case {
    const char* name;
    std::string action;
    json params;
    std::string body;
  };
  // The bodies are compared as text, so spacing and member order count. Null params go out as {},
  // while an empty array stays [], so only null is replaced. An empty action is sent as it is, not
  // refused.
  const std::vector<Case> cases = {
      {"no_params", "version", nullptr, R"({"action":"version","params":{},"version":6})"},
      {"empty_array", "x", json::array(), R"({"action":"x","params":[],"version":6})"},
      {"members_sorted_at_every_depth", "addNotes", json::parse(R"({"notes": [{"z": 1, "a": 2}], "deck": "D"})"),
       R"({"action":"addNotes","params":{"deck":"D","notes":[{"a":2,"z":1}]},"version":6})"},
      {"empty_action", "", json::object(), R"({"action":"","params":{},"version":6})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(anki_connect_request(anki.url(), c.action, c.params, answering())), "result 6");
    // The calls run one after another, so the last recorded request is the one just made.
    auto request = anki.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/");
    EXPECT_EQ(request.headers["content-type"], "application/json");
    EXPECT_EQ(request.body, c.body);
  }
  // The compact form has no spaces or line end: {"action":"version","params":{},"version":6} is
  // exactly 44 bytes.
  EXPECT_EQ(connect_body("version", nullptr).size(), 44u);
  EXPECT_EQ(anki.connections(), 4);  // the double closes each connection, so nothing is reused
}

// --- replies ------------------------------------------------------------------------------------------

struct ReplyCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  Reply reply;
  // In the form outcome() gives, with its "result " or "error " in front.
  std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReplyCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class AnkiConnectReplies : public ::testing::TestWithParam<ReplyCase> {};

// Each case gets a double of its own with one reply, so no case depends on the order in which they
// run.
TEST_P(AnkiConnectReplies, BecomeTheResultOrTheErrorText) {
  AnkiConnectDouble anki({GetParam().reply});
  EXPECT_EQ(outcome(anki_connect_request(anki.url(), "version", nullptr, answering())), GetParam().expected);
}

// Any error member other than null wins over the result, even "", false or 0, and one that is no
// string is shown as compact JSON with sorted members. The duplicate text gets its own code
// whatever its case, also inside a list. JSON that is no object gives null, while a body that is
// no JSON is a decoding error. The status plays no part: the 500 still gives its result, and the
// 302 fails only because its body is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnkiConnectReplies,
    ::testing::Values(
        ReplyCase{"result", {200, R"({"result": 6, "error": null})"}, "result 6"},
        ReplyCase{"result_members_sorted",
                  {200, R"({"result": {"z": [1, {"b": 2, "a": 1}], "a": null}})"},
                  R"(result {"a":null,"z":[1,{"a":1,"b":2}]})"},
        ReplyCase{"error_string",
                  {200, R"({"result": null, "error": "model was not found: Basic"})"},
                  "error VORN:anki_refused:AnkiConnect: model was not found: Basic"},
        ReplyCase{"error_wins_over_result",
                  {200, R"({"result": 1, "error": "nope"})"},
                  "error VORN:anki_refused:AnkiConnect: nope"},
        ReplyCase{"error_object",
                  {200, R"({"error": {"b": [1, 2], "a": "x"}})"},
                  R"(error VORN:anki_refused:AnkiConnect: {"a":"x","b":[1,2]})"},
        ReplyCase{"error_empty_string", {200, R"({"error": ""})"}, "error VORN:anki_refused:AnkiConnect: "},
        ReplyCase{"error_false", {200, R"({"error": false})"}, "error VORN:anki_refused:AnkiConnect: false"},
        ReplyCase{"error_zero", {200, R"({"error": 0})"}, "error VORN:anki_refused:AnkiConnect: 0"},
        ReplyCase{"error_duplicate",
                  {200, R"({"result": null, "error": "cannot create note because it is a duplicate"})"},
                  "error VORN:anki_duplicate:AnkiConnect: cannot create note because it is a duplicate"},
        ReplyCase{"error_duplicates_listed",
                  {200, R"({"error": ["cannot create note because it is a DUPLICATE"]})"},
                  R"(error VORN:anki_duplicate:AnkiConnect: ["cannot create note because it is a DUPLICATE"])"},
        ReplyCase{"error_null_no_result", {200, R"({"error": null})"}, "result null"},
        ReplyCase{"array", {200, R"([1, 2])"}, "result null"}, ReplyCase{"bare_number", {200, "5"}, "result null"},
        ReplyCase{"status_not_looked_at", {500, R"({"result": 1, "error": null})"}, "result 1"},
        ReplyCase{"html_page", {200, "<html><body>AnkiConnect</body></html>"}, "error error decoding response body"},
        ReplyCase{"empty_body", {200, ""}, "error error decoding response body"},
        ReplyCase{"redirect_not_followed",
                  {302, "", Mode::Answer, "Location: http://127.0.0.1:1/elsewhere\r\n"},
                  "error error decoding response body"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- unreachable --------------------------------------------------------------------------------------

TEST(AnkiConnect, UnusableAddressesAreUnreachableWithoutAnyConnection) {
  // The double would answer properly, so an address that slipped through would show up as "result
  // 6" and as a counted connection.
  AnkiConnectDouble anki({{200, R"({"result": 6})"}});
  const std::string hostport = "127.0.0.1:" + std::to_string(anki.port());
  // Without a scheme, "localhost:" followed by a port reads as a scheme named localhost. The last
  // entry gives its length of 3 explicitly, since a string built from the bare literal would end
  // at the NUL and add nothing to the URL.
  const std::vector<std::string> addresses = {"", hostport, "localhost:" + std::to_string(anki.port()),
                                              "file:///etc/passwd", "ftp://" + hostport + "/", "http://",
                                              "not a url at all",
                                              // A NUL would cut the C string down to a usable address.
                                              anki.url() + std::string("\0/x", 3)};
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    EXPECT_EQ(outcome(anki_connect_request(address, "version", nullptr, quick())), kUnreachableText);
  }
  // Shows that the addresses were turned down before connecting; the error text alone would be the
  // same after a failed connection.
  EXPECT_EQ(anki.connections(), 0);
}

// A refused connection gives the same text as an unusable address or a silent server, so callers
// have one case to handle.
TEST(AnkiConnect, ConnectionRefusedIsUnreachable) {
  auto address = "http://127.0.0.1:" + std::to_string(AnkiConnectDouble::closed_port());
  EXPECT_EQ(outcome(anki_connect_request(address, "version", nullptr, quick())), kUnreachableText);
}

// The lower bound shows that the client really waited and did not fail early for another reason;
// it leaves 50 ms of slack below the 400 ms limit. The upper bound is wide so that a busy machine
// still passes.
TEST(AnkiConnect, NoReplyHeadWithinTheLimitIsUnreachable) {
  AnkiConnectDouble anki({{200, "", Mode::Silent}});
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(anki_connect_request(anki.url(), "version", nullptr, quick())), kUnreachableText);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(350));
  EXPECT_LT(took, std::chrono::seconds(5));
}

// Once the head has arrived Anki counts as reached, so running out of time gives an error without
// a code, not the unreachable one. Only the start of the message is compared, as the rest comes
// from the underlying failure.
TEST(AnkiConnect, ABodyCutOffAfterTheHeadIsTheClientsOwnError) {
  AnkiConnectDouble anki({{200, R"({"result": )", Mode::StallBody}});
  auto result = anki_connect_request(anki.url(), "version", nullptr, quick());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, std::nullopt);
  EXPECT_THAT(result.error().message, ::testing::StartsWith("error reading response body: "));
}

// The body is 12 + 5000 + 2 = 5014 bytes, well over the cap of 1000. It is valid JSON, so without
// the cap this would be a result and not an error.
TEST(AnkiConnect, AnOversizedReplyIsCutOff) {
  Limits limits = answering();
  limits.max_reply_bytes = 1000;
  AnkiConnectDouble anki({{200, R"({"result": ")" + std::string(5000, 'x') + R"("})"}});
  auto result = anki_connect_request(anki.url(), "version", nullptr, limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "AnkiConnect's reply is larger than 1000 bytes");
}

// --- the command bodies over a real shell core and settings store ---------------------------------------

class NullBackend : public shell::Backend {
 public:
  // Calls ready at once and returns instead of running an event loop, so nothing stays pending
  // when it ends.
  int run(std::function<void()> ready) override {
    ready();
    return 0;
  }
  void exit(int) override {}
  // Runs the task on the caller's thread before returning, so a test sees its effects straight
  // away and needs no loop to pump.
  void post(std::function<void()> task) override { task(); }
  Status create_window(const shell::WindowDefinition&) override { return ok(); }
  // No window exists here, yet the operations on one report success, so code that calls them is
  // not stopped by an error.
  bool has_window(std::string_view) override { return false; }
  Status window_op(std::string_view, shell::WindowOp) override { return ok(); }
  Result<bool> is_visible(std::string_view) override { return false; }
  Status set_bounds(std::string_view, shell::Bounds) override { return ok(); }
  void send_to_page(std::string_view, std::string) override {}
  Result<std::string> clipboard_read() override { return std::string(); }
  Status clipboard_write(std::string) override { return ok(); }
  Status open_external(std::string_view) override { return ok(); }
  Result<json> dialog(std::string_view, std::string_view, const json&) override { return json(nullptr); }
};

// Lets a test call a command body directly with a real settings store behind it, and get back the
// reply as text.
class AnkiCommands : public ::testing::Test {
 protected:
  // Takes any JSON value and not just a string, so a test can also store a setting of the wrong
  // type.
  void set_url(json value) { (void)states_.view.settings.update({{"anki", {{"url", value}}}}); }

  // Goes past the command table: the body gets a hand-made call, and the name only fills in the
  // request and the call. The reply comes back as the text a page would get.
  Result<std::string> run(commands::Body body, std::string_view name, json args) {
    shell::IpcRequest request;
    request.command = name;
    commands::Call call{name, request, std::move(args), nullptr};
    auto reply = body(app_, call);
    // The error is passed on whole, so tests can check its code as well as its message.
    if (!reply) return std::unexpected(reply.error());
    return shell::reply_text(*reply);
  }

  // The order of these members matters. The settings store lives in the folder, the shell uses the
  // backend, and the app uses both, so each must be built after what it needs. Destruction runs
  // backwards, which removes the folder last.
  testing::TempDir dir_{"anki-commands"};
  NullBackend backend_;
  shell::Shell shell_{backend_};
  ::vorn::testing::TestStates states_{dir_.path()};
  App app_{shell_, states_.view, runtime(), {}, {}};
};

TEST_F(AnkiCommands, AnkiConnectReadsTheAddressFromTheSettingsOnEveryCall) {
  AnkiConnectDouble anki({{200, R"({"result": {"b": 1, "a": 2}, "error": null})"}});
  set_url(anki.url());
  auto reply = run(anki_connect, "anki_connect", json{{"action", "deckNames"}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, R"({"a":2,"b":1})");
  // The arguments hold no params member, and that goes out as {} just as null does.
  EXPECT_EQ(anki.requests().back().body, R"({"action":"deckNames","params":{},"version":6})");

  // An address remembered from the first call would reach the double again and make the connection
  // count 2.
  set_url("");
  reply = run(anki_connect, "anki_connect", json{{"action", "version"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, kUnreachableCode);
  EXPECT_EQ(reply.error().message, std::string("VORN:anki_unreachable:") + kUnreachable);
  EXPECT_EQ(anki.connections(), 1);
}

TEST_F(AnkiCommands, AnkiConnectUsesTheDefaultAddressWithoutATextSetting) {
  // Held by pointer because the constructor throws when the port is taken, and the double has to
  // outlive the try block.
  std::unique_ptr<AnkiConnectDouble> anki;
  try {
    anki = std::make_unique<AnkiConnectDouble>(std::vector<Reply>{{200, R"({"result": 6})"}}, 8765);
  } catch (const std::exception&) {
    GTEST_SKIP() << "port 8765 is in use, so it cannot stand in for the default address";
  }
  // A number is not text, so the default address is used. An empty string is text and is taken as
  // given, which the previous test shows ending as unreachable.
  set_url(5);
  auto reply = run(anki_connect, "anki_connect", json{{"action", "version"}, {"params", nullptr}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, "6");
  EXPECT_EQ(anki->connections(), 1);
}

TEST_F(AnkiCommands, AnkiReadApkgRepliesThePackageOrTheReadersText) {
  auto db = dir_ / "c.anki21b";
  // The builder closes its database before it returns, so the file is complete when its bytes are
  // read and compressed.
  testing::build_newer_collection(db, 2);
  auto file = dir_ / "deck.apkg";
  testing::write_zip(file, {{"collection.anki21b", testing::zstd_compress(testing::read_bytes(db))}});
  auto reply = run(anki_read_apkg, "anki_read_apkg", json{{"path", file.string()}});
  ASSERT_TRUE(reply) << reply.error().message;
  // Pins the member order, which is not alphabetical here. Note 0 has cards in Level 0 and Level 1
  // and is listed under the first card's deck, and the U+001F in the stored deck name comes out as
  // "::".
  EXPECT_THAT(*reply,
              ::testing::StartsWith(R"({"notes":[{"id":1700000000000,"model":"Type 0","deck":"Japanese::Level 0",)"
                                    R"("fieldNames":["Word","Meaning","Reading","Example"],"fields":["単語0",)"));
  auto parsed = json::parse(*reply);
  EXPECT_EQ(parsed["notes"].size(), 2u);
  // Three note types are in the collection, but notes 0 and 1 use only types 0 and 1, and only
  // those are listed.
  EXPECT_EQ(parsed["models"], json::parse(R"(["Type 0", "Type 1"])"));

  auto missing = (dir_ / "gone.apkg").string();
  reply = run(anki_read_apkg, "anki_read_apkg", json{{"path", missing}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "cannot open " + missing);
}

// Through the command table, as a page in a browser sends a package: the raw body in, the path reader's
// reply and errors out.
TEST(AnkiReadApkgBytes, AnswersAsThePathReaderDoes) {
  ::vorn::testing::TestApp t;
  auto db = t.root / "c.anki21b";
  testing::build_newer_collection(db, 2);
  auto file = t.root / "deck.apkg";
  testing::write_zip(file, {{"collection.anki21b", testing::zstd_compress(testing::read_bytes(db))}});
  const std::string whole = testing::read_bytes(file);
  auto damaged = t.root / "damaged.apkg";
  // A zip keeps its central directory at the end, so the first half alone cannot be opened as an
  // archive.
  testing::write_bytes(damaged, whole.substr(0, whole.size() / 2));
  auto not_zip = t.root / "notes.apkg";
  testing::write_bytes(not_zip, "just some text\n");

  for (const auto& package : {file, damaged, not_zip}) {
    SCOPED_TRACE(package.filename().string());
    const std::string bytes = testing::read_bytes(package);
    auto by_bytes = t.call("anki_read_apkg_bytes", shell::Bytes(bytes.begin(), bytes.end()));
    auto by_path = t.call("anki_read_apkg", json{{"path", package.string()}});
    // Must stop the test on a mismatch, because the lines below read both as a value or both as an
    // error.
    ASSERT_EQ(by_bytes.has_value(), by_path.has_value());
    if (by_path) {
      EXPECT_EQ(*by_bytes, *by_path);
      // Two replies could be equal and both empty; the count rules that out.
      EXPECT_EQ((*by_bytes)["notes"].size(), 2u);
    } else {
      // Checked against fixed text too, as agreement alone would let both readers be wrong in the
      // same way.
      EXPECT_EQ(by_bytes.error().message, "not a valid .apkg (zip) file");
      EXPECT_EQ(by_bytes.error().message, by_path.error().message);
      EXPECT_EQ(by_bytes.error().code, by_path.error().code);
    }
  }
}

}  // namespace
}  // namespace vorn::anki
