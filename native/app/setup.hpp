#pragma once
#include "core/result.hpp"
#include "settings/settings_commands.hpp"
#include "shell/app.hpp"

namespace vorn {

// Creates the tray and the background work, and has the Lens and Encounter windows
// and the OCR warm-up follow the main page. Runs once, on the event-loop thread, after `main` exists.
Status setup(App& app);

// What follows a saved settings patch, in this order: the hotkeys when it touches `hotkeys`, the OCR
// warm-up when it touches `targetLang` or `ocr`, the watcher's switch when it sets
// `/encounters/enabled` to a boolean.
void add_settings_hooks(settings::SettingsHooks& hooks);

// Shows `main` once, 4 s after setup, when its page has not shown it by then.
void show_main_later(App& app);

}  // namespace vorn
