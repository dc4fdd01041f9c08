#pragma once
// The Lens open flow and the tasks the desktop's hotkey and tray run. Safe to call from any thread
// except the window event loop's (the flow waits for window operations that run there).
#include <string>

#include "core/result.hpp"
#include "shell/app.hpp"

namespace vorn::lens {

// Captures the display, makes the new session current, places and shows `overlay`, emits
// lens://open and lens://opened, and starts the JPEG and OCR tasks. While `overlay` is visible it
// only emits lens://request-close; while another open runs it does nothing.
Status open_lens(App& app);

// Lens hotkey pressed: open_lens on the blocking pool; a failure is logged and shown (app://error).
void lens_hotkey_task(App& app);

// Tray item "Open Lens": after 250 ms (the menu closes first), open_lens; a failure is shown.
void lens_tray_task(App& app);

// app://error with the message, for the main window to show.
void emit_app_error(App& app, const std::string& message);

}  // namespace vorn::lens
