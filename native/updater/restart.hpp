#pragma once
// Starting the program anew in place: what must be let go first (the single-instance socket), then
// exec of the program's path with its own arguments and environment.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vorn::updater {

// Runs before the exec, in the order added; a module that holds something the next start needs to
// claim again adds its release here.
void on_restart(std::function<void()> release);

// Lets go of what on_restart names, marks every descriptor close-on-exec (listeners, database files
// and the display connection close with the old image, which also ends its X grabs) and execs.
// Comes back only when the exec failed.
Status restart(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// The running program's path and arguments (argv[0] included), as the kernel reports them; read at
// start, before an install renames a new file over the path.
std::filesystem::path own_executable();
std::vector<std::string> own_command_line();

}  // namespace vorn::updater
