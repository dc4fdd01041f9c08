/*
 * Turns the stored settings into the options the OCR module takes. The store is read on each call,
 * so a changed setting counts from the next read on, while options already built keep their
 * values.
 */
#include "lens/ocr_settings.hpp"

#include "ocr/warmup.hpp"
#include "platform/linux/displays.hpp"

namespace vorn::lens {

std::string target_lang(const settings::SettingsStore& settings) {
  return settings.string("/targetLang").value_or("ja");
}

ocr::OcrSettings ocr_settings(const settings::SettingsStore& settings) {
  return ocr::OcrSettings{settings.boolean("/ocr/accurate", true), settings.boolean("/ocr/languageCorrection", true),
                          settings.number("/ocr/minTextHeight").value_or(0.0f)};
}

ocr::OcrOptions ocr_options(const settings::SettingsStore& settings, std::string_view code) {
  return ocr::ocr_options(ocr_settings(settings), code);
}

void spawn_ocr_warmup(const settings::SettingsStore& settings) {
  ocr::spawn_warmup(ocr_options(settings, target_lang(settings)).langs, [] {
    ocr::ScreenSize screen;
    // Without a monitor the warm-up gets a default-constructed `ScreenSize`.
    if (auto monitor = platform::pick_monitor(std::nullopt)) screen = {monitor->width, monitor->height};
    return screen;
  });
}

}  // namespace vorn::lens
