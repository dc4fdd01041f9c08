// Release manifests, version order, minisign verification against fixtures made by minisign itself, and
// the install that replaces the program file.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>

#include "core/files.hpp"
#include "support/double_server.hpp"
#include "support/temp_folder.hpp"
#include "updater/updater.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/package_file.hpp"
#include "updater/progress.hpp"
#include "updater/restart.hpp"

namespace fs = std::filesystem;
using namespace vorn;
using namespace vorn::updater;

namespace {

// sodium_base64_ENCODED_LEN counts the terminating NUL, and sodium_bin2base64 needs room to write
// it, so the string starts one character too long. Three bytes give a buffer of five: four
// characters and the NUL that is then dropped.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// The result is dereferenced unchecked, so call this only for files that an earlier step must have
// written.
std::string read_file(const fs::path& path) { return *files::read(path); }

// ASSERT_EQ returns only from this function, not from its caller: after a failed command the test
// is marked failed but its next lines still run. The macro also needs the void return type.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Two key pairs and a package signed both ways, made once by minisign.
struct Fixtures {
  // Still holds the key files and the package after the strings below are filled: later tests sign
  // with a.key from here and have the release double serve the package from here.
  fs::path folder;
  std::string package = "release package bytes\n";
  std::string key, other_key;                   // Base64 of the public-key files
  std::string prehashed, legacy, by_other_key;  // Base64 of the signature files
  std::string prehashed_text;                   // the signature file as minisign wrote it
};

// Built on the first call and then shared by the whole process, so the keys are generated once and
// each test sees the same ones. Needs the minisign program on the PATH. Callers get a const
// reference and copy what they want to alter.
const Fixtures& fixtures() {
  static const Fixtures made = [] {
    Fixtures f;
    // Static, because the lambda returns long before the last test reads from this folder; a plain
    // local would be destroyed as soon as the fixtures were made.
    static const vorn::testing::TempFolder keys("talvenix-updater-keys");
    f.folder = keys.path();
    auto at = [&](const char* name) { return (f.folder / name).string(); };
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before minisign reads it.
    std::ofstream(at("package")) << f.package;
    // -W makes a secret key without a password; otherwise minisign would stop and ask for one.
    run("minisign -G -W -p " + at("a.pub") + " -s " + at("a.key") + " >/dev/null");
    run("minisign -G -W -p " + at("b.pub") + " -s " + at("b.key") + " >/dev/null");
    // The trusted comment given with -t is itself covered by a signature. One test edits this
    // exact text to show that such a change is caught, so the two strings must stay the same.
    run("minisign -S -s " + at("a.key") + " -m " + at("package") + " -x " + at("pre.sig") +
        " -t 'talvenix 0.1.10' >/dev/null");
    // -l asks for the legacy form, which signs the message itself; the prehashed form signs its
    // BLAKE2b hash.
    run("minisign -S -l -s " + at("a.key") + " -m " + at("package") + " -x " + at("legacy.sig") + " >/dev/null");
    // Same package, different key: a valid signature that must still fail under a.pub.
    run("minisign -S -s " + at("b.key") + " -m " + at("package") + " -x " + at("other.sig") + " >/dev/null");
    f.key = base64(read_file(at("a.pub")));
    f.other_key = base64(read_file(at("b.pub")));
    f.prehashed_text = read_file(at("pre.sig"));
    f.prehashed = base64(f.prehashed_text);
    f.legacy = base64(read_file(at("legacy.sig")));
    f.by_other_key = base64(read_file(at("other.sig")));
    return f;
  }();
  return made;
}

// Runs the whole path from encoded text to verdict. VORN_TRY returns early when the key or
// signature does not parse, so a malformed input and a wrong signature both reach the caller as a
// failed Status.
Status verify(const std::string& key_b64, const std::string& signature_b64, std::string message) {
  auto key = VORN_TRY(parse_public_key(key_b64));
  auto signature = VORN_TRY(parse_signature(signature_b64));
  Verifier verifier(key, signature);
  // A view into `message`, which is taken by value and so stays alive and unchanged until finish
  // returns.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  // Fed in two pieces, as a download would.
  verifier.update(bytes.first(bytes.size() / 2));
  // Takes whatever the first half left: the 22-byte package splits 11 and 11, and with an odd size
  // the extra byte comes here. finish then gets the whole message too, since a legacy signature
  // covers the message rather than a hash built up from pieces.
  verifier.update(bytes.subspan(bytes.size() / 2));
  return verifier.finish(bytes);
}

// The updater of a program 0.1.9 at `folder`/talvenix, asking the release double.
Config release_config(vorn::testing::DoubleServer& server, const std::string& key, const fs::path& folder) {
  Config config;
  // The address comes from the running double, so the server must outlive any request made with
  // this Config.
  config.endpoint = server.base("releases") + "/releases/latest.json";
  config.public_key = key;
  config.target = "linux-x86_64";
  // Must stay below the 0.1.10 that the manifests in these tests offer, or check would have no
  // update to return.
  config.current_version = "0.1.9";
  // Points the updater at a file in the test's folder, so an install replaces that and not the
  // running test binary.
  config.executable = folder / "talvenix";
  return config;
}

}  // namespace

