#pragma once
// The program's shared states, one of each, made at start and kept until the process ends. They are
// members rather than a lookup by type, so an App without one of them does not compile. The shell only
// names the types: each module includes the headers of the states it uses.
#include <memory>

namespace vorn {

struct TrayState;
namespace settings {
class SettingsStore;
class SettingsHooks;
class HotkeyFailures;
}  // namespace settings
namespace secrets {
struct Secrets;
}
namespace account {
struct Account;
}
namespace ai {
struct AiState;
}
namespace capture {
class CaptureStore;
}
namespace lens {
struct LensState;
}
namespace watch {
struct WatchState;
}
namespace voice {
class Recorder;
}
namespace speech {
class SystemVoices;
}

struct States {
  settings::SettingsStore& settings;
  secrets::Secrets& secrets;
  account::Account& account;
  ai::AiState& ai;
  capture::CaptureStore& captures;
  lens::LensState& lens;
  watch::WatchState& watch;
  TrayState& tray;
  voice::Recorder& recorder;
  settings::SettingsHooks& settings_hooks;
  settings::HotkeyFailures& hotkey_failures;
  // The system's voices, on the desktop only; set before the event loop starts.
  std::shared_ptr<speech::SystemVoices> system_voices;
};

}  // namespace vorn
