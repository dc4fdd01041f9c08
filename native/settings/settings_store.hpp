#pragma once
// The settings document: one JSON object, read by pointer with the reader's own default, changed only
// by deep-merging a patch, and saved whole through a temporary file renamed over `settings.json`.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vorn::settings {

class SettingsStore {
 public:
  SettingsStore(std::filesystem::path path, json document);

  const std::filesystem::path& path() const { return path_; }
  json snapshot() const;

  // Merges, saves and returns the merged document, or the save's I/O error (the merge stays in memory).
  Result<json> update(const json& patch);

  // A copy of the value at `pointer`, or nullopt.
  std::optional<json> lookup(std::string_view pointer) const;

  std::optional<std::string> string(std::string_view pointer) const;
  bool boolean(std::string_view pointer, bool fallback) const;
  std::uint64_t u64(std::string_view pointer, std::uint64_t fallback) const;
  std::optional<std::uint32_t> u32(std::string_view pointer) const;
  std::optional<float> number(std::string_view pointer) const;

  // Where an unreadable `settings.json` was moved at load, answered once: the user is told one time.
  void set_kept_aside(std::filesystem::path kept) { kept_aside_ = std::move(kept); }
  std::optional<std::filesystem::path> take_kept_aside();

 private:
  std::filesystem::path path_;
  std::optional<std::filesystem::path> kept_aside_;  // guarded by lock_
  mutable std::shared_mutex lock_;
  json document_;
};

// Objects merge member by member at every depth; anything else replaces what was there.
void merge_json(json& target, const json& patch);

// `settings.json` in `config_dir`; missing, unreadable or non-object files give an empty object. A file
// that is not JSON at all (cut short, overwritten) is moved to `settings.json.broken-<UTC time>` first,
// so the first change does not overwrite the user's settings; the store remembers where.
std::shared_ptr<SettingsStore> load_settings(const std::filesystem::path& config_dir);

}  // namespace vorn::settings
