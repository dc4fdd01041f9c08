#pragma once
// The library database's migrations, carried in the program (the scripts of schema/).
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::sql {

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view script;
};

// "init" (version 1), "sync" (version 2), "indexes" (version 3) and "sync marks" (version 4), in version
// order.
std::span<const Migration> library_migrations();

// The connection string the pages load, resolved to this file in the config folder.
inline constexpr std::string_view kLibraryUrl = "sqlite:vorn.db";
inline constexpr std::string_view kLibraryFile = "vorn.db";

}  // namespace vorn::sql
