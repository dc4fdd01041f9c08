#pragma once
// The Lens open flow, which `lens_open`, the Lens hotkey and the tray's "Open Lens" run (setup puts it
// in App::open_lens for the desktop). Blocks for the capture: call it off the window event loop.
#include "core/result.hpp"
#include "shell/app.hpp"

namespace vorn::lens {

// Captures the display, makes the new session current, places and shows `overlay`, emits
// lens://open and lens://opened, and starts the JPEG and OCR tasks. While `overlay` is visible it
// only emits lens://request-close; while another open runs it does nothing.
Status open_lens(App& app);

}  // namespace vorn::lens
