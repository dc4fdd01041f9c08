#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vorn::files {

// The whole file as bytes.
Result<std::string> read(const std::filesystem::path& path);

// Writes `bytes` to `temp`, flushes it to disk and renames it over `path`. `mode` applies to a newly
// created temporary file (0600 for secrets). The temporary file stays behind when the rename fails.
Status write_atomic(const std::filesystem::path& path, const std::filesystem::path& temp, std::string_view bytes,
                    unsigned mode = 0644);

// Same, with the temporary file named `path` + ".tmp".
Status write_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// The operating system's text for an errno value, with the number: "Permission denied (os error 13)".
std::string os_error_text(int error_number);

}  // namespace vorn::files
