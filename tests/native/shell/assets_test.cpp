/*
 * Tests what the app's pages load: bundled assets taken from a compressed table, and local files
 * limited to permitted folders. The first half builds small tables from brotli streams and follows
 * a URL through decoding, lookup, fallback and content type. The second half creates a folder tree
 * with symlinks leading in and out of the scope, then checks statuses, headers and byte ranges.
 * The last test runs the embed_assets tool, parses the source it generates and serves pages
 * through the resulting table, tying the build output to the code that reads it.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "core/log.hpp"
#include "support/temp_folder.hpp"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::string_literals;

// Compresses in one call, giving the asset code a genuine stream to unpack. The spare 16 bytes
// keep the buffer from being empty whatever bound the library returns.
std::string brotli(std::string_view raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  // In and out value: the encoder reads it as the room available and overwrites it with the bytes
  // written, which the later resize relies on. Without that resize the stream would end in zero
  // bytes, and trailing bytes count as corruption.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A view, not a copy: the string must outlive the span and must not be changed meanwhile.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A sorted table over compressed copies of `files`, as the build makes it.
struct Table {
  std::map<std::string, std::string> compressed;  // key -> brotli stream; std::map keeps keys sorted
  std::vector<EmbeddedAsset> entries;

  // Two passes: the streams are stored first, then entries are made that point into them. A map
  // does not move its elements, so the spans stay valid as long as this Table lives; the entries
  // of a copied Table would still point into the original.
  explicit Table(const std::map<std::string, std::string>& files) {
    for (const auto& [key, raw] : files) compressed[key] = brotli(raw);
    // Walking the map gives the entries in key order, which is the order the lookup expects.
    for (const auto& [key, packed] : compressed) entries.push_back({key, bytes_of(packed)});
  }
  std::span<const EmbeddedAsset> span() const { return entries; }
};

// A fixed seed gives the same bytes on every run, since the output of mt19937 is set by the C++
// standard. The same seed and length can therefore be used again to get equal content.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

const std::string kIndex = "<!doctype html><html lang=\"en\" class=\"app\"><div id=\"root\"></div></html>";
const std::string kAbout = "<!doctype html><title>about</title>";
const std::string kDocsIndex = "<!doctype html><title>docs</title>";
const std::string kScript = "import{a as b}from\"./shared.js\";b();";
const std::string kWoff2 = "wOF2" + random_bytes(2000, 1);
// The s suffix matters: the literal starts with a zero byte, so as a plain C string it would be
// empty and the font signature would be lost.
const std::string kTtf = "\x00\x01\x00\x00\x00\x10"s + random_bytes(500, 2);
const std::string kPng = "\x89PNG\r\n\x1a\n"s + random_bytes(300, 3);
const std::string kCss = "html{margin:0}";

// The paths are picked for the lookup rules: a page beside the index, a folder with its own index,
// a plus sign and a space in names, and two kinds of font.
std::map<std::string, std::string> site() {
  return {{"/index.html", kIndex},
          {"/about.html", kAbout},
          {"/docs/index.html", kDocsIndex},
          {"/assets/main-4f2a.js", kScript},
          {"/assets/a+b.js", kScript},
          {"/assets/inter-latin-9c1d.woff2", kWoff2},
          {"/assets/Gabarito-77aa.ttf", kTtf},
          {"/assets/my file.css", kCss},
          {"/logo.png", kPng}};
}

// A URL is tried as it stands, then with .html, then as a folder with index.html, and finally the
// root index answers. So /about gives about.html, /docs gives docs/index.html, and the unknown
// /settings gives the root page. A missing script gets that page too, with type text/html. Query
// and fragment are cut off, and escapes are decoded, so a%2Bb.js finds a+b.js.
TEST(AppOrigin, AnswersFromTheTableWithFallbacksAndTypes) {
  const Table table(site());
  struct Case {
    std::string url;
    // Points at one of the constants above, which saves a copy of the content in each case.
    const std::string* bytes;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/", &kIndex, "text/html"},
      {"", &kIndex, "text/html"},
      {"/index.html", &kIndex, "text/html"},
      {"index.html", &kIndex, "text/html"},
      {"/index.html?v=2#top", &kIndex, "text/html"},
      {"/settings", &kIndex, "text/html"},
      {"/settings/", &kIndex, "text/html"},
      {"/assets/nope-1234.js", &kIndex, "text/html"},
      {"/about", &kAbout, "text/html"},
      {"/about/", &kAbout, "text/html"},
      {"/docs", &kDocsIndex, "text/html"},
      {"/assets/main-4f2a.js", &kScript, "text/javascript"},
      {"/assets/a+b.js", &kScript, "text/javascript"},
      {"/assets/a%2Bb.js", &kScript, "text/javascript"},
      {"/assets/inter-latin-9c1d.woff2", &kWoff2, "application/font-woff"},
      {"/assets/Gabarito-77aa.ttf", &kTtf, "application/font-sfnt"},
      {"/assets/my%20file.css", &kCss, "text/css"},
      {"/logo.png", &kPng, "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto served = serve_app_asset(table.span(), c.url);
    ASSERT_TRUE(served.has_value()) << served.error().message;
    EXPECT_EQ(served->bytes, *c.bytes);
    EXPECT_EQ(served->content_type, c.type);
  }
}

TEST(AppOrigin, LogsEachFallbackStepAtDebug) {
  const vorn::testing::TempFolder folder("assets-log");
  const fs::path log_file = folder / "assets.log";
  // Logging is process-wide. The debug level is opened for the vorn_lib target alone, because the
  // fallback messages are below the default warning level set here.
  log::init_with(log::parse_filter("warn,vorn_lib=debug"), log::Style::Never, log_file);
  const Table table(site());
  ASSERT_TRUE(serve_app_asset(table.span(), "/settings").has_value());
  // Puts the default filter back and detaches the log file, so later tests do not write into this
  // folder.
  log::init_with(log::parse_filter(log::kDefaultFilter), log::Style::Never, {});

  std::ifstream in(log_file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  const auto a = lines.find("Asset `settings` not found; fallback to settings.html");
  const auto b = lines.find("Asset `settings` not found; fallback to settings/index.html");
  const auto c = lines.find("Asset `settings` not found; fallback to index.html");
  ASSERT_NE(a, std::string::npos) << lines;
  ASSERT_NE(b, std::string::npos) << lines;
  ASSERT_NE(c, std::string::npos) << lines;
  // Order matters as well as presence: the more specific candidates have to be tried before the
  // root index.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_THAT(lines, HasSubstr("vorn_lib"));
}

TEST(AppOrigin, FailsWhenEvenIndexIsMissingOrAnEntryIsCorrupt) {
  const Table without_index({{"/about.html", kAbout}});
  auto missing = serve_app_asset(without_index.span(), "/nowhere");
  ASSERT_FALSE(missing.has_value());
  // The key is reported without its leading slash, and the error names the path asked for, not the
  // index that was tried last.
  EXPECT_EQ(missing.error().message, "asset not found: nowhere");
  EXPECT_FALSE(serve_app_asset({}, "/").has_value());

  // Garbage, a stream cut short and a stream with bytes after its end must all fail, not crash.
  const std::string good = brotli(kIndex);
  // Three ways to be corrupt: bytes that are no brotli stream, a stream that ends at half its
  // length, and a complete stream followed by two extra bytes. The last one unpacks fully, so it
  // fails only if the decoder's end is compared with the end of the input.
  const std::string garbage = random_bytes(64, 7);
  const std::string truncated = good.substr(0, good.size() / 2);
  const std::string trailing = good + "xx";
  for (const std::string* stored : {&garbage, &truncated, &trailing}) {
    const EmbeddedAsset entry{"/index.html", bytes_of(*stored)};
    // A table of one entry, so / leads straight to the damaged stream and no fallback can hide it.
    auto served = serve_app_asset(std::span(&entry, 1), "/");
    ASSERT_FALSE(served.has_value());
    EXPECT_THAT(served.error().message, HasSubstr("corrupt asset /index.html"));
  }
}

// The lookup has no fallbacks of its own; those belong to serve_app_asset. So the .html ending,
// the leading slash and the lack of a trailing slash all have to match.
TEST(AppOrigin, FindsOnlyExactKeys) {
  const Table table(site());
  ASSERT_NE(find_asset(table.span(), "/about.html"), nullptr);
  EXPECT_EQ(find_asset(table.span(), "/about.html")->key, "/about.html");
  EXPECT_EQ(find_asset(table.span(), "/about"), nullptr);
  EXPECT_EQ(find_asset(table.span(), "about.html"), nullptr);
  EXPECT_EQ(find_asset(table.span(), "/about.html/"), nullptr);
  // Sorts after the last key, so the search has to cope with running off the end of the table.
  EXPECT_EQ(find_asset(table.span(), "/zzz"), nullptr);
  EXPECT_EQ(find_asset({}, "/index.html"), nullptr);
}

// The first bytes decide before the name does: PNG bytes in a.bin give image/png. An .svg name is
// the exception and wins over the content. Without a signature the extension is used regardless of
// case; an unknown extension gives text/html, while no extension gives application/octet-stream. A
// name such as .hidden, or a dot in a folder name, does not count as an extension.
TEST(ContentType, SignatureFirstThenExtension) {
  struct Case {
    std::string path;
    std::string content;
    std::string type;
  };
  // Contents with zero bytes carry the s suffix, since a plain literal would be cut at the first
  // zero and the signature would be tested on a shorter text than written.
  const std::vector<Case> cases = {
      {"/a.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/capture.jpg", "\xff\xd8\xff\xe0\x00\x10JFIF"s, "image/jpeg"},
      {"/f.woff2", "wOF2\x00\x01\x00\x00"s, "application/font-woff"},
      {"/f.woff", "wOFF\x00\x01\x00\x00"s, "application/font-woff"},
      {"/f.ttf", "\x00\x01\x00\x00\x00\x0f\x00\x80"s, "application/font-sfnt"},
      {"/f.otf", "OTTO\x00\x0b"s, "application/font-sfnt"},
      {"/speech.mp3", "ID3\x04\x00\x00"s, "audio/mpeg"},
      {"/speech", "\xff\xfb\x90\x64\x00"s, "audio/mpeg"},
      {"/a.gif", "GIF89a\x01\x00"s, "image/gif"},
      {"/a.webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"/doc.pdf", "%PDF-1.7\n", "application/pdf"},
      // An SVG is decided by its name even when its first bytes look like something else.
      {"/icon.svg", "\x89PNG\r\n\x1a\n....", "image/svg+xml"},
      {"/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      // No signature: the extension decides.
      {"/x.bin", "plain", "application/octet-stream"},
      {"/x.css", "a{}", "text/css"},
      {"/x.less", "a{}", "text/css"},
      {"/x.sass", "a{}", "text/css"},
      {"/x.styl", "a{}", "text/css"},
      {"/x.csv", "a,b", "text/csv"},
      {"/x.html", "<p>", "text/html"},
      {"/x.ico", "", "image/vnd.microsoft.icon"},
      {"/x.js", "let a", "text/javascript"},
      {"/x.mjs", "let a", "text/javascript"},
      {"/X.JS", "let a", "text/javascript"},
      {"/x.json", "{}", "application/json"},
      {"/x.jsonld", "{}", "application/ld+json"},
      {"/x.mp4", "", "video/mp4"},
      {"/x.rtf", "{\\rtf1", "application/rtf"},
      {"/x.txt", "hello", "text/plain"},
      {"/x.unknown", "hello", "text/html"},
      {"/no-extension", "hello", "application/octet-stream"},
      {"/dir.d/no-extension", "hello", "application/octet-stream"},
      {"/.hidden", "hello", "application/octet-stream"},
      // Short or near-miss content is not a signature.
      {"/x.js", "\xff", "text/javascript"},
      {"/x.txt", "ID", "text/plain"},
      {"/x.txt", "BMW owners", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path, c.content), c.type);
  }
}

// An escape needs two hex digits of either case; anything else stays as it is. In %%41 the first
// percent sign is followed by % and stays, then %41 becomes A. A plus sign is not turned into a
// space, which keeps a+b.js reachable, and %00 gives a real zero byte instead of ending the text.
TEST(PercentDecode, DecodesValidEscapesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain/path.js", "plain/path.js"},
      {"my%20file", "my file"},
      {"%2Fhome%2fuser", "/home/user"},
      {"%41%42c", "ABc"},
      {"a+b", "a+b"},
      {"%E2%9C%93", "\xe2\x9c\x93"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%2", "%zz%2"},
      {"%%41", "%A"},
      {"%00x", "\0x"s},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(AssetScopeTest, AdmitsFoldersComponentByComponent) {
  // One folder is written with a trailing slash and must work like the one without. The empty
  // entry must match nothing; taken as a prefix, it would admit any path, /etc/passwd included.
  const AssetScope scope{{"/data/app/captures", "/cache/app/tts/", ""}};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/data/app/captures", true},
      {"/data/app/captures/a.jpg", true},
      {"/data/app/captures/deep/er/a.jpg", true},
      {"/cache/app/tts/1.mp3", true},
      {"/cache/app/tts", true},
      {"/data/app/captures-evil/a.jpg", false},
      {"/data/app/capturesa.jpg", false},
      {"/data/app", false},
      {"/data/app/crops/a.jpg", false},
      {"/etc/passwd", false},
      {"data/app/captures/a.jpg", false},
  };
  // Whole components are compared, so captures-evil and capturesa.jpg stay outside although their
  // text starts with the permitted folder. The folder itself is admitted, its parent is not, and a
  // scope without folders admits nothing.
  for (const auto& [path, admitted] : cases) EXPECT_EQ(scope.admits(path), admitted) << path;
  EXPECT_FALSE(AssetScope{}.admits("/data/app/captures/a.jpg"));
}

// Escapes whatever is not a letter, digit or one of - _ . ~, so a slash is escaped as well and a
// whole path fits in one URL component: "/a b" becomes %2Fa%20b.
std::string encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // unsigned char is needed twice: std::isalnum is undefined for negative values, and the shift
  // below must give an index from 0 to 15.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a slash is 0x2F, which gives the digits 2 and F.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string header(const HttpAnswer& a, std::string_view name) {
  for (const auto& [k, v] : a.headers)
    if (k == name) return v;
  return "<none>";
}

// The stream is a temporary and closes at the end of the statement, so the bytes can be read back
// as soon as this returns. An existing file is replaced.
void write_file(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    fs::create_directories(root_ / "data/captures/sub");
    fs::create_directories(root_ / "data/captures-evil");
    fs::create_directories(root_ / "pictures");
    // The temporary folder may itself be reached through a symlink. The root is resolved first, so
    // that the scope and the expected messages use real paths; canonical needs an existing path,
    // so the folders are made before it.
    root_ = fs::canonical(root_);
    // Four JPEG signature bytes and 2996 random ones make exactly 3000, the total that the range
    // tests count on.
    picture_ = "\xff\xd8\xff\xe0"s + random_bytes(2996, 9);
    write_file(root_ / "data/captures/shot 1.jpg", picture_);
    write_file(root_ / "data/captures/sub/inner.txt", "inner");
    write_file(root_ / "data/captures-evil/x.jpg", picture_);
    write_file(root_ / "pictures/private.jpg", picture_);
    // Two links lead out of the permitted folder, one to a file and one to a folder, and a third
    // stays inside. Checking the text of the path alone would let the first two through.
    fs::create_symlink(root_ / "pictures/private.jpg", root_ / "data/captures/escape.jpg");
    fs::create_symlink(root_ / "pictures", root_ / "data/captures/escape-dir");
    fs::create_symlink(root_ / "data/captures/sub/inner.txt", root_ / "data/captures/alias.txt");
    // Only captures is permitted; captures-evil beside it shares the start of its name, and
    // pictures lies outside altogether.
    scope_.folders = {root_ / "data/captures"};
  }

  // What a page's file URL carries: "/" and the whole path as one encoded component.
  std::string url_for(const fs::path& path) const { return "/" + encode_component(path.string()); }
  HttpAnswer get(const fs::path& path, std::optional<std::string_view> range = std::nullopt) const {
    return serve_local_file(url_for(path), scope_, range);
  }

  vorn::testing::TempFolder folder_{"assets-test"};
  fs::path root_;
  std::string picture_;
  AssetScope scope_;
};

// 403 covers a path outside the scope, a link that leads out, any use of .. and a folder instead
// of a file. 404 is kept for a missing file inside the scope, where saying so reveals nothing
// about the rest of the disk. The .. rule applies even when the path would end up inside again, as
// in sub/../shot 1.jpg.
TEST_F(LocalFiles, ServesOnlyReadableFilesInsideTheScope) {
  const fs::path captures = root_ / "data/captures";
  struct Case {
    fs::path path;
    int status;
    std::string body;  // exact when not empty
  };
  const std::vector<Case> cases = {
      {captures / "shot 1.jpg", 200, picture_},
      {captures / "sub/inner.txt", 200, "inner"},
      {captures / "alias.txt", 200, "inner"},  // a symlink that stays inside is fine
      {root_ / "pictures/private.jpg", 403, ""},
      {root_ / "data/captures-evil/x.jpg", 403, ""},
      {captures / "escape.jpg", 403, ""},
      {captures / "escape-dir/private.jpg", 403, ""},
      {captures.string() + "/../../pictures/private.jpg", 403,
       "cannot traverse directory, rewrite the path without the use of `../`"},
      {captures.string() + "/sub/../shot 1.jpg", 403,
       "cannot traverse directory, rewrite the path without the use of `../`"},
      {captures / "missing.jpg", 404, "File does not exist at path: " + (captures / "missing.jpg").string()},
      {captures / "sub", 403, ""},
      {root_ / "pictures/missing.jpg", 403, ""},  // outside: refused without telling whether it exists
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const HttpAnswer a = get(c.path);
    EXPECT_EQ(a.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(a.body, c.body);
    }
    // Also catches an answer that has the right status but still carries the picture; 64 bytes are
    // enough to recognise it.
    if (c.status != 200) {
      EXPECT_EQ(a.body.find(picture_.substr(0, 64)), std::string::npos);
    }
  }

  const HttpAnswer ok = get(captures / "shot 1.jpg");
  EXPECT_EQ(header(ok, "content-type"), "image/jpeg");
  EXPECT_EQ(header(ok, "accept-ranges"), "bytes");
  EXPECT_EQ(header(get(captures / "sub/inner.txt"), "content-type"), "text/plain");
  // A path that is not encoded as one component arrives as a plain URL path.
  EXPECT_EQ(serve_local_file((captures / "shot%201.jpg").string(), scope_, std::nullopt).status, 200);
}

// Ends are inclusive, so 0-999 is 1000 bytes. A suffix counts from the end: -10 of 3000 starts at
// 2990, and -5000 is cut to the whole file. An end past the file is pulled back to 2999, which
// leaves 2900 bytes from 100. A start at or after 3000, or a suffix of 0, cannot be satisfied and
// gives 416 with the size.
TEST_F(LocalFiles, AnswersRangesWithTheRequestedBytes) {
  const fs::path file = root_ / "data/captures/shot 1.jpg";
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::uint64_t first, length;
  };
  const std::vector<Case> cases = {
      {"bytes=0-999", 206, "bytes 0-999/3000", 0, 1000},
      {"bytes=10-10", 206, "bytes 10-10/3000", 10, 1},
      {"bytes=2990-", 206, "bytes 2990-2999/3000", 2990, 10},
      {"bytes=-10", 206, "bytes 2990-2999/3000", 2990, 10},
      {"bytes=-5000", 206, "bytes 0-2999/3000", 0, 3000},
      {"bytes=100-999999", 206, "bytes 100-2999/3000", 100, 2900},
      {" bytes = 5-6 ", 206, "bytes 5-6/3000", 5, 2},
      {"bytes=3000-", 416, "bytes */3000", 0, 0},
      {"bytes=4000-5000", 416, "bytes */3000", 0, 0},
      {"bytes=-0", 416, "bytes */3000", 0, 0},
      {"bytes=5000-6000,-0", 416, "bytes */3000", 0, 0},
      {"bytes=5000-6000, 0-1", 206, "bytes 0-1/3000", 0, 2},  // unsatisfiable parts are dropped
      // Malformed headers are ignored: the whole file.
      {"bytes=abc", 200, "<none>", 0, 3000},
      {"bytes=9-1", 200, "<none>", 0, 3000},
      {"items=0-1", 200, "<none>", 0, 3000},
      {"bytes=", 200, "<none>", 0, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const HttpAnswer a = get(file, c.range);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(header(a, "content-range"), c.content_range);
    EXPECT_EQ(header(a, "accept-ranges"), "bytes");
    EXPECT_EQ(header(a, "content-type"), "image/jpeg");
    // For 416 the length is 0, so this also demands an empty body; for an ignored header it is the
    // whole 3000 bytes.
    EXPECT_EQ(a.body, picture_.substr(c.first, c.length));
  }
}

