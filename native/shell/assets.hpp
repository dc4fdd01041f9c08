#pragma once
// The embedded asset table (the built pages, brotli-compressed into the program) and the two ways
// pages get bytes: the app origin and the asset protocol for local files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vorn::shell {

struct EmbeddedAsset {
  std::string_view key;                      // "/index.html"
  std::span<const std::uint8_t> compressed;  // one brotli stream
};

// Generated at build time from web/dist, sorted by key (library vorn_assets_embedded).
std::span<const EmbeddedAsset> embedded_assets();

// Exact look-up of a normalised key (with one leading "/").
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view key);

struct ServedAsset {
  std::string bytes;
  std::string content_type;
};

// The pages load from the app's own origin alone (its files, the asset protocol, IPC and, over http, its
// socket), plus inline pictures and fonts: text from models and imported files must never make the
// window reach another host. Styles may be inline (libraries set them); nothing else is. Workers may
// come from the page's own blobs (the celebration's confetti draws in one).
inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; "
    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

// Documents get the policy; other files do not need it.
inline bool is_document(std::string_view content_type) { return content_type.starts_with("text/html"); }

// Answers a request path of the app origin: query and fragment ignored, one trailing "/" dropped,
// percent-decoded, fallbacks ".html", "/index.html", "index.html" (each miss logged at debug),
// decompressed on every request. Fails with "asset not found: {path}" when even index.html is missing,
// and with "corrupt asset ..." when a stored stream does not decode.
Result<ServedAsset> serve_app_asset(std::span<const EmbeddedAsset> table, std::string_view url_path);

// Content type: the signature decides (unless the path ends in ".svg"), then the extension.
std::string content_type_for(std::string_view path, std::string_view content);

// Folders the asset protocol may read below, by files::inside with the folder itself counted ("/a/b"
// admits "/a/b" and "/a/b/c", not "/a/bc"); empty or relative folders admit nothing.
struct AssetScope {
  std::vector<std::filesystem::path> folders;
  bool admits(const std::filesystem::path& canonical) const;
};

struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // content-type included
  std::string body;
};

// Answers an asset-protocol request for a percent-encoded file path ("/" + the encoded absolute path,
// or the plain path), with an optional Range header. 403 for "..", out-of-scope (also when missing, so
// a refusal does not reveal what exists elsewhere), non-regular and unreadable files; 404 for missing
// ones in scope; 206 for ranges (one range: content-range; several: multipart/byteranges), 416 when
// none is satisfiable. A malformed Range header is ignored. Only the requested bytes are read.
HttpAnswer serve_local_file(std::string_view encoded_path, const AssetScope& scope,
                            std::optional<std::string_view> range_header);

std::string percent_decode(std::string_view text);

}  // namespace vorn::shell
