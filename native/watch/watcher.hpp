#pragma once
// The encounter watcher: one task for the life of the process that sleeps, checks its gates, scans the
// screen on the blocking pool, matches the watch list and shows a fresh hit in the popup.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "settings/settings_store.hpp"
#include "shell/app.hpp"
#include "watch/limits.hpp"
#include "watch/scan.hpp"

namespace vorn::watch {

inline constexpr std::string_view kLogTarget = "vorn_lib::watch";

// A non-negative integer written without fraction or exponent, else `fallback`.
std::uint64_t settings_u64(const settings::SettingsStore& settings, std::string_view pointer, std::uint64_t fallback);

// `/encounters/intervalMs` clamped to the limits.
std::chrono::milliseconds scan_interval(const settings::SettingsStore& settings,
                                        const Limits& limits = watch::limits());
// `/encounters/cooldownMinutes` in the limits' minutes.
std::chrono::milliseconds cooldown(const settings::SettingsStore& settings, const Limits& limits = watch::limits());

// Starts the watcher on the app's runtime and returns at once. Called once, by setup, after the shared
// states are registered.
void spawn_encounter_watcher(App& app, std::shared_ptr<Sources> sources = desktop_sources());

}  // namespace vorn::watch
