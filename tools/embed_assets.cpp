// embed_assets <dist-dir> <out.cpp> <out.blob>
//
// Compresses every file of the built pages into one blob (one brotli stream per file) and writes a C++
// source that pulls the blob in with `.incbin` and defines the sorted asset table over it. Outputs are
// rewritten only when their content changes, so a page rebuild that changes nothing recompiles nothing.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Quality 11: about 3 s for ~2 MB of pages on one core, about 1 s spread over the cores, and some 7%
// smaller than quality 9.
constexpr int kQuality = 11;

struct Entry {
  std::string key;
  fs::path file;
  std::size_t offset = 0;
  std::size_t size = 0;
  std::size_t raw_size = 0;
};

struct IoError {
  std::string message;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError{"cannot open " + path.string()};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw IoError{"cannot read " + path.string()};
  return bytes;
}

std::optional<std::string> read_if_exists(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes through a temporary file and a rename, and not at all when the bytes are already there.
void write_if_changed(const fs::path& path, const std::string& bytes) {
  if (auto existing = read_if_exists(path); existing && *existing == bytes) return;
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw IoError{"cannot create " + temp.string()};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw IoError{"cannot write " + temp.string()};
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) throw IoError{"cannot rename " + temp.string() + " to " + path.string() + ": " + ec.message()};
}

std::string compress(const std::string& input, const fs::path& file) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only on overflow; an empty input still needs a byte or two
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(kQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw IoError{"brotli failed on " + file.string()};
  out.resize(size);
  return out;
}

// A C++ string literal; bytes outside printable ASCII as three-digit octal escapes, which cannot run
// into the next character.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '?') {  // '?' would start a trigraph in older modes
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// The blob's path inside the assembler's own quoted string.
std::string assembler_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Files are independent, so they are compressed in parallel; the first failure is reported.
std::vector<std::string> compress_all(std::vector<Entry>& entries) {
  std::vector<std::string> packed(entries.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::optional<IoError> failure;
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) {
      try {
        const std::string raw = read_all(entries[i].file);
        entries[i].raw_size = raw.size();
        packed[i] = compress(raw, entries[i].file);
      } catch (const IoError& e) {
        std::lock_guard lock(failure_lock);
        if (!failure) failure = e;
      } catch (const std::exception& e) {
        std::lock_guard lock(failure_lock);
        if (!failure) failure = IoError{entries[i].file.string() + ": " + e.what()};
      }
    }
  };
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(entries.size(), 1));
  {
    std::vector<std::jthread> pool;
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
  }
  if (failure) throw *failure;
  return packed;
}

std::vector<Entry> collect(const fs::path& dist) {
  std::vector<Entry> entries;
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return entries;
  fs::recursive_directory_iterator it(dist, fs::directory_options::follow_directory_symlink, ec);
  if (ec) throw IoError{"cannot list " + dist.string() + ": " + ec.message()};
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) throw IoError{"cannot list " + dist.string() + ": " + ec.message()};
    if (!it->is_regular_file(ec)) continue;
    Entry e;
    e.file = it->path();
    e.key = "/" + e.file.lexically_relative(dist).generic_string();
    entries.push_back(std::move(e));
  }
  if (ec) throw IoError{"cannot list " + dist.string() + ": " + ec.message()};
  std::ranges::sort(entries, {}, &Entry::key);
  return entries;
}

std::string table_source(const std::vector<Entry>& entries, const fs::path& blob, const fs::path& dist,
                         std::size_t blob_size) {
  std::ostringstream s;
  s << "// Generated by embed_assets from " << dist.generic_string() << "; do not edit.\n"
    << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n#include \"shell/assets.hpp\"\n\n";
  if (entries.empty()) {
    s << "// No built pages were found: the table is empty.\n"
      << "std::span<const vorn::shell::EmbeddedAsset> vorn::shell::embedded_assets() { return {}; }\n";
    return s.str();
  }
  const std::string quoted = assembler_quoted(fs::absolute(blob).string());
  s << "__asm__(\n"
    << "    \".pushsection .rodata\\n\"\n"
    << "    \".balign 16\\n\"\n"
    << "    \".local vorn_embedded_asset_blob\\n\"\n"
    << "    \".type vorn_embedded_asset_blob, @object\\n\"\n"
    << "    \"vorn_embedded_asset_blob:\\n\"\n"
    << "    " << literal(".incbin " + quoted + "\n") << "\n"
    << "    \".size vorn_embedded_asset_blob, . - vorn_embedded_asset_blob\\n\"\n"
    << "    \".popsection\\n\");\n\n"
    << "namespace {\n\n"
    << "extern \"C\" const std::uint8_t vorn_embedded_asset_blob[" << blob_size << "];\n"
    << "constexpr const std::uint8_t* kBlob = vorn_embedded_asset_blob;\n\n"
    << "using namespace std::string_view_literals;\n\n"
    << "// Sorted by key.\n"
    << "constinit const vorn::shell::EmbeddedAsset kAssets[] = {\n";
  for (const auto& e : entries)
    s << "    {" << literal(e.key) << "sv, {kBlob + " << e.offset << ", " << e.size << "}},\n";
  s << "};\n\n}  // namespace\n\n"
    << "std::span<const vorn::shell::EmbeddedAsset> vorn::shell::embedded_assets() { return kAssets; }\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_assets <dist-dir> <out.cpp> <out.blob>\n");
    return 2;
  }
  const fs::path dist = argv[1], out_cpp = argv[2], out_blob = argv[3];
  try {
    auto entries = collect(dist);
    if (entries.empty())
      std::fprintf(stderr, "embed_assets: warning: no files in %s; the asset table is empty\n", dist.c_str());

    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> packed = compress_all(entries);
    std::string blob;
    std::size_t raw_total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].offset = blob.size();
      entries[i].size = packed[i].size();
      raw_total += entries[i].raw_size;
      blob += packed[i];
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

    write_if_changed(out_blob, blob);
    write_if_changed(out_cpp, table_source(entries, out_blob, dist, blob.size()));
    if (!entries.empty())
      std::fprintf(stdout, "embed_assets: %zu files, %zu bytes stored in %zu (%lld ms)\n", entries.size(), raw_total,
                   blob.size(), static_cast<long long>(ms));
    return 0;
  } catch (const IoError& e) {
    std::fprintf(stderr, "embed_assets: %s\n", e.message.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_assets: %s\n", e.what());
  }
  return 1;
}