TEST_F(LocalFiles, SeveralRangesMakeAMultipartBody) {
  // Three ranges with uneven spacing. The suffix -6 resolves to 2994-2999, and the parts keep the
  // order of the request.
  const HttpAnswer a = get(root_ / "data/captures/shot 1.jpg", "bytes=0-3, 100-199,-6");
  ASSERT_EQ(a.status, 206);
  // The boundary is chosen by the server, so it is read from the header and then used to build the
  // expected body.
  const std::string type = header(a, "content-type");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  const std::string boundary = type.substr(prefix.size());
  ASSERT_FALSE(boundary.empty());

  std::string expected;
  // Each part starts with the boundary, its own type and range, and a blank line. The length is
  // last - first + 1, so 0-3 takes 4 bytes.
  for (auto [first, last] : {std::pair{0, 3}, std::pair{100, 199}, std::pair{2994, 2999}}) {
    expected += "--" + boundary + "\r\ncontent-type: image/jpeg\r\ncontent-range: bytes " + std::to_string(first) +
                "-" + std::to_string(last) + "/3000\r\n\r\n" + picture_.substr(first, last - first + 1) + "\r\n";
  }
  // The closing boundary has two extra dashes; without it a reader cannot tell a finished body
  // from a cut one.
  expected += "--" + boundary + "--\r\n";
  EXPECT_EQ(a.body, expected);
}

