/*
 * Loads the settings document, hands out copies of its values and merges patches into it. The
 * typed readers all go through `lookup`, then check the JSON type, so a value of the wrong kind
 * behaves like a missing one. Readers share the lock; merging and taking the kept-aside path hold
 * it exclusively. `load_settings` finishes the store before returning it, so its setup needs no
 * lock.
 */
#include "settings/settings_store.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>

#include "core/files.hpp"
#include "core/log.hpp"

namespace vorn::settings {

SettingsStore::SettingsStore(std::filesystem::path path, json document)
    : path_(std::move(path)), document_(std::move(document)) {}

json SettingsStore::snapshot() const {
  std::shared_lock lock(lock_);
  return document_;
}

// Merging {"a":{"x":3}} into {"a":{"x":1,"y":2}} gives {"a":{"x":3,"y":2}}. A null in the patch is
// stored as null and does not remove the member; arrays are replaced whole.
void merge_json(json& target, const json& patch) {
  if (!target.is_object() || !patch.is_object()) {
    target = patch;
    return;
  }
  for (const auto& [key, value] : patch.items()) {
    auto existing = target.find(key);
    if (value.is_object() && existing != target.end() && existing->is_object()) {
      merge_json(*existing, value);
    } else {
      target[key] = value;
    }
  }
}

Result<json> SettingsStore::update(const json& patch) {
  // Merging a non-object would replace the whole document and lose every setting.
  if (!patch.is_object()) return fail("settings patch must be a JSON object");
  json merged;
  {
    std::unique_lock lock(lock_);
    merge_json(document_, patch);
    merged = document_;
  }
  VORN_CHECK(files::write_atomic(path_, jsonx::pretty(merged)));
  return merged;
}

std::optional<json> SettingsStore::lookup(std::string_view pointer) const {
  std::shared_lock lock(lock_);
  // `found` points into the document, so the copy must be made while the lock is held.
  const json* found = jsonx::find(document_, pointer);
  if (!found) return std::nullopt;
  return *found;
}

std::optional<std::string> SettingsStore::string(std::string_view pointer) const {
  auto value = lookup(pointer);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool SettingsStore::boolean(std::string_view pointer, bool fallback) const {
  auto value = lookup(pointer);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::uint64_t SettingsStore::u64(std::string_view pointer, std::uint64_t fallback) const {
  auto value = lookup(pointer);
  // Negative numbers and fractions, such as -5 or 5.0, are not unsigned and give the fallback.
  return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : fallback;
}

std::optional<std::uint32_t> SettingsStore::u32(std::string_view pointer) const {
  auto value = lookup(pointer);
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  auto v = value->get<std::uint64_t>();
  // Without this check 4294967296 would wrap to 0 in the cast.
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<float> SettingsStore::number(std::string_view pointer) const {
  auto value = lookup(pointer);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<float>();
}

std::optional<std::filesystem::path> SettingsStore::take_kept_aside() {
  std::unique_lock lock(lock_);
  // Reading and clearing happen under one exclusive lock, so two callers cannot both get the path.
  return std::exchange(kept_aside_, std::nullopt);
}

namespace {

constexpr std::string_view kTarget = "vorn_lib::settings";

bool blank(std::string_view text) {
  // `isspace` is undefined for negative values, hence the unsigned parameter. Empty text counts as
  // blank.
  return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c); });
}

// Moves the unreadable file aside; nullopt when it cannot be moved.
std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
  auto kept = files::aside_name(path, "broken");
  std::error_code ec;
  std::filesystem::rename(path, kept, ec);
  if (!ec) return kept;
  log::warn(kTarget, "{} could not be read as JSON and could not be moved aside: {}", path.string(), ec.message());
  return std::nullopt;
}

}  // namespace

std::shared_ptr<SettingsStore> load_settings(const std::filesystem::path& config_dir) {
  auto path = config_dir / "settings.json";
  json document = json::object();
  std::optional<std::filesystem::path> kept;
  if (auto text = files::read(path)) {
    // Text cut short, such as `{"a":`, is moved aside. A blank file, or valid JSON that is no
    // object, such as `[]`, stays in place and the document starts empty.
    auto parsed = jsonx::parse(*text);
    if (parsed && parsed->is_object()) {
      document = std::move(*parsed);
    } else if (!parsed && !blank(*text)) {
      // Settings that cannot be read are still the user's: the file is kept for them to mend or restore.
      kept = keep_aside(path);
      // When the move failed, `keep_aside` has already logged it.
      if (kept)
        log::warn(kTarget, "{} could not be read ({}); starting with default settings, the file is kept as {}",
                  path.string(), parsed.error().message, kept->string());
    }
  }
  // `path` is moved from here, so the log lines that print it have to come earlier.
  auto store = std::make_shared<SettingsStore>(std::move(path), std::move(document));
  if (kept) store->set_kept_aside(std::move(*kept));
  return store;
}

}  // namespace vorn::settings
