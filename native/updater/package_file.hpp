#pragma once
// The downloaded release on disk: a file made exclusively, readable by us alone, and the install that
// puts it in the program's place (renamed, or copied beside the program first from another file system).
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.hpp"

namespace vorn::updater {

class PackageFile {
 public:
  // A new, empty file in `folder`, created exclusively with mode 0600.
  static Result<PackageFile> create(const std::filesystem::path& folder);
  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&&) = delete;
  // Removes the file unless it was installed.
  ~PackageFile();

  const std::filesystem::path& path() const { return path_; }
  Status append(std::span<const std::uint8_t> bytes);
  // Every byte written so far, read back through the open descriptor (what was written is what is checked).
  Result<std::span<const std::uint8_t>> map_all();
  // Lets go of what `map_all` mapped.
  void unmap();
  // Writes the bytes through to the disk now, so the install's own flush has little left to do.
  Status flush();

  // Gives the file `target`'s mode, flushes it, renames it over `target` and flushes the folder. On a
  // failure nothing is replaced and the file is removed.
  Status install_over(const std::filesystem::path& target) &&;

 private:
  Status copy_beside(const std::filesystem::path& target);
  PackageFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void discard();

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  void* map_ = nullptr;
  std::uint64_t mapped_ = 0;
};

}  // namespace vorn::updater
