#pragma once
#include <string>

namespace vorn {

// Starts the program: logging, the shell with its backend, setup and the event loop. Never returns.
[[noreturn]] void run();

// Ends start-up with status 101 after printing the message on standard error.
[[noreturn]] void fatal(const std::string& message);

}  // namespace vorn
