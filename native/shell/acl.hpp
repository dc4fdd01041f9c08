#pragma once
// Which shell service operations each window's page may call. The program's own commands are not
// in here: every window may call every one of them.
#include <optional>
#include <string>
#include <string_view>

#include "shell/ipc_table.hpp"

namespace vorn::shell {

// The service name of a "plugin:NAME|OP" key, or nullopt for a key of another form.
std::optional<std::string_view> service_of(std::string_view key);
std::optional<std::string_view> operation_of(std::string_view key);

// nullopt when granted; otherwise the refusal text "Command {key} not allowed by ACL". `op` is what
// serves the key, nullptr when nothing does.
std::optional<std::string> check_permission(const ServiceOperation* op, std::string_view key, std::string_view window,
                                            bool app_origin);

// The opener's scope: mailto:, tel:, http:// and https:// addresses only.
bool opener_allows_url(std::string_view url);

}  // namespace vorn::shell
