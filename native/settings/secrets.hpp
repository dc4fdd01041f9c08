#pragma once
// Provider keys: `secrets.json`, then the environment, then `.env` and `../.env`.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::secrets {

struct Provider {
  std::string_view id;
  std::string_view env;
};

inline constexpr std::array<Provider, 3> kProviders{{
    {"tensorx", "TENSORX_API_KEY"},
    {"cortecs", "CORTECS_API_KEY"},
    {"elevenlabs", "ELEVENLABS_API_KEY"},
}};

using KeyMap = std::map<std::string, std::string>;

// Shared state: the path of `secrets.json` and the provider-to-key map.
struct Secrets {
  std::filesystem::path path;
  mutable std::shared_mutex lock;
  KeyMap keys;
};

// The key map of a `secrets.json` text: an object whose every member is a string; anything else
// (missing file, not JSON, a member of another kind) gives no keys at all.
KeyMap parse_secrets_file(const std::optional<std::string>& text);

// name=value pairs of one `.env` text; a later line of the same name wins. Lines may start with
// `export `; `#` starts a comment (inside an unquoted value only after a blank); single quotes are
// literal, double quotes know \n \r \t \" \\. A line without `=`, with an invalid name, an
// unclosed quote or invalid UTF-8 is skipped. No variable substitution.
std::map<std::string, std::string> parse_dotenv(std::string_view text);

// Reads the candidates in order; a name already found in an earlier file is kept.
std::map<std::string, std::string> read_dotenv_files(const std::vector<std::filesystem::path>& candidates);

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Fills in the providers that have no non-empty stored key from the environment (when set and valid
// UTF-8) or else the `.env` map, trimmed of Unicode white space; a blank candidate adds nothing, so a
// blank environment variable hides a `.env` value. Non-empty stored keys are kept as they are.
KeyMap resolve_keys(KeyMap stored, const EnvLookup& environment, const std::map<std::string, std::string>& dotenv);

// Setup's loader: `secrets.json` in `config_dir`, the process environment, `.env` and `../.env` of
// the working directory. Writes nothing.
std::shared_ptr<Secrets> load_secrets(const std::filesystem::path& config_dir);

}  // namespace vorn::secrets
