#pragma once
// Variables the program sets in its own environment for the libraries it runs (read by the processes
// they start). The programs it opens for the user must not inherit them: those get the environment the
// program was started with.
#include <string>
#include <vector>

namespace vorn::shell {

// Sets `name` unless the environment has it already (the user's value stands) and notes it as the
// program's own. Call it before other threads start: the environment is not safe to change later.
void set_own_variable(const std::string& name, const std::string& value);

// The names set by set_own_variable.
std::vector<std::string> own_variables();

// This process's environment without the program's own variables, for a program it opens; the
// pointers stay valid while the environment is not changed.
std::vector<char*> launch_environment();

}  // namespace vorn::shell
