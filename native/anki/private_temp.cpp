/*
 * Creates the private folder that is removed with its owning object, and writes new files that
 * never replace an existing one.
 */
#include "anki/private_temp.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "core/files.hpp"

namespace vorn::anki {

namespace fs = std::filesystem;

Result<PrivateFolder> PrivateFolder::create() {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  if (ec) root = "/tmp";
  // mkdtemp overwrites the six X's in place, so this string holds the real folder name afterwards.
  std::string pattern = (root / "vorn-anki-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(files::os_error_text(errno));
  return PrivateFolder(pattern);
}

// The source is left with an empty path, which its destructor skips; otherwise it would delete the
// folder the new owner still uses.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(files::os_error_text(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      int error = errno;
      ::close(fd);
      return fail(files::os_error_text(error));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return fail(files::os_error_text(errno));
  return ok();
}

}  // namespace vorn::anki
