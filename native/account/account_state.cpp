/*
 * Converts the session between JSON text and memory, loads it at start and lets token refreshes
 * take turns. Both writers turn a missing value into null, which `parse_stored` reads back as
 * missing, so a session survives the round trip. `RefreshLock` pairs a flag with a condition
 * variable, so that a waiter can also be woken by its `Cancel`.
 */
#include "account/account_state.hpp"

#include <algorithm>

#include "core/files.hpp"
#include "core/json.hpp"

namespace vorn::account {

namespace {

// Null becomes a missing value, while an empty string stays a present one.
Result<std::optional<std::string>> optional_text(const json& value, std::string_view member) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  return fail(jsonx::mismatch(value, "a string") + " for `" + std::string(member) + "`");
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

Result<Stored> parse_stored(std::string_view text) {
  json document = VORN_TRY(jsonx::parse_strict(text));
  Stored stored;
  // Members that are absent stay empty, so {} is a valid signed-out session.
  if (document.is_object()) {
    if (auto it = document.find("email"); it != document.end()) stored.email = VORN_TRY(optional_text(*it, "email"));
    if (auto it = document.find("refreshToken"); it != document.end()) {
      stored.refresh_token = VORN_TRY(optional_text(*it, "refreshToken"));
    }
    return stored;
  }
  if (document.is_array()) {
    if (document.size() != 2) return fail("expected an array of 2 elements, found " + std::to_string(document.size()));
    stored.email = VORN_TRY(optional_text(document[0], "email"));
    stored.refresh_token = VORN_TRY(optional_text(document[1], "refreshToken"));
    return stored;
  }
  return fail(jsonx::mismatch(document, "the stored session"));
}

std::string stored_text(const Stored& stored) {
  // Built by hand so the member order stays email, refreshToken whatever the object's key order.
  return "{\"email\":" + jsonx::dump(text_or_null(stored.email)) +
         ",\"refreshToken\":" + jsonx::dump(text_or_null(stored.refresh_token)) + "}";
}

std::string session_file_text(const Stored& stored) {
  return "{\n  \"email\": " + jsonx::dump(text_or_null(stored.email)) +
         ",\n  \"refreshToken\": " + jsonx::dump(text_or_null(stored.refresh_token)) + "\n}";
}

std::int64_t unix_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(0, seconds.count());
}

bool RefreshLock::acquire(const net::Cancel& cancel) {
  // Registered before `lock_` is taken, because a `Cancel` that has already fired runs the
  // callback at once and the callback locks the same mutex. Taking the mutex there also keeps a
  // cancel from slipping in between a waiter's test and its sleep.
  auto wake = cancel.on_cancel([this] {
    std::lock_guard guard(lock_);
    freed_.notify_all();
  });
  std::unique_lock guard(lock_);
  ++waiting_;
  freed_.wait(guard, [&] { return !held_ || cancel.cancelled(); });
  --waiting_;
  // Cancellation wins even if the lock has just become free. The caller then holds nothing and
  // must not call `release`.
  if (cancel.cancelled()) return false;
  held_ = true;
  return true;
}

int RefreshLock::waiting() {
  std::lock_guard guard(lock_);
  return waiting_;
}

void RefreshLock::release() {
  {
    std::lock_guard guard(lock_);
    held_ = false;
  }
  // Wakes every waiter: a single wake could go to a cancelled one, which leaves without taking the
  // lock.
  freed_.notify_all();
}

std::shared_ptr<Account> load_account(const std::filesystem::path& config_dir) {
  auto account = std::make_shared<Account>();
  // Set before reading, so a later save has its target even when no file could be loaded.
  account->path = config_dir / "account.json";
  if (auto text = files::read(account->path)) {
    if (auto stored = parse_stored(*text)) account->session = std::move(*stored);
  }
  return account;
}

}  // namespace vorn::account
