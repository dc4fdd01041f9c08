#pragma once
// The collection database inside an Anki package: note types, decks, cards and notes, in the newer
// table layout or the legacy JSON documents of `col`.
#include <string>
#include <string_view>

#include "anki/package.hpp"
#include "core/result.hpp"

namespace vorn::anki {

// Reads the SQLite collection at `path` (opened read-only, never written). Errors carry the texts the
// import page shows.
Result<AnkiPackage> read_anki_collection(const std::string& path);

// Byte-exact, case-sensitive substring test.
bool contains_text(std::string_view pattern, std::string_view text);

}  // namespace vorn::anki
