#include "shell/bridge.hpp"

#include "shell/ipc_table.hpp"

namespace vorn::shell {

std::string bridge_script(const json& config) {
  std::string script(bridge_script_template());
  constexpr std::string_view placeholder = "__VORN_CONFIG__";
  // The operations the script itself calls, by the names it calls them: their keys come from the tables.
  json filled = config;
  json calls = json::object();
  for (const auto& op : own_operations())
    if (!op.bridge.empty()) calls[std::string(op.bridge)] = op.key;
  filled["calls"] = std::move(calls);
  // "<" is escaped so a value can never close a surrounding script element.
  std::string text = jsonx::dump(filled);
  std::string safe;
  for (char c : text) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
  if (auto at = script.find(placeholder); at != std::string::npos) script.replace(at, placeholder.size(), safe);
  return script;
}

}  // namespace vorn::shell
