#pragma once
// The signed-in session as kept in `account.json`, and the shared state that holds it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vorn::account {

struct Stored {
  std::optional<std::string> email;
  std::optional<std::string> refresh_token;
  bool operator==(const Stored&) const = default;
};

// `account.json`: an object with `email` and `refreshToken` (string, null or absent; others ignored)
// or a two-element array [email, refreshToken]. A duplicated member, a member of another type,
// trailing characters or invalid JSON fail.
Result<Stored> parse_stored(std::string_view text);

// The file form: {"email":…,"refreshToken":…}.
std::string stored_text(const Stored& stored);

struct Account {
  std::filesystem::path path;
  mutable std::shared_mutex session_lock;
  Stored session;
  mutable std::mutex token_lock;
  std::optional<std::string> access_token;
  std::int64_t access_expires_at = 0;  // Unix seconds
  std::uint64_t generation = 0;        // bumped by every sign-in and sign-out
};

// Setup's loader: `account.json` in `config_dir`; any failure gives the empty session.
std::shared_ptr<Account> load_account(const std::filesystem::path& config_dir);

}  // namespace vorn::account
