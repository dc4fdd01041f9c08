#include "core/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vorn::files {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(os_error_text(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail(os_error_text(errno));
  return buffer.str();
}

Status write_atomic(const std::filesystem::path& path, const std::filesystem::path& temp, std::string_view bytes,
                    unsigned mode) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error_text(errno));
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(os_error_text(e));
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(os_error_text(e));
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(os_error_text(errno));
  return ok();
}

Status write_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  auto temp = path;
  temp += ".tmp";
  return write_atomic(path, temp, bytes, mode);
}

}  // namespace vorn::files
