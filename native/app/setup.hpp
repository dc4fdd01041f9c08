#pragma once
#include "core/result.hpp"
#include "shell/app.hpp"

namespace vorn {

// Creates the shared states, the tray and the background work, and has the Lens and Encounter windows
// and the OCR warm-up follow the main page. Runs once, on the event-loop thread, after `main` exists.
Status setup(App& app);

// Shows `main` once, 4 s after setup, when its page has not shown it by then.
void show_main_later(App& app);

}  // namespace vorn
