/*
 * Keeps a list of the variables the program added to its own environment, so that
 * launch_environment can build a copy of the environment without them.
 */
#include "shell/own_environment.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace vorn::shell {

namespace {

std::mutex names_lock;
std::vector<std::string>& names() {
  static std::vector<std::string> set;
  return set;
}

}  // namespace

void set_own_variable(const std::string& name, const std::string& value) {
  if (std::getenv(name.c_str())) return;
  if (::setenv(name.c_str(), value.c_str(), 0) != 0) return;
  std::lock_guard guard(names_lock);
  names().push_back(name);
}

std::vector<std::string> own_variables() {
  std::lock_guard guard(names_lock);
  return names();
}

std::vector<char*> launch_environment() {
  auto own = own_variables();
  std::vector<char*> kept;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    bool ours = false;
    // The equals sign must follow the name directly: an own variable FOO drops FOO=1 but keeps
    // FOOBAR=1.
    for (const auto& name : own) ours = ours || (text.starts_with(name) && text.substr(name.size()).starts_with('='));
    if (!ours) kept.push_back(*entry);
  }
  // The list ends with a null pointer, as environ itself does.
  kept.push_back(nullptr);
  return kept;
}

}  // namespace vorn::shell
