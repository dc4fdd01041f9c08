#pragma once
// The signed-in session as kept in `account.json`, and the shared state that holds it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http.hpp"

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

// The compact form: {"email":…,"refreshToken":…}.
std::string stored_text(const Stored& stored);

// The form of `account.json`: two-space indentation, `email` then `refreshToken`, no final line break.
std::string session_file_text(const Stored& stored);

// The time limits of the service client, in one place so tests can shorten them.
struct Limits {
  std::chrono::milliseconds sign_in{20'000};     // /auth/email/start and /auth/email/verify
  std::chrono::milliseconds refresh{20'000};     // /auth/refresh
  std::chrono::milliseconds authorized{30'000};  // each attempt of an authorised request; anonymous feedback
  std::chrono::milliseconds logout{10'000};      // /auth/logout
  std::int64_t margin_seconds = 60;              // an access token is not handed out in its last minute
};

// Whole seconds since 1970 (0 for a clock set before).
std::int64_t unix_now();

// Lets one token refresh run at a time. A waiter whose Cancel fires stops waiting at once.
class RefreshLock {
 public:
  bool acquire(const net::Cancel& cancel);  // false: cancelled while waiting
  void release();
  // How many callers are waiting for it now.
  int waiting();

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  bool held_ = false;
  int waiting_ = 0;
};

struct Account {
  std::filesystem::path path;
  mutable std::shared_mutex session_lock;  // guards `session`
  Stored session;
  // Bumped under the write side by every sign-in and sign-out; a refresh compares it before storing.
  std::atomic<std::uint64_t> generation{0};
  mutable std::mutex token_lock;  // guards the two members below
  std::optional<std::string> access_token;
  std::int64_t access_expires_at = 0;  // Unix seconds
  RefreshLock refresh_lock;
  Limits limits;
  std::function<std::int64_t()> clock = unix_now;
};

// Setup's loader: `account.json` in `config_dir`; any failure gives the empty session.
std::shared_ptr<Account> load_account(const std::filesystem::path& config_dir);

}  // namespace vorn::account
