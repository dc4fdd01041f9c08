/*
 * Holds a download in a temporary file of its own and moves it over the program. Bytes go in
 * through append, can be read back through map_all, and leave through install_over, which ends
 * this object's hold on the file. The path, descriptor and mapping have one owner at a time. A
 * non-empty path_ means the file is still ours to unlink, so the destructor removes whatever was
 * not installed.
 */
#include "updater/package_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.hpp"

namespace vorn::updater {

namespace fs = std::filesystem;

namespace {

std::string why(const char* what, int error) { return std::string(what) + ": " + files::os_error_text(error); }

}  // namespace

Result<PackageFile> PackageFile::create(const fs::path& folder) {
  // mkostemp writes the chosen name over the six X's in this string, which afterwards holds the
  // real path.
  std::string pattern = (folder / ".talvenix-update-XXXXXX").string();
  // mkostemp creates with O_EXCL and mode 0600.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(why("cannot create the update file", errno));
  return PackageFile(fs::path(pattern), fd);
}

// The moved-from object keeps no descriptor, mapping or path, so its destructor closes and unlinks
// nothing. path_ is cleared by hand because a moved-from path has no promised value.
PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), size_(other.size_), map_(other.map_), mapped_(other.mapped_) {
  other.fd_ = -1;
  other.map_ = nullptr;
  other.path_.clear();
}

PackageFile::~PackageFile() { discard(); }

void PackageFile::unmap() {
  if (map_) ::munmap(map_, mapped_);
  map_ = nullptr;
}

// Can run twice, as when the destructor follows a failed install: each resource is marked gone
// once released.
void PackageFile::discard() {
  unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Status PackageFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(why("cannot write the update file", errno));
    }
    // A write may take only part of the span: if 3000 of 8192 bytes go out, the loop goes on with
    // the other 5192.
    bytes = bytes.subspan(static_cast<size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return ok();
}

Result<std::span<const std::uint8_t>> PackageFile::map_all() {
  unmap();
  // mmap refuses a length of zero, so an empty file gives an empty span.
  if (size_ == 0) return std::span<const std::uint8_t>();
  void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (map == MAP_FAILED) return fail(why("cannot read the update file", errno));
  map_ = map;
  mapped_ = size_;
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(map), size_);
}

Status PackageFile::flush() {
  if (::fdatasync(fd_) != 0) return fail(why("cannot flush the update", errno));
  return ok();
}

Status PackageFile::copy_beside(const fs::path& target) {
  auto copy = VORN_TRY(PackageFile::create(target.parent_path()));
  std::vector<std::uint8_t> buffer(1 << 20);
  // pread takes its own offset, since append has left the descriptor's position at the end of the
  // file.
  for (off_t at = 0;;) {
    auto got = ::pread(fd_, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(why("cannot read the update file", errno));
    if (got == 0) break;
    VORN_CHECK(copy.append({buffer.data(), static_cast<size_t>(got)}));
    at += got;
  }
  // The copy lies in target's own folder, so this rename normally stays within one file system.
  // install_over also gives the copy its mode and flushes it.
  return std::move(copy).install_over(target);
}

Status PackageFile::install_over(const fs::path& target) && {
  unmap();
  struct stat current {};
  Status done = ok();
  if (::stat(target.c_str(), &current) != 0)
    done = fail(why("cannot read the program's mode", errno));
  else if (::fchmod(fd_, current.st_mode & 07777) != 0)
    done = fail(why("cannot set the update's mode", errno));
  else if (::fsync(fd_) != 0)
    done = fail(why("cannot flush the update", errno));
  else if (::rename(path_.c_str(), target.c_str()) != 0) {
    // Downloaded on another file system: a copy beside the program is renamed instead.
    if (errno == EXDEV) {
      done = copy_beside(target);
      discard();
      return done;
    }
    done = fail(why("cannot replace the program", errno));
  }
  if (!done) {
    discard();
    return done;
  }
  path_.clear();  // it is the program now
  ::close(fd_);
  fd_ = -1;
  // The rename is durable once the folder is flushed.
  if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok();
}

}  // namespace vorn::updater
