#pragma once
// An Anki package (.apkg or .colpkg): a zip archive holding the collection database under one of three
// member names, the newest of them compressed with zstd.
#include <cstdint>
#include <span>
#include <string>

#include "anki/limits.hpp"
#include "anki/package.hpp"
#include "core/result.hpp"

namespace vorn::anki {

// Reads the package at `path`: takes the collection out into a private temporary file (removed before
// returning, on every path) and reads it. Blocking.
Result<AnkiPackage> read_apkg_package(const std::string& path, const Limits& limits = {});

// Reads a package from its bytes, for a page in a browser, which has a file but no path to give: the
// same checks, limits and private temporary file as a package on disk. Blocking.
Result<AnkiPackage> read_apkg_bytes(std::span<const std::uint8_t> bytes, const Limits& limits = {});

}  // namespace vorn::anki