TEST(Signature, VerifiesOnlyTheSignedBytesUnderTheTrustedKey) {
  const auto& f = fixtures();
  // The whole key file is encoded, its comment line included: 56 bytes of comment line, 56 of key
  // and a newline make 113, and 38 groups of three give 38 * 4 = 152 characters.
  EXPECT_EQ(f.key.size(), 152u);
  std::string flipped = f.package;
  // Flips the lowest bit of the fourth byte, 'e' to 'd'. The length stays the same, so only the
  // content can give the change away.
  flipped[3] ^= 0x01;
  std::string bad_comment = f.prehashed_text;
  // Both texts are 15 characters long and the signature lines stay as they were, so the file still
  // has its proper form and only the signature over the trusted comment can reject it.
  bad_comment.replace(bad_comment.find("talvenix 0.1.10"), 15, "talvenix 9.9.99");
  // The key line cut short (the comment line above it is not trusted and may say anything).
  std::string key_file = read_file(f.folder / "a.pub");
  // Drops the final newline and the last four characters, then puts the newline back. The key line
  // goes from 56 to 52 characters, which is still well-formed Base64 but decodes to 39 bytes
  // instead of 42.
  std::string malformed_key = base64(key_file.substr(0, key_file.size() - 5) + "\n");

  // The first two rows are the good ones; each later row changes a single input against them, so a
  // failure names the input that was not checked.
  struct Case {
    const char* name;
    std::string key, signature, message;
    bool verifies;
  } cases[] = {
      {"prehashed", f.key, f.prehashed, f.package, true},
      {"legacy", f.key, f.legacy, f.package, true},
      {"signed by another key", f.key, f.by_other_key, f.package, false},
      {"another key trusted", f.other_key, f.prehashed, f.package, false},
      {"one flipped byte, prehashed", f.key, f.prehashed, flipped, false},
      {"one flipped byte, legacy", f.key, f.legacy, flipped, false},
      {"trusted comment changed", f.key, base64(bad_comment), f.package, false},
      {"malformed key", malformed_key, f.prehashed, f.package, false},
      {"no key", "", f.prehashed, f.package, false},
      {"no signature", f.key, "", f.package, false},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.key, c.signature, c.message).has_value(), c.verifies) << c.name;
}

TEST(Signature, MalformedKeysAreRefusedBeforeAnyDownload) {
  const auto& f = fixtures();
  // 56 characters, as long as a real key line, but with no comment line above it.
  std::string one_line = base64("RW" + std::string(54, 'Q'));
  // The last entry is cut at 100 characters, a multiple of four, so it still decodes: to 75 bytes,
  // the comment line and only the first 19 characters of the key.
  for (const std::string& key : {std::string(), std::string("not base64!"), one_line, f.key.substr(0, 100)})
    EXPECT_FALSE(parse_public_key(key)) << key;
  // The counterpart to the refusals: without it a parser that rejects everything would pass.
  EXPECT_TRUE(parse_public_key(f.key));
}

