#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vorn::files {

// The whole file as bytes.
Result<std::string> read(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that a reader or a crash sees the old file or the new one, never a
// part: a temporary file of its own beside it (a fresh name, created exclusively, so saves running side
// by side never share one), flushed to disk, renamed over `path`, then the folder flushed so the rename
// itself survives a crash. `mode` is the new file's mode before the umask (0600 for secrets). On failure
// the temporary file is removed and `path` keeps its previous content.
Status write_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Same, for a file the user chose: an existing file keeps its permissions, and a symbolic link keeps
// pointing where it did (the file it names is replaced). A new file gets 0666 less the umask.
Status write_atomic_keeping_mode(const std::filesystem::path& path, std::string_view bytes);

// Whether the folder itself counts as inside it.
enum class FolderItself { Excluded, Included };

// Whether `path` lies inside `folder`, judged where both really are: each is made absolute and resolved
// ("." and ".." steps, symbolic links; a part that does not exist yet is taken as written), then compared
// component by component, so a sibling whose name merely begins with the folder's name is not inside and
// a link inside that points out is not either. An empty folder holds nothing.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder,
            FolderItself itself = FolderItself::Excluded);

// A name beside `file` for keeping a file the program cannot use: `<file>.<why>-<UTC time>`, with
// "-2", "-3", ... added when that name is taken.
std::filesystem::path aside_name(const std::filesystem::path& file, std::string_view why);

// The operating system's text for an errno value, with the number: "Permission denied (os error 13)".
std::string os_error_text(int error_number);

}  // namespace vorn::files
