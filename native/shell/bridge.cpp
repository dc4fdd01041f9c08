#include "shell/bridge.hpp"

namespace vorn::shell {

std::string bridge_script(const json& config) {
  std::string script(bridge_script_template());
  constexpr std::string_view placeholder = "__VORN_CONFIG__";
  // "<" is escaped so a value can never close a surrounding script element.
  std::string text = jsonx::dump(config);
  std::string safe;
  for (char c : text) safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
  if (auto at = script.find(placeholder); at != std::string::npos) script.replace(at, placeholder.size(), safe);
  return script;
}

}  // namespace vorn::shell
