#pragma once
// Temporary files for untrusted content: a folder of our own (mode 0700) under the user's temporary
// folder, files in it created exclusively with mode 0600, and the whole folder removed when it goes.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vorn::anki {

class PrivateFolder {
 public:
  // A new folder "vorn-anki-XXXXXX" under $TMPDIR (or /tmp).
  static Result<PrivateFolder> create();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();  // removes the folder and whatever is in it; a failure changes nothing for the caller

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Writes `bytes` to a new file at `path` (O_EXCL, O_NOFOLLOW, mode 0600); an existing file is an error.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vorn::anki