TEST(Manifest, ReadsTheTargetEntryAndRefusesIncompleteOnes) {
  // Pastes `platforms` in as raw JSON text, so it must be valid JSON itself, or the row would test
  // the syntax instead of the entry.
  auto manifest = [](const std::string& platforms) {
    return R"({"version":"0.1.10","notes":"Faster lookups","pub_date":"2026-12-01T00:00:00Z","platforms":)" +
           platforms + "}";
  };
  // A four-character signature is enough for the complete row to pass: parsing asks that the field
  // is there, and whether it verifies is settled later.
  const std::string entry = R"({"linux-x86_64":{"url":"https://example.test/t","signature":"c2ln"}})";
  // The row without a linux entry carries a complete one for another platform, so the entry must
  // be looked up by the target asked for and not taken from whatever is present.
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"complete", manifest(entry), true},
      {"not JSON", "<html>502</html>", false},
      {"not an object", "[1,2]", false},
      {"no version", R"({"platforms":)" + entry + "}", false},
      {"version not semantic", R"({"version":"1.2","platforms":)" + entry + "}", false},
      {"no linux entry", manifest(R"({"windows-x86_64":{"url":"https://e/t","signature":"c2ln"}})"), false},
      {"no url", manifest(R"({"linux-x86_64":{"signature":"c2ln"}})"), false},
      {"no signature", manifest(R"({"linux-x86_64":{"url":"https://e/t"}})"), false},
      {"no platforms", R"({"version":"0.1.10"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_manifest(c.text, "linux-x86_64").has_value(), c.valid) << c.name;

  auto release = parse_manifest(manifest(entry), "linux-x86_64");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "0.1.10");
  EXPECT_EQ(release->notes, "Faster lookups");
  EXPECT_EQ(release->pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(release->url, "https://example.test/t");
  // `raw` keeps the manifest as it was received, with the parts that have no field of their own.
  EXPECT_EQ(release->raw["platforms"]["linux-x86_64"]["signature"], "c2ln");
}

TEST(Manifest, VersionsCompareBySemanticPrecedence) {
  // Numbers compare as numbers, so 0.1.10 is above 0.1.9 and rc.2 below rc.10, where text order
  // would say the reverse. A pre-release ranks below its release, a numeric part below a word, and
  // a shorter list below a longer one that starts the same. Build metadata does not count.
  struct Case {
    const char* a;
    const char* b;
    // Empty when a version is not semantic: too few numbers, a leading zero or a leading "v". That
    // keeps a bad version apart from an equal one, which gives 0.
    std::optional<int> order;
  } cases[] = {
      {"0.1.10", "0.1.9", 1},
      {"0.1.9", "0.1.9", 0},
      {"0.1.8", "0.1.9", -1},
      {"0.2.0", "0.1.99", 1},
      {"1.0.0", "0.9.9", 1},
      {"0.1.10-beta.1", "0.1.9", 1},
      {"0.1.9-rc.1", "0.1.9", -1},
      {"0.1.9-alpha", "0.1.9-beta", -1},
      {"0.1.9-rc.2", "0.1.9-rc.10", -1},
      {"0.1.9-1", "0.1.9-a", -1},
      {"0.1.9-rc", "0.1.9-rc.1", -1},
      {"0.1.9+build.5", "0.1.9", 0},
      {"0.1", "0.1.9", std::nullopt},
      {"01.1.9", "0.1.9", std::nullopt},
      {"v0.1.10", "0.1.9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(Install, ReplacesTheProgramByRenameKeepingItsMode) {
  const vorn::testing::TempFolder temp("talvenix-updater-install");
  const fs::path& folder = temp.path();
  auto program = folder / "talvenix";
  // The old text is shorter than a byte-for-byte overwrite would need to hide, and the mode set
  // next is an unusual one, so a fixed 0755 after the install would be noticed.
  std::ofstream(program) << "old program";
  ::chmod(program.c_str(), 0751);

  // Created in the program's own folder, hence on its file system, where a rename can put it in
  // place in one step.
  auto file = PackageFile::create(folder);
  ASSERT_TRUE(file);
  // The `struct` keyword is needed because a function named stat hides the type's plain name.
  struct stat made {};
  ASSERT_EQ(::stat(file->path().c_str(), &made), 0);
  // Until it is installed the package is open to its owner only; the program's own mode comes with
  // the install.
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  std::string bytes = "new program";
  ASSERT_TRUE(file->append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  // Called on an rvalue: the install uses the file up, so `file` must not be used after this line.
  ASSERT_TRUE(std::move(*file).install_over(program));

  EXPECT_EQ(read_file(program), "new program");
  struct stat installed {};
  ASSERT_EQ(::stat(program.c_str(), &installed), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits as well, so the install may not add
  // any of these.
  EXPECT_EQ(installed.st_mode & 07777, 0751u);
  // The package became the program, so the folder holds one entry and no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(Install, AFailedRenameReplacesNothingAndLeavesNoFile) {
  const vorn::testing::TempFolder temp("talvenix-updater-install-fails");
  const fs::path& folder = temp.path();
  auto program = folder / "talvenix";
  fs::create_directories(program / "inside");  // a folder cannot be renamed over
  {
    // The surrounding braces end this object's life before the folder is counted, so the count is
    // taken after its destructor has run.
    auto file = PackageFile::create(folder);
    ASSERT_TRUE(file);
    std::string bytes = "new program";
    ASSERT_TRUE(file->append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    // The failure has to come back as an error, and the file given up to the failed install still
    // has to be removed.
    EXPECT_FALSE(std::move(*file).install_over(program));
  }
  EXPECT_TRUE(fs::is_directory(program / "inside"));
  // The one entry is the folder that stands in for the program; the iterator does not descend, so
  // "inside" is not counted.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A download that is dropped (a bad signature) leaves nothing either.
  { ASSERT_TRUE(PackageFile::create(folder)); }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(Download, APackageThatStopsArrivingEndsAsStalledAndLeavesNoFile) {
  // The release server sends the package's head, then nothing: the download must end, not wait forever.
  vorn::testing::DoubleServer server;
  const auto& f = fixtures();
  // Nested braces become JSON objects here because each inner list is a pair that begins with a
  // string.
  json manifest{
      {"version", "0.1.10"},
      {"notes", "Faster lookups"},
      {"pub_date", "2026-12-01T00:00:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", server.base("releases") + "/releases/package"}, {"signature", f.prehashed}}}}}};
  // Tells the double what to serve before the first request; the signature above is valid for this
  // package, so the stall alone can make the download fail.
  server.control("releases", "release",
                 {{"manifest", manifest}, {"package", (f.folder / "package").string()}, {"stall", true}});

  const vorn::testing::TempFolder temp("talvenix-updater-stall");
  const fs::path& folder = temp.path();
  Config config = release_config(server, f.key, folder);
  // Short, so that the test ends soon after the data stops.
  config.limits.stall = std::chrono::milliseconds(300);
  // Has to exist first: the final check expects this file, and nothing else, in the folder.
  std::ofstream(config.executable) << "the running program";
  Updater updater(config);

  // check comes before download, because its answer carries the `rid` that download takes to know
  // which offer is meant.
  auto offered = updater.check();
  ASSERT_TRUE(offered) << offered.error().message;
  ASSERT_TRUE(offered->is_object());
  // Set by the "Started" event. It shows that the transfer had begun, so the error comes from the
  // silence that followed and not from a failed connection.
  bool started = false;
  auto downloaded = updater.download((*offered)["rid"].get<std::uint64_t>(), [&](const json& event) {
    if (event["event"] == "Started") started = true;
  });
  ASSERT_FALSE(downloaded);
  EXPECT_NE(downloaded.error().message.find("stalled"), std::string::npos) << downloaded.error().message;
  EXPECT_TRUE(started);
  std::vector<std::string> left;
  // Names are collected rather than counted, so a failure prints what was left behind.
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"talvenix"});
}

TEST(Download, ProgressComesAFewTimesASecondAndAddsUpToThePackage) {
  // A package of many network pieces, signed both ways; each must verify, report its progress paced
  // (not one message per piece), and leave no mapping of the package behind once checked.
  vorn::testing::DoubleServer server;
  const auto& f = fixtures();
  auto keys = f.folder;
  const vorn::testing::TempFolder temp("talvenix-updater-paced");
  const fs::path& folder = temp.path();
  // 12 * 1,048,576 = 12,582,912 bytes, enough to arrive in many pieces.
  constexpr std::size_t kSize = 12u << 20;
  {
    std::string bytes(kSize, '\0');
    // The pattern repeats every 251 bytes, which divides no power-of-two block size. Blocks that
    // were swapped or repeated would therefore change the content and fail verification.
    for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    std::ofstream(folder / "package", std::ios::binary) << bytes;
  }
  auto at = [&](const fs::path& base, const char* name) { return (base / name).string(); };
  // Signed with the fixtures' secret key, so f.key verifies this larger package too.
  run("minisign -S -s " + at(keys, "a.key") + " -m " + at(folder, "package") + " -x " + at(folder, "pre.sig") +
      " >/dev/null");
  run("minisign -S -l -s " + at(keys, "a.key") + " -m " + at(folder, "package") + " -x " + at(folder, "legacy.sig") +
      " >/dev/null");

  for (const char* form : {"pre.sig", "legacy.sig"}) {
    // Notes and publication date are left out; a version and a complete platform entry are enough
    // for an offer.
    json manifest{{"version", "0.1.10"},
                  {"platforms",
                   {{"linux-x86_64",
                     {{"url", server.base("releases") + "/releases/package"},
                      {"signature", base64(read_file(folder / form))}}}}}};
    // Sets the release again for each form; the package stays the same and the manifest's
    // signature changes.
    server.control("releases", "release", {{"manifest", manifest}, {"package", at(folder, "package")}});
    Updater updater(release_config(server, f.key, folder));
    auto offered = updater.check();
    ASSERT_TRUE(offered) << offered.error().message;
    ASSERT_TRUE(offered->is_object()) << form;

    std::vector<json> events;
    // A steady clock cannot be set back or forward, so the interval count below rests on time that
    // really passed.
    auto started = std::chrono::steady_clock::now();
    auto downloaded =
        updater.download((*offered)["rid"].get<std::uint64_t>(), [&](const json& e) { events.push_back(e); });
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(downloaded) << form << ": " << downloaded.error().message;

    // The least that can come: Started, one Progress and Finished. It also guards the front and
    // back calls that follow.
    ASSERT_GE(events.size(), 3u) << form;
    EXPECT_EQ(events.front()["event"], "Started") << form;
    EXPECT_EQ(events.front()["data"]["contentLength"], kSize) << form;
    EXPECT_EQ(events.back()["event"], "Finished") << form;
    std::uint64_t reported = 0;
    std::size_t messages = 0;
    // Skips the first and last events. Writing i + 1 < size avoids subtracting from an unsigned
    // size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i]["event"], "Progress") << form;
      // The bytes since the previous message, not a running total, which is why they are added up
      // and must come to exactly kSize.
      auto bytes = events[i]["data"]["chunkLength"].get<std::uint64_t>();
      EXPECT_GT(bytes, 0u) << form;
      reported += bytes;
      ++messages;
    }
    EXPECT_EQ(reported, kSize) << form;
    // The first piece at once, one per interval after it, and the rest before the end: hundreds of
    // pieces, however slow the machine, give only as many messages as the intervals that passed.
    auto intervals = static_cast<std::size_t>(elapsed / ProgressPacer::kEvery);
    EXPECT_LE(messages, intervals + 2) << form << " over "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                                       << " ms";

    std::ostringstream maps;
    // `downloaded` is still alive here, so the mapping must be gone while the result is held.
    // Linux lists a mapped file by name even after it is deleted, so removing the file would not
    // hide one.
    maps << std::ifstream("/proc/self/maps").rdbuf();
    EXPECT_EQ(maps.str().find(".talvenix-update-"), std::string::npos) << form << ": the package is still mapped";
  }
}

TEST(Download, ThePacerReportsTheFirstPieceThenAtMostOncePerInterval) {
  using namespace std::chrono_literals;
  // One arriving piece: its size, its time after the start, and the bytes the pacer should then
  // report, empty when it should stay silent.
  struct Step {
    std::uint64_t bytes;
    std::chrono::milliseconds at;
    std::optional<std::uint64_t> reported;
  };
  // The interval runs from the last message, not from the last piece. At 200 ms the held 50 + 50 +
  // 25 make 125; after the message at 900 ms the next is due at 1100, so the 7 bytes at 950 wait.
  const std::vector<Step> steps = {
      {100, 0ms, 100},   // the first piece shows at once
      {50, 10ms, {}},    // too soon
      {50, 199ms, {}},   // still inside the interval
      {25, 200ms, 125},  // due: everything since the last message
      {10, 900ms, 10},   // a long pause: at once again
      {7, 950ms, {}},
  };
  ProgressPacer pacer(200ms);
  // The times are made up, so nothing sleeps. Starting an hour past the clock's epoch keeps the
  // first step well away from a default time_point.
  const auto start = ProgressPacer::Clock::time_point{} + 1h;
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(pacer.add(steps[i].bytes, start + steps[i].at), steps[i].reported) << "step " << i;
  // rest hands over what is still held and clears it, so a second call gives 0 and no byte is
  // reported twice.
  EXPECT_EQ(pacer.rest(), 7u);
  EXPECT_EQ(pacer.rest(), 0u);
}

// The release double offers 0.1.10: the fixtures' package, signed with their trusted key.
static void offer_signed_package(vorn::testing::DoubleServer& server) {
  const auto& f = fixtures();
  json manifest{
      {"version", "0.1.10"},
      {"platforms",
       {{"linux-x86_64", {{"url", server.base("releases") + "/releases/package"}, {"signature", f.prehashed}}}}}};
  // The file served is the very one f.prehashed was made for, so a download of this offer
  // verifies.
  server.control("releases", "release", {{"manifest", manifest}, {"package", (f.folder / "package").string()}});
}

TEST(Check, ABuildWithoutEndpointOrKeySaysUpdatesAreNotSetUp) {
  const auto& f = fixtures();
  // Nothing set, then the endpoint alone, then the key alone: either one missing is enough. The
  // first pair spells out its type, which the plain braces after it convert to.
  for (auto [endpoint, key] :
       {std::pair<std::string, std::string>{"", ""}, {"https://example.org/releases/latest.json", ""}, {"", f.key}}) {
    Config config;
    config.endpoint = endpoint;
    config.public_key = key;
    // No release double runs in this test; the answer has to come from the configuration alone.
    auto checked = Updater(config).check();
    ASSERT_FALSE(checked) << endpoint << " / " << key;
    EXPECT_EQ(checked.error().message, "VORN:updates_not_set_up:Updates are not set up in this build.");
    EXPECT_EQ(checked.error().code, kNotSetUpCode);
  }
}

// A system-wide install: the program's folder takes no new file, even from root (immutable folder).
TEST(Check, AProgramThatCannotReplaceItselfSaysSoBeforeDownloading) {
  vorn::testing::DoubleServer server;
  const auto& f = fixtures();
  // The offer itself is good, so the refusal can only come from the folder.
  offer_signed_package(server);
  const vorn::testing::TempFolder temp("talvenix-updater-system");
  const fs::path& folder = temp.path();
  Config config = release_config(server, f.key, folder);
  // Written before the folder is made immutable, since afterwards it takes no new entries.
  std::ofstream(config.executable) << "the running program";
  // chattr needs root and a file system that supports the flag; elsewhere the test is skipped.
  if (std::system(("chattr +i " + folder.string() + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr here";

  auto checked = Updater(config).check();
  // The flag is cleared before any assertion: a failing ASSERT returns at once and would leave
  // behind a folder that cannot be deleted.
  std::system(("chattr -i " + folder.string()).c_str());
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().message.starts_with("VORN:cannot_replace:")) << checked.error().message;
  EXPECT_EQ(checked.error().code, kCannotReplaceCode);
  EXPECT_NE(checked.error().message.find(folder.string()), std::string::npos) << checked.error().message;
  // The double keeps a log of its requests; asking for the manifest is fine, asking for the
  // package is not.
  for (const auto& request : server.control("releases", "requests")) EXPECT_NE(request["path"], "/releases/package");
}

TEST(Install, ADownloadInTheUsersOwnFolderReplacesTheProgramOnAnotherFileSystem) {
  // Downloads go to the user's cache; the program may sit on another file system, where no rename reaches.
  vorn::testing::DoubleServer server;
  const auto& f = fixtures();
  offer_signed_package(server);
  const vorn::testing::TempFolder temp("talvenix-updater-program");
  const fs::path& program_folder = temp.path();
  // /dev/shm is a memory file system on Linux, normally apart from the temporary folder. The
  // process id keeps parallel runs from sharing a cache.
  auto cache = fs::path("/dev/shm") / ("talvenix-updates-" + std::to_string(::getpid()));
  fs::remove_all(cache);
  Config config = release_config(server, f.key, program_folder);
  // Neither this folder nor its parent exists yet, so the download has to create both levels.
  config.download_folder = cache / "updates";  // made when needed
  std::ofstream(config.executable) << "the running program";
  ::chmod(config.executable.c_str(), 0755);
  Updater updater(config);

  auto offered = updater.check();
  ASSERT_TRUE(offered && offered->is_object()) << (offered ? offered->dump() : offered.error().message);
  auto rid = (*offered)["rid"].get<std::uint64_t>();
  // No progress callback: a download must work without one.
  auto downloaded = updater.download(rid, nullptr);
  ASSERT_TRUE(downloaded) << downloaded.error().message;
  EXPECT_EQ(std::distance(fs::directory_iterator(program_folder), fs::directory_iterator()), 1)
      << "nothing beside the program";
  // The checked package waits here between download and install.
  EXPECT_EQ(std::distance(fs::directory_iterator(config.download_folder), fs::directory_iterator()), 1);

  // Takes both the offer's id and the value download returned, so check, download and install must
  // run in this order on one Updater.
  auto installed = updater.install(rid, *downloaded);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_file(config.executable), f.package);
  struct stat mode {};
  ASSERT_EQ(::stat(config.executable.c_str(), &mode), 0);
  // The mode is the old program's, even though the package was created in another folder on
  // another file system.
  EXPECT_EQ(mode.st_mode & 07777, 0755u);
  // Whatever the install needed beside the program to cross file systems must be gone by now.
  EXPECT_EQ(std::distance(fs::directory_iterator(program_folder), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(config.download_folder));
  // The cache is a plain path and not a TempFolder, so it is removed by hand.
  fs::remove_all(cache);
}

// A library thread blocked reading its own stream holds that stream's lock; the restart must not wait
// for it (it used to flush every stream, and the program never came back).
TEST(Restart, ExecsWhileAnotherThreadWaitsOnAStream) {
  // The exec replaces the whole process, so it runs in a child and the parent stays to judge the
  // result.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit or the exec, so it never runs the rest of the test
  // program. Each exit code names a step: 90 the pipe, 91 the stream, 92 a restart that returned.
  if (child == 0) {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(90);
    FILE* stream = ::fdopen(ends[0], "r");
    if (!stream) ::_exit(91);
    // Nothing is ever written to the pipe and its other end stays open, so fgetc blocks and keeps
    // the stream's lock. The thread is detached because a join would never finish.
    std::thread([stream] { std::fgetc(stream); }).detach();
    // Until the reader holds the stream's lock.
    while (::ftrylockfile(stream) == 0) {
      ::funlockfile(stream);
      // Zero from ftrylockfile means this thread got the lock, so the reader does not have it yet.
      // It is given back before yielding so that the reader can take it.
      std::this_thread::yield();
    }
    (void)restart("/bin/sh", {"/bin/sh", "-c", "exit 7"});
    ::_exit(92);
  }
  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // With WNOHANG, waitpid returns 0 while the child still runs. Polling up to a deadline turns a
  // hang into a failed test.
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Still running after 20 seconds: the child is killed and then reaped, so neither a stuck
  // process nor a zombie outlives the test.
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the restart did not exec while another thread held a stream";
  }
  ASSERT_TRUE(WIFEXITED(status));
  // Only the shell started by the restart exits with 7; the child's own failures use 90 to 92.
  EXPECT_EQ(WEXITSTATUS(status), 7);
}
