#include "shell/assets.hpp"

#include <brotli/decode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "core/files.hpp"
#include "core/log.hpp"
#include "core/random.hpp"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "vorn_lib";

// A URL path may still carry its query or fragment; a literal '?' or '#' in a name arrives encoded.
std::string_view without_query(std::string_view url_path) { return url_path.substr(0, url_path.find_first_of("?#")); }

std::string normalised_key(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return "/" + std::string(path);
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

Result<std::string> decompress(const EmbeddedAsset& asset) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return fail("cannot create a brotli decoder");
  const std::uint8_t* next_in = asset.compressed.data();
  std::size_t avail_in = asset.compressed.size();
  std::string out;
  std::size_t chunk = std::max<std::size_t>(asset.compressed.size() * 4, 4096);
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + chunk);
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    std::size_t avail_out = chunk;
    const auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.resize(used + chunk - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return fail("corrupt asset " + std::string(asset.key) + ": bytes after the stream end");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        chunk = std::min<std::size_t>(chunk * 2, std::size_t{64} << 20);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail("corrupt asset " + std::string(asset.key) + ": truncated stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail("corrupt asset " + std::string(asset.key) + ": " +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

bool has_prefix(std::string_view content, std::string_view magic, std::size_t at = 0) {
  return content.size() >= at + magic.size() && content.substr(at, magic.size()) == magic;
}

std::uint8_t byte_at(std::string_view content, std::size_t i) { return static_cast<std::uint8_t>(content[i]); }

// Only formats with a real magic number; text is left to the extension.
std::optional<std::string_view> sniff(std::string_view c) {
  using namespace std::string_view_literals;
  if (has_prefix(c, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (has_prefix(c, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (has_prefix(c, "GIF87a"sv) || has_prefix(c, "GIF89a"sv)) return "image/gif";
  if (has_prefix(c, "RIFF"sv) && has_prefix(c, "WEBP"sv, 8)) return "image/webp";
  if (has_prefix(c, "RIFF"sv) && has_prefix(c, "WAVE"sv, 8)) return "audio/wav";
  if (has_prefix(c, "RIFF"sv) && has_prefix(c, "AVI "sv, 8)) return "video/x-msvideo";
  if (has_prefix(c, "wOF2"sv) || has_prefix(c, "wOFF"sv)) return "application/font-woff";
  if (has_prefix(c, "\x00\x01\x00\x00\x00"sv) || has_prefix(c, "OTTO"sv) || has_prefix(c, "true\x00"sv))
    return "application/font-sfnt";
  if (has_prefix(c, "%PDF-"sv)) return "application/pdf";
  if (has_prefix(c, "ID3"sv)) return "audio/mpeg";
  if (c.size() >= 2 && byte_at(c, 0) == 0xff && (byte_at(c, 1) & 0xe0) == 0xe0) {
    const int version = (byte_at(c, 1) >> 3) & 3, layer = (byte_at(c, 1) >> 1) & 3;
    if (layer == 0) return "audio/aac";  // ADTS
    if (version != 1) return "audio/mpeg";
  }
  if (has_prefix(c, "OggS"sv)) return "audio/ogg";
  if (has_prefix(c, "fLaC"sv)) return "audio/flac";
  if (has_prefix(c, "ftyp"sv, 4)) {
    if (has_prefix(c, "M4A "sv, 8)) return "audio/mp4";
    if (has_prefix(c, "qt  "sv, 8)) return "video/quicktime";
    if (has_prefix(c, "avif"sv, 8)) return "image/avif";
    if (has_prefix(c, "heic"sv, 8) || has_prefix(c, "mif1"sv, 8)) return "image/heif";
    return "video/mp4";
  }
  if (has_prefix(c, "\x1a\x45\xdf\xa3"sv))
    return c.substr(0, 64).find("webm") != std::string_view::npos ? "video/webm" : "video/x-matroska";
  if (has_prefix(c, "\x00\x00\x01\x00"sv) && c.size() >= 6 && byte_at(c, 4) + byte_at(c, 5) > 0)
    return "image/vnd.microsoft.icon";
  if (has_prefix(c, "BM"sv) && c.size() >= 18 && has_prefix(c, "\x00\x00\x00\x00"sv, 6)) {
    const unsigned dib = byte_at(c, 14) | byte_at(c, 15) << 8 | byte_at(c, 16) << 16 | byte_at(c, 17) << 24;
    if (dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 108 || dib == 124) return "image/bmp";
  }
  if (has_prefix(c,
                 "\x00"
                 "asm"sv))
    return "application/wasm";
  if (has_prefix(c, "PK\x03\x04"sv)) return "application/zip";
  if (has_prefix(c, "\x1f\x8b"sv)) return "application/gzip";
  if (has_prefix(c, "SQLite format 3\x00"sv)) return "application/vnd.sqlite3";
  return std::nullopt;
}

std::string_view by_extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::ranges::transform(ext, ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "text/html";
}

// ---- local files ----

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

HttpAnswer text_answer(int status, std::string body) {
  HttpAnswer a;
  a.status = status;
  a.headers.emplace_back("content-type", "text/plain");
  a.body = std::move(body);
  return a;
}

// Reads [offset, offset + length) and appends it to `out`.
Status read_span(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + start + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      out.resize(start);
      return fail(files::os_error_text(errno));
    }
    if (n == 0) break;  // the file shrank under us
    done += static_cast<std::size_t>(n);
  }
  out.resize(start + done);
  return ok();
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// More ranges than this and the header is ignored: no page needs them, and each costs a read.
constexpr std::size_t kMaxRanges = 32;

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// nullopt: the header is malformed (or asks too much) and is ignored; an empty list: nothing satisfiable.
std::optional<std::vector<ByteRange>> parse_ranges(std::string_view header, std::uint64_t size) {
  header = trim(header);
  const auto eq = header.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string unit(trim(header.substr(0, eq)));
  std::ranges::transform(unit, unit.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (unit != "bytes") return std::nullopt;
  std::vector<ByteRange> ranges;
  std::string_view rest = header.substr(eq + 1);
  std::size_t count = 0;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view spec = trim(rest.substr(0, comma));
    if (!spec.empty()) {
      if (++count > kMaxRanges) return std::nullopt;
      const auto dash = spec.find('-');
      if (dash == std::string_view::npos) return std::nullopt;
      const std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
      if (a.empty()) {  // suffix: the last n bytes
        const auto n = parse_number(b);
        if (!n) return std::nullopt;
        if (*n > 0 && size > 0) ranges.push_back({size > *n ? size - *n : 0, size - 1});
      } else {
        const auto first = parse_number(a);
        if (!first) return std::nullopt;
        std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
        if (!b.empty()) {
          const auto parsed = parse_number(b);
          if (!parsed || *parsed < *first) return std::nullopt;
          last = *parsed;
        }
        if (*first < size) ranges.push_back({*first, std::min(last, size - 1)});
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (count == 0) return std::nullopt;
  return ranges;
}

std::string content_range(const ByteRange& r, std::uint64_t size) {
  return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size);
}

std::string make_boundary() {
  std::array<std::uint8_t, 12> bytes{};
  random::fill(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "vorn-";
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool has_parent_step(const fs::path& path) {
  return std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; });
}

}  // namespace

// ---- app origin ----

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view key) {
  const auto it = std::ranges::lower_bound(table, key, {}, &EmbeddedAsset::key);
  return it != table.end() && it->key == key ? &*it : nullptr;
}

Result<ServedAsset> serve_app_asset(std::span<const EmbeddedAsset> table, std::string_view url_path) {
  std::string_view raw = without_query(url_path);
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty())
    path = "index.html";
  else if (path.starts_with('/'))
    path.erase(0, 1);

  std::string key = normalised_key(path);
  const EmbeddedAsset* found = find_asset(table, key);
  if (!found) {
    log::debug(kLogTarget, "Asset `{}` not found; fallback to {}.html", path, path);
    key = normalised_key(path + ".html");
    found = find_asset(table, key);
  }
  if (!found) {
    log::debug(kLogTarget, "Asset `{}` not found; fallback to {}/index.html", path, path);
    key = normalised_key(path + "/index.html");
    found = find_asset(table, key);
  }
  if (!found) {
    log::debug(kLogTarget, "Asset `{}` not found; fallback to index.html", path);
    key = "/index.html";
    found = find_asset(table, key);
  }
  if (!found) return fail("asset not found: " + path);

  ServedAsset served;
  served.bytes = VORN_TRY(decompress(*found));
  served.content_type = content_type_for(key, served.bytes);
  return served;
}

std::string content_type_for(std::string_view path, std::string_view content) {
  if (!path.ends_with(".svg"))
    if (auto type = sniff(content)) return std::string(*type);
  return std::string(by_extension(path));
}

// ---- asset protocol ----

bool AssetScope::admits(const fs::path& canonical) const {
  if (!canonical.is_absolute()) return false;
  // An empty or relative folder would admit whatever the working folder holds.
  return std::ranges::any_of(folders, [&](const fs::path& folder) {
    return folder.is_absolute() && files::inside(canonical, folder, files::FolderItself::Included);
  });
}

HttpAnswer serve_local_file(std::string_view encoded_path, const AssetScope& scope,
                            std::optional<std::string_view> range_header) {
  std::string decoded = percent_decode(without_query(encoded_path));
  // The URL's own "/" in front of an encoded absolute path.
  if (decoded.starts_with("//")) decoded.erase(0, 1);
  if (decoded.find('\0') != std::string::npos) return text_answer(403, "invalid path");
  const fs::path path(decoded);
  if (has_parent_step(path))
    return text_answer(403, "cannot traverse directory, rewrite the path without the use of `../`");

  // Scope before existence, so that a refusal does not tell which files exist elsewhere.
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) return text_answer(403, "cannot resolve " + decoded + ": " + files::os_error_text(ec.value()));
  if (!scope.admits(canonical)) {
    log::debug(kLogTarget, "asset protocol not configured to allow the path: {}", decoded);
    return text_answer(403, "asset protocol not configured to allow the path: " + decoded);
  }

  // The resolved path holds no symlink; O_NOFOLLOW refuses one swapped in since.
  Fd file(::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return text_answer(404, "File does not exist at path: " + decoded);
    return text_answer(403, "cannot read " + decoded + ": " + files::os_error_text(e));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0)
    return text_answer(403, "cannot read " + decoded + ": " + files::os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return text_answer(403, "not a regular file: " + decoded);
  const auto size = static_cast<std::uint64_t>(info.st_size);

  std::string head;
  if (auto s = read_span(file.fd, 0, std::min<std::uint64_t>(size, 512), head); !s)
    return text_answer(403, "cannot read " + decoded + ": " + s.error().message);
  const std::string type = content_type_for(canonical.native(), head);

  HttpAnswer answer;
  answer.headers.emplace_back("accept-ranges", "bytes");
  const auto ranges = range_header ? parse_ranges(*range_header, size) : std::nullopt;
  if (!ranges) {
    answer.headers.emplace_back("content-type", type);
    if (auto s = read_span(file.fd, 0, size, answer.body); !s)
      return text_answer(403, "cannot read " + decoded + ": " + s.error().message);
    return answer;
  }
  if (ranges->empty()) {
    answer.status = 416;
    answer.headers.emplace_back("content-type", type);
    answer.headers.emplace_back("content-range", "bytes */" + std::to_string(size));
    return answer;
  }

  answer.status = 206;
  if (ranges->size() == 1) {
    const ByteRange& r = ranges->front();
    answer.headers.emplace_back("content-type", type);
    answer.headers.emplace_back("content-range", content_range(r, size));
    if (auto s = read_span(file.fd, r.first, r.last - r.first + 1, answer.body); !s)
      return text_answer(403, "cannot read " + decoded + ": " + s.error().message);
    return answer;
  }

  const std::string boundary = make_boundary();
  answer.headers.emplace_back("content-type", "multipart/byteranges; boundary=" + boundary);
  for (const ByteRange& r : *ranges) {
    answer.body +=
        "--" + boundary + "\r\ncontent-type: " + type + "\r\ncontent-range: " + content_range(r, size) + "\r\n\r\n";
    if (auto s = read_span(file.fd, r.first, r.last - r.first + 1, answer.body); !s)
      return text_answer(403, "cannot read " + decoded + ": " + s.error().message);
    answer.body += "\r\n";
  }
  answer.body += "--" + boundary + "--\r\n";
  return answer;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vorn::shell
