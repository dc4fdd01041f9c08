#pragma once
// The Lens open flow, which `lens_open`, the Lens hotkey and the tray's "Open Lens" run (setup puts it
// in App::open_lens for the desktop). Blocks for the capture: call it off the window event loop.
#include "core/result.hpp"
#include "shell/app.hpp"

namespace vorn::lens {

// Captures the display, makes the new session current, places and shows `overlay`, emits
// lens://open and lens://opened, and starts the JPEG and OCR tasks. While `overlay` is visible it
// only asks its page to close the Lens (closing it itself while the page does not listen yet); while
// another open runs it does nothing.
Status open_lens(App& app);

// Takes one capture of the screen and drops it, on the blocking pool: the first Lens then finds the
// capture's connection and shared image made and their memory in use, which on a busy machine took it
// seconds.
void spawn_capture_warmup(App& app);

// Hides `overlay`, stops the read of the session's text and, with `reactivate`, gives the remembered
// window (the game) its focus back.
void close_lens(App& app, bool reactivate);

// Closes the Lens for the main window the player asked for from it: as `close_lens` without giving the
// focus back, and forgetting the game so the page's own close that follows does not give it either.
void leave_lens_for_main(App& app);

}  // namespace vorn::lens
