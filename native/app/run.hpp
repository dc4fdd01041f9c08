#pragma once
#include <string>

#include "shell/app.hpp"

namespace vorn {

// Starts the program: logging, the shell with its backend, setup and the event loop. Never returns.
[[noreturn]] void run();

// Ends the process as the program always ends once its event loop is over (the tray's Quit): every
// file is saved when it changes, so what is left is the output; status `code`.
[[noreturn]] void finish(int code);

// Gives the shell the services of their own modules (SQL, updates, restart).
void install_services(App& app);

// Ends start-up with status 101 after printing the message on standard error.
[[noreturn]] void fatal(const std::string& message);

}  // namespace vorn
