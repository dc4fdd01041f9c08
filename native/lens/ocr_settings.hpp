#pragma once
// What OCR takes from the settings and the screen, read here for the Lens, the watcher and the warm-up:
// the ocr module itself knows neither the settings store nor the display.
#include <string>
#include <string_view>

#include "ocr/languages.hpp"
#include "settings/settings_store.hpp"

namespace vorn::lens {

// `/targetLang` when it holds a string (an empty one too), else "ja".
std::string target_lang(const settings::SettingsStore& settings);

// `/ocr/accurate` and `/ocr/languageCorrection` (JSON booleans only, else true) and `/ocr/minTextHeight`
// (a number, else 0).
ocr::OcrSettings ocr_settings(const settings::SettingsStore& settings);

// The recognition options for a language code with the settings' values.
ocr::OcrOptions ocr_options(const settings::SettingsStore& settings, std::string_view code);

// Warms the OCR engines for the target language in the background, at the size of the screen under the
// mouse cursor (else the primary one).
void spawn_ocr_warmup(const settings::SettingsStore& settings);

}  // namespace vorn::lens
