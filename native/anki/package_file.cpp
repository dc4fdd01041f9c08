#include "anki/package_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "anki/collection.hpp"
#include "anki/private_temp.hpp"
#include "core/random.hpp"

namespace vorn::anki {

namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }  // opened read-only: nothing to write back
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct DctxFree {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::unexpected<Error> too_large(const Limits& limits) {
  return fail("package too large: its collection is over " + size_text(limits.max_collection_bytes));
}

// The member's whole, decompressed bytes; nullopt when it is absent or cannot be read (encrypted, another
// compression method, damaged data, a failed integrity check), so the next name is tried. Only a member
// over the size cap is an error.
Result<std::optional<std::string>> read_package_entry(zip_t* archive, const char* name, const Limits& limits) {
  zip_int64_t index = zip_name_locate(archive, name, ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::nullopt;
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) return std::nullopt;
  if (!(stat.valid & ZIP_STAT_COMP_METHOD) || (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE))
    return std::nullopt;
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limits.max_collection_bytes) return too_large(limits);

  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::nullopt;
  constexpr size_t kChunk = 1 << 20;
  std::string bytes;
  // Room for the declared size plus the one chunk that finds the end, so the buffer never moves.
  if (stat.valid & ZIP_STAT_SIZE) bytes.reserve(static_cast<size_t>(stat.size) + kChunk);
  size_t used = 0;
  for (;;) {
    bytes.resize(used + kChunk);
    zip_int64_t n = zip_fread(file.get(), bytes.data() + used, kChunk);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used > limits.max_collection_bytes) return too_large(limits);  // the header may understate it
  }
  bytes.resize(used);
  return bytes;
}

// Frames one after another decode into one result; an empty input or one that stops inside a frame
// is "incomplete frame".
Result<std::string> decompress_zstd(std::string_view input, const Limits& limits) {
  std::unique_ptr<ZSTD_DCtx, DctxFree> ctx(ZSTD_createDCtx());
  if (!ctx) return fail("cannot decompress collection.anki21b");
  std::string output;
  // A frame that states its size (within the cap) gets its buffer at once; the cap is checked as it grows.
  if (auto size = ZSTD_getFrameContentSize(input.data(), input.size());
      size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR && size <= limits.max_collection_bytes)
    output.reserve(static_cast<size_t>(size) + ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  const size_t chunk = ZSTD_DStreamOutSize();
  size_t last = 1;  // nonzero: no frame has ended yet
  bool output_full = false;
  while (in.pos < in.size || output_full) {
    if (last == 0) ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_only);
    const size_t used = output.size();
    output.resize(used + chunk);
    ZSTD_outBuffer out{output.data() + used, chunk, 0};
    last = ZSTD_decompressStream(ctx.get(), &out, &in);
    if (ZSTD_isError(last)) return fail("cannot decompress collection.anki21b");  // cause: ZSTD_getErrorName
    output.resize(used + out.pos);
    if (output.size() > limits.max_collection_bytes) return too_large(limits);
    output_full = out.pos == out.size;
  }
  if (last != 0) return fail("cannot decompress collection.anki21b");  // cause: incomplete frame
  return output;
}

// Opens the package for reading. A FIFO or device would block or never end, so only regular files
// are read (O_NONBLOCK keeps the open itself from waiting on a FIFO).
Result<Archive> open_archive(const std::string& path, const Limits& limits) {
  Fd fd(path.find('\0') == std::string::npos ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
  if (fd.get() < 0) return fail("cannot open " + path);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return fail("cannot open " + path);
  if (!S_ISREG(info.st_mode)) return fail("cannot open " + path + ": not a regular file");
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

  int error = 0;
  Archive archive(zip_fdopen(fd.get(), 0, &error));
  if (!archive) return fail("not a valid .apkg (zip) file");
  fd.release();  // the archive owns it now

  zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  if (entries < 0) return fail("not a valid .apkg (zip) file");
  if (static_cast<std::uint64_t>(entries) > limits.max_entries)
    return fail("package has too many entries: " + std::to_string(entries) + " (the limit is " +
                std::to_string(limits.max_entries) + ")");
  return archive;
}

// The collection's bytes from the first member that can be read, newest layout first.
Result<std::string> extract_collection(const std::string& path, const Limits& limits) {
  Archive archive = VORN_TRY(open_archive(path, limits));
  if (auto compressed = VORN_TRY(read_package_entry(archive.get(), "collection.anki21b", limits))) {
    archive.reset();
    return decompress_zstd(*compressed, limits);
  }
  for (const char* name : {"collection.anki21", "collection.anki2"})
    if (auto plain = VORN_TRY(read_package_entry(archive.get(), name, limits))) return std::move(*plain);
  return fail("no Anki collection found in package");
}

}  // namespace

Result<AnkiPackage> read_apkg_package(const std::string& path, const Limits& limits) {
  std::optional<PrivateFolder> folder;
  fs::path file;
  {
    // The archive and the bytes are released before SQLite reads the copy.
    std::string collection = VORN_TRY(extract_collection(path, limits));
    folder.emplace(VORN_TRY(PrivateFolder::create()));
    file = folder->path() / ("vorn-anki-" + random::uuid_v4() + ".sqlite");
    VORN_CHECK(write_new_file(file, collection));
  }
  return read_anki_collection(file.string());
}

}  // namespace vorn::anki
