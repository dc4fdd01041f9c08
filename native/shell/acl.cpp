/*
 * Splits service keys into their parts and decides what a page may do. Permission takes three
 * things together: the app's own origin, an operation that exists, and a window named in its
 * declaration.
 */
#include "shell/acl.hpp"

#include "shell/ipc_table.hpp"

namespace vorn::shell {

std::optional<std::string_view> service_of(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  auto rest = key.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  // The result points into `key` and lives no longer than its text. "plugin:a|b" gives "a" here
  // and "b" from `operation_of`.
  return rest.substr(0, bar);
}

std::optional<std::string_view> operation_of(std::string_view key) {
  auto bar = key.find('|');
  if (!key.starts_with("plugin:") || bar == std::string_view::npos) return std::nullopt;
  return key.substr(bar + 1);
}

std::optional<std::string> check_permission(const ServiceOperation* op, std::string_view key, std::string_view window,
                                            bool app_origin) {
  // Only the app's own pages, and each operation only from the windows its declaration names.
  if (app_origin && op && window_may_call(op->windows, window)) return std::nullopt;
  return "Command " + std::string(key) + " not allowed by ACL";
}

bool opener_allows_url(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) return true;
  return false;
}

}  // namespace vorn::shell
