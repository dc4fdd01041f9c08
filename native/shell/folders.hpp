#pragma once
// The per-user folders of the program (XDG base directories).
#include <filesystem>
#include <optional>

namespace vorn {

struct Folders {
  std::optional<std::filesystem::path> config;      // settings.json, secrets.json, account.json, vorn.db
  std::optional<std::filesystem::path> data;        // captures/, crops/
  std::optional<std::filesystem::path> local_data;  // same as data here
  std::optional<std::filesystem::path> cache;       // tts/
  std::optional<std::filesystem::path> logs;        // talvenix.log
};

// Resolved from XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and HOME.
Folders resolve_folders();

}  // namespace vorn
