#pragma once
// Runs the text recogniser once in the background so the first Lens capture does not pay its start-up.
#include <functional>
#include <string>
#include <vector>

#include "settings/settings_store.hpp"

namespace vorn::ocr {

// The language tags the recogniser needs for the target language in the settings.
std::vector<std::string> warmup_languages(const settings::SettingsStore& settings);

// Recognises a small picture once with these languages and logs how long it took. Never fails.
void warm_up(const std::vector<std::string>& languages);

// Starts warm_up on a plain thread of its own and does not wait for it.
void spawn_warmup(const settings::SettingsStore& settings);

// Replaces the work warm_up does (benchmarks time the settings command against a slow warm-up).
void set_warm_up_work(std::function<void(const std::vector<std::string>&)> work);

}  // namespace vorn::ocr