// A file of size 0 has no byte 0, so even 0-10 is out of range, while a request without a range
// still succeeds.
TEST_F(LocalFiles, EmptyFileHasNoSatisfiableRange) {
  write_file(root_ / "data/captures/empty.mp3", "");
  EXPECT_EQ(get(root_ / "data/captures/empty.mp3").status, 200);
  const HttpAnswer a = get(root_ / "data/captures/empty.mp3", "bytes=0-10");
  EXPECT_EQ(a.status, 416);
  EXPECT_EQ(header(a, "content-range"), "bytes */0");
}

// The build tool, next to this binary in the build tree; skipped when only this target was built.
fs::path embed_tool() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().parent_path().parent_path() / "tools" / "embed_assets";
}

// Goes through the shell, so callers must quote their paths. The result is the raw status from
// std::system, not an exit code; compare it with 0 and nothing else.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EmbedTool, WritesASortedTableThatServesTheFiles) {
  const fs::path tool = embed_tool();
  if (!fs::exists(tool)) GTEST_SKIP() << "embed_assets is not built";
  const vorn::testing::TempFolder temp("embed-test");
  const fs::path& dir = temp.path();
  fs::create_directories(dir / "dist/assets");
  fs::create_directories(dir / "out");
  write_file(dir / "dist/index.html", kIndex);
  write_file(dir / "dist/assets/main-1.js", kScript);
  write_file(dir / "dist/assets/inter-latin.woff2", kWoff2);
  // A name with quotes and spaces checks that the tool escapes keys when it writes them as C++
  // string literals.
  write_file(dir / "dist/a \"quoted\" name.txt", "q");
  const fs::path cpp = dir / "out/table.cpp", blob = dir / "out/blob.bin";
  const std::string command =
      tool.string() + " '" + (dir / "dist").string() + "' '" + cpp.string() + "' '" + blob.string() + "'";
  ASSERT_EQ(run(command), 0);

  const std::string source = slurp(cpp), packed = slurp(blob);
  // The blob is pulled in by the assembler from inside a C++ string, so its quotes appear escaped
  // in the source. The path must be the one given on the command line.
  EXPECT_THAT(source, HasSubstr(".incbin \\\"" + blob.string() + "\\\""));
  EXPECT_THAT(source, HasSubstr(".pushsection .rodata"));
  // Captures the key, the offset into the blob and the size. The key part accepts a backslash with
  // the character after it, so an escaped quote does not end it. The raw string needs its own
  // delimiter because the pattern contains a parenthesis followed by a quote.
  const std::regex entry_re(R"re(\{"((?:[^"\\]|\\.)*)"sv, \{kBlob \+ (\d+), (\d+)\}\})re");
  std::vector<std::string> keys;
  std::vector<EmbeddedAsset> table;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry_re); it != std::sregex_iterator(); ++it) {
    keys.push_back((*it)[1]);
    const auto offset = std::stoul((*it)[2]), size = std::stoul((*it)[3]);
    // Checked before subspan, which is undefined when the range reaches past the blob.
    ASSERT_LE(offset + size, packed.size());
    table.push_back({keys.back(), bytes_of(packed).subspan(offset, size)});
  }
  // Proves the order that the lookup depends on. A space sorts before s, so the quoted name comes
  // ahead of /assets; its key is still in escaped form, as it stands in the source.
  EXPECT_EQ(keys, (std::vector<std::string>{R"(/a \"quoted\" name.txt)", "/assets/inter-latin.woff2",
                                            "/assets/main-1.js", "/index.html"}));
  // The escaped key is no real key, so serve only the others through the parsed table.
  table.erase(table.begin());
  for (auto [url, bytes] : {std::pair{"/", &kIndex}, std::pair{"/assets/main-1.js", &kScript},
                            std::pair{"/assets/inter-latin.woff2", &kWoff2}}) {
    auto served = serve_app_asset(table, url);
    ASSERT_TRUE(served.has_value()) << url;
    EXPECT_EQ(served->bytes, *bytes) << url;
  }

  // Unchanged input: the outputs are left alone, so nothing downstream rebuilds.
  const auto cpp_time = fs::last_write_time(cpp), blob_time = fs::last_write_time(blob);
  // Moving both times an hour back makes a rewrite visible even where file times are coarse: a
  // second run within the same tick could otherwise leave an equal time.
  fs::last_write_time(cpp, cpp_time - std::chrono::hours(1));
  fs::last_write_time(blob, blob_time - std::chrono::hours(1));
  ASSERT_EQ(run(command), 0);
  EXPECT_EQ(fs::last_write_time(cpp), cpp_time - std::chrono::hours(1));
  EXPECT_EQ(fs::last_write_time(blob), blob_time - std::chrono::hours(1));

  // No pages yet: an empty table, and still success.
  ASSERT_EQ(run(tool.string() + " '" + (dir / "missing").string() + "' '" + cpp.string() + "' '" + blob.string() + "'"),
            0);
  // The table function must still be generated, so that a program built without pages links, and
  // the old blob must be emptied and not left behind.
  EXPECT_THAT(slurp(cpp), HasSubstr("embedded_assets() { return {}; }"));
  EXPECT_EQ(fs::file_size(blob), 0u);

  // An output that cannot be written is an error.
  EXPECT_NE(run(tool.string() + " '" + (dir / "dist").string() + "' '" + (dir / "no/such/t.cpp").string() + "' '" +
                (dir / "no/such/b.bin").string() + "'"),
            0);
}

}  // namespace
}  // namespace vorn::shell
