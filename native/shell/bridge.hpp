#pragma once
// The page-side bridge script every backend gives its pages before their own scripts run.
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace vorn::shell {

// The script with its `__VORN_CONFIG__` placeholder.
std::string_view bridge_script_template();

// The script for one page: {window, key, ipc, socket, asset} filled in, and the service operations the
// script calls (`calls`, by the names their declarations give the script).
std::string bridge_script(const json& config);

}  // namespace vorn::shell
