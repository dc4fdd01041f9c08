/*
 * Reads, reports and stores the provider keys, which live in a map in memory behind a shared lock
 * and in a file on disk. The status list compares the two to tell where a key comes from. Setting
 * a key changes both and answers with the new list.
 */
#include "ai/keys.hpp"

#include <sys/stat.h>

#include <mutex>
#include <shared_mutex>

#include "ai/ai_commands.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ai {

namespace {

secrets::KeyMap read_file_keys(const std::filesystem::path& path) {
  auto text = files::read(path);
  return secrets::parse_secrets_file(text ? std::optional(std::move(*text)) : std::nullopt);
}

}  // namespace

std::optional<std::string> provider_key(const secrets::Secrets& secrets, std::string_view provider) {
  // Many readers may hold this at once. The key is returned as a copy, so it stays valid after the
  // lock is gone.
  std::shared_lock guard(secrets.lock);
  auto it = secrets.keys.find(std::string(provider));
  if (it == secrets.keys.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::vector<ProviderKeyStatus> ai_key_status(const secrets::Secrets& secrets) {
  secrets::KeyMap on_disk = read_file_keys(secrets.path);
  std::vector<ProviderKeyStatus> list;
  for (const auto& provider : secrets::kProviders) {
    ProviderKeyStatus status{std::string(provider.id), provider_key(secrets, provider.id).has_value(), "none"};
    // A key in the file is "app", even if memory lacks it. One that only memory holds is "env".
    auto stored = on_disk.find(status.id);
    if (stored != on_disk.end() && !stored->second.empty())
      status.source = "app";
    else if (status.configured)
      status.source = "env";
    list.push_back(std::move(status));
  }
  return list;
}

std::string write_key_status(const std::vector<ProviderKeyStatus>& list) {
  std::string out = "[";
  for (const auto& status : list) {
    if (out.size() > 1) out += ',';
    out += "{\"id\":" + jsonx::dump(json(status.id)) + ",\"configured\":" + (status.configured ? "true" : "false") +
           ",\"source\":" + jsonx::dump(json(status.source)) + "}";
  }
  return out + "]";
}

Result<shell::Reply> ai_status(App& app, commands::Call&) {
  return shell::JsonText{write_key_status(ai_key_status(app.states.secrets))};
}

Result<shell::Reply> ai_set_key(App& app, commands::Call& call) {
  auto& secrets = app.states.secrets;
  std::string provider = call.text("provider");
  auto given = call.optional_text("key");
  std::string key(given ? unicode::trim(*given) : std::string_view());

  // The new file starts from what the disk holds, not from the map in memory, so keys known only
  // from the environment are not written out.
  secrets::KeyMap file = read_file_keys(secrets.path);
  {
    std::unique_lock guard(secrets.lock);
    // A missing or blank key removes the provider from both places.
    if (key.empty()) {
      secrets.keys.erase(provider);
      file.erase(provider);
    } else {
      secrets.keys[provider] = key;
      file[provider] = key;
    }
  }

  namespace fs = std::filesystem;
  fs::path folder = secrets.path.parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return fail(files::os_error_text(ec.value()));
    ::chmod(folder.c_str(), 0700);  // keys and the session live here
  }
  json document = json::object();
  for (const auto& [name, value] : file) document[name] = value;
  VORN_CHECK(files::write_atomic(secrets.path, jsonx::pretty(document), 0600));
  // Must run after the exclusive lock is released, since the status list takes the same lock
  // through provider_key.
  return shell::JsonText{write_key_status(ai_key_status(secrets))};
}

}  // namespace vorn::ai
