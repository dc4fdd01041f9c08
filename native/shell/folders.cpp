#include "shell/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vorn {

namespace {

constexpr const char* kIdentifier = "gg.vorn.desktop";

std::optional<std::filesystem::path> home() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

// An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> base(const char* variable, const char* fallback_below_home) {
  if (const char* v = std::getenv(variable); v && *v == '/') return std::filesystem::path(v);
  if (auto h = home()) return *h / fallback_below_home;
  return std::nullopt;
}

}  // namespace

Folders resolve_folders() {
  Folders f;
  if (auto b = base("XDG_CONFIG_HOME", ".config")) f.config = *b / kIdentifier;
  if (auto b = base("XDG_DATA_HOME", ".local/share")) f.data = f.local_data = *b / kIdentifier;
  if (auto b = base("XDG_CACHE_HOME", ".cache")) f.cache = *b / kIdentifier;
  if (auto b = base("XDG_STATE_HOME", ".local/state")) f.logs = *b / "Talvenix" / "logs";
  return f;
}

}  // namespace vorn
