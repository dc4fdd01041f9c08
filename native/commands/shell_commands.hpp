#pragma once
// The shell's own commands: folders, navigation, privacy pages, file removal and export (the settings
// commands live with the settings).
#include "commands/command.hpp"

namespace vorn::commands {

Result<shell::Reply> app_paths(App& app, Call& call);
Result<shell::Reply> show_main(App& app, Call& call);
Result<shell::Reply> open_privacy(App& app, Call& call);
Result<shell::Reply> delete_files(App& app, Call& call);
Result<shell::Reply> save_text_file(App& app, Call& call);
Result<shell::Reply> permissions_status(App& app, Call& call);
Result<shell::Reply> permissions_request(App& app, Call& call);

// Unminimises, shows and focuses `main`, ignoring each failure; nothing when there is no `main`.
void show_main_window(App& app);

// The desktop's settings program for a privacy page kind, or nullopt when none is known.
std::optional<std::vector<std::string>> privacy_command(std::string_view kind);

}  // namespace vorn::commands
