#include "anki/package_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zstd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "anki/collection.hpp"
#include "anki/private_temp.hpp"
#include "core/files.hpp"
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

// Where a collection is written as it is taken out: a new private file, counted against the size cap,
// so a collection of any size passes through a fixed amount of memory.
class Sink {
 public:
  Sink(const fs::path& file, const Limits& limits) : file_(file), limits_(limits) {}
  ~Sink() {
    if (fd_ >= 0) ::close(fd_);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  Status open() {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return fail(files::os_error_text(errno));
    return ok();
  }
  Status write(std::string_view bytes) {
    written_ += bytes.size();
    if (written_ > limits_.max_collection_bytes) return too_large(limits_);
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(files::os_error_text(errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
  }
  // Starts over, for the next member after one that could not be read.
  Status discard() {
    written_ = 0;
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return fail(files::os_error_text(errno));
    return ok();
  }
  Status close() {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(files::os_error_text(errno));
    return ok();
  }

 private:
  fs::path file_;
  const Limits& limits_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
};

// Feeds zstd frames, one after another, to the sink; an empty input or one that stops inside a frame
// is "incomplete frame".
class ZstdStream {
 public:
  Status open() {
    ctx_.reset(ZSTD_createDCtx());
    if (!ctx_) return fail("cannot decompress collection.anki21b");
    out_.resize(ZSTD_DStreamOutSize());
    return ok();
  }
  Status feed(std::string_view input, Sink& sink) {
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    bool output_full = false;
    while (in.pos < in.size || output_full) {
      if (last_ == 0) ZSTD_DCtx_reset(ctx_.get(), ZSTD_reset_session_only);
      ZSTD_outBuffer out{out_.data(), out_.size(), 0};
      last_ = ZSTD_decompressStream(ctx_.get(), &out, &in);
      if (ZSTD_isError(last_)) return fail("cannot decompress collection.anki21b");  // cause: ZSTD_getErrorName
      VORN_CHECK(sink.write({out_.data(), out.pos}));
      // A frame that ended is flushed whole, even when its last bytes filled the buffer exactly.
      output_full = out.pos == out.size && last_ != 0;
    }
    return ok();
  }
  Status finish() const {
    if (last_ != 0) return fail("cannot decompress collection.anki21b");  // cause: incomplete frame
    return ok();
  }

 private:
  std::unique_ptr<ZSTD_DCtx, DctxFree> ctx_;
  std::string out_;
  size_t last_ = 1;  // nonzero: no frame has ended yet
};

// Writes the member's decompressed bytes to the sink; false when it is absent or cannot be read
// (encrypted, another compression method, damaged data, a failed integrity check), so the next name is
// tried. Only a member over the size cap, or a zstd stream that does not decode, is an error.
Result<bool> copy_package_entry(zip_t* archive, const char* name, bool zstd, Sink& sink, const Limits& limits) {
  zip_int64_t index = zip_name_locate(archive, name, ZIP_FL_ENC_RAW);
  if (index < 0) return false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return false;
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) return false;
  if (!(stat.valid & ZIP_STAT_COMP_METHOD) || (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE))
    return false;
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limits.max_collection_bytes) return too_large(limits);

  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) return false;
  ZstdStream stream;
  if (zstd) VORN_CHECK(stream.open());
  std::string chunk(std::size_t{1} << 20, '\0');
  std::uint64_t read = 0;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
    if (n < 0) {
      VORN_CHECK(sink.discard());
      return false;
    }
    if (n == 0) break;
    read += static_cast<std::uint64_t>(n);
    if (read > limits.max_collection_bytes) return too_large(limits);  // the header may understate it
    std::string_view bytes(chunk.data(), static_cast<size_t>(n));
    if (zstd)
      VORN_CHECK(stream.feed(bytes, sink));
    else
      VORN_CHECK(sink.write(bytes));
  }
  if (zstd) VORN_CHECK(stream.finish());
  return true;
}

// An archive is refused before any member is read when it lists more entries than the limit allows.
Result<Archive> checked(Archive archive, const Limits& limits) {
  zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  if (entries < 0) return fail("not a valid .apkg (zip) file");
  if (static_cast<std::uint64_t>(entries) > limits.max_entries)
    return fail("package has too many entries: " + std::to_string(entries) + " (the limit is " +
                std::to_string(limits.max_entries) + ")");
  return archive;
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
  return checked(std::move(archive), limits);
}

// Opens a package held in memory; the archive reads `bytes` in place, which must outlive it.
Result<Archive> open_archive(std::span<const std::uint8_t> bytes, const Limits& limits) {
  // libzip takes an empty buffer for a new, empty archive; an empty file is no package.
  if (bytes.empty()) return fail("not a valid .apkg (zip) file");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) return fail("not a valid .apkg (zip) file");
  zip_error_init(&error);
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);  // only an opened archive takes the source over
    return fail("not a valid .apkg (zip) file");
  }
  return checked(std::move(archive), limits);
}

// Writes the collection from the first member that can be read, newest layout first, to `file`.
Status extract_collection(zip_t* archive, const fs::path& file, const Limits& limits) {
  Sink sink(file, limits);
  VORN_CHECK(sink.open());
  bool found = VORN_TRY(copy_package_entry(archive, "collection.anki21b", true, sink, limits));
  for (const char* name : {"collection.anki21", "collection.anki2"})
    if (!found) found = VORN_TRY(copy_package_entry(archive, name, false, sink, limits));
  if (!found) return fail("no Anki collection found in package");
  return sink.close();
}

// The collection goes straight to a private file as it is decompressed: a small package may hold a
// collection of gigabytes, which must not pass through memory.
Result<AnkiPackage> read_archive(Archive archive, const Limits& limits) {
  auto folder = VORN_TRY(PrivateFolder::create());
  fs::path file = folder.path() / ("vorn-anki-" + random::uuid_v4() + ".sqlite");
  VORN_CHECK(extract_collection(archive.get(), file, limits));
  archive.reset();
  return read_anki_collection(file.string());
}

}  // namespace

Result<AnkiPackage> read_apkg_package(const std::string& path, const Limits& limits) {
  return read_archive(VORN_TRY(open_archive(path, limits)), limits);
}

Result<AnkiPackage> read_apkg_bytes(std::span<const std::uint8_t> bytes, const Limits& limits) {
  return read_archive(VORN_TRY(open_archive(bytes, limits)), limits);
}

}  // namespace vorn::anki
