/*
 * Reads whole files, replaces them atomically, and answers questions about paths. Both public
 * writers end in `replace`, which fills a temporary file beside the target, flushes and closes it,
 * renames it into place and then flushes the folder; they differ in how they choose the target and
 * its permissions. System call failures come back as results carrying the errno text.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "core/random.hpp"

namespace vorn::files {

namespace fs = std::filesystem;

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(os_error_text(errno));
  std::ostringstream buffer;
  // An empty file sets the fail bit on `buffer`, not on `in`, so it reads as an empty string
  // rather than an error.
  buffer << in.rdbuf();
  if (in.bad()) return fail(os_error_text(errno));
  return buffer.str();
}

namespace {

// The components of where `path` really is; nullopt when it cannot be resolved.
std::optional<std::vector<fs::path>> resolved_components(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> parts;
  for (const auto& part : resolved.lexically_normal())
    if (!part.empty()) parts.push_back(part);  // a trailing "/" leaves an empty last component
  return parts;
}

}  // namespace

bool inside(const fs::path& path, const fs::path& folder, FolderItself itself) {
  if (folder.empty() || path.empty()) return false;
  const auto outer = resolved_components(folder);
  const auto inner = resolved_components(path);
  // A path that cannot be resolved is never inside. The size test must precede `std::equal`, which
  // reads as many components from `inner` as `outer` has.
  if (!outer || !inner || outer->size() > inner->size()) return false;
  // For folder `/data/app` and path `/data/app2/x`, the third components `app` and `app2` differ,
  // so the path is outside although the text begins alike.
  if (!std::equal(outer->begin(), outer->end(), inner->begin())) return false;
  return inner->size() > outer->size() || itself == FolderItself::Included;
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // `write` may take only part of the data: if 60 of 100 bytes go out, the next round starts at
    // byte 60 with 40 left. A signal before any byte was written just means trying again.
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return ok();
}

std::string random_suffix() {
  std::uint8_t salt[8];
  random::fill(salt);
  std::string text = ".";
  // Each byte gives two hex digits, high half first, so 0xa7 becomes "a7" and the whole suffix is
  // a dot, 16 digits and ".tmp".
  for (std::uint8_t b : salt) text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 15];
  return text + ".tmp";
}

// A new file beside `path` under a name nobody else holds: O_EXCL fails rather than open another
// save's file (or a link planted under that name).
Result<std::pair<int, fs::path>> create_temporary(const fs::path& path, unsigned mode) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path temp = path;
    temp += random_suffix();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return std::pair{fd, temp};
    // Only a name collision is worth a new suffix; any other error would come back on each
    // attempt.
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
  return fail(os_error_text(EEXIST));
}

Status sync_folder(const fs::path& path) {
  fs::path folder = path.parent_path();
  // A bare file name has no parent path, and its folder is the current one.
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  int synced = ::fsync(fd);
  // Saved before `close`, which may overwrite errno.
  int error = errno;
  ::close(fd);
  if (synced != 0) return fail(os_error_text(error));
  return ok();
}

Status replace(const fs::path& path, std::string_view bytes, unsigned mode, std::optional<mode_t> exact_mode) {
  auto created = create_temporary(path, mode);
  if (!created) return std::unexpected(created.error());
  auto [fd, temp] = *created;
  auto written = [&, fd = fd]() -> Status {
    // The mode given to `open` is cut by the umask, so permissions that must match exactly are set
    // again on the open file.
    if (exact_mode && ::fchmod(fd, *exact_mode) != 0) return fail(os_error_text(errno));
    VORN_CHECK(write_all(fd, bytes));
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(fd) != 0) return fail(os_error_text(errno));
    return ok();
  }();
  // Closed on success and failure alike; a close error is reported only if nothing failed earlier.
  int closed = ::close(fd);
  int close_error = errno;
  if (written && closed != 0) written = fail(os_error_text(close_error));
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(os_error_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  return sync_folder(path);
}

}  // namespace

Status write_atomic(const fs::path& path, std::string_view bytes, unsigned mode) {
  return replace(path, bytes, mode, std::nullopt);
}

Status write_atomic_keeping_mode(const fs::path& path, std::string_view bytes) {
  fs::path target = path;
  std::error_code ec;
  // A rename over a symbolic link would replace the link itself, so the file it leads to becomes
  // the target.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  struct stat existing {};
  std::optional<mode_t> exact_mode;
  // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. When there
  // is no regular file yet, `exact_mode` stays empty and the umask applies.
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) exact_mode = existing.st_mode & 07777;
  return replace(target, bytes, 0666, exact_mode);
}

fs::path aside_name(const fs::path& file, std::string_view why) {
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  tm parts{};
  gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  std::string base = file.string() + "." + std::string(why) + "-" + stamp;
  std::error_code ec;
  fs::path name = base;
  // `symlink_status` does not follow links, so a dangling link also counts as a taken name. The
  // name is only chosen here, not created.
  for (int n = 2; fs::exists(fs::symlink_status(name, ec)); ++n) name = base + "-" + std::to_string(n);
  return name;
}

}  // namespace vorn::files
