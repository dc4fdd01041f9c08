#include "app/setup.hpp"

#include <sys/stat.h>

#include "account/account_state.hpp"
#include "ai/ai_state.hpp"
#include "capture/capture_store.hpp"
#include "lens/lens.hpp"
#include "lens/lens_state.hpp"
#include "lens/ocr_settings.hpp"
#include "settings/secrets.hpp"
#include "settings/settings_store.hpp"
#include "shell/tray_state.hpp"
#include "watch/watch_state.hpp"
#include "watch/watcher.hpp"

namespace vorn {

namespace fs = std::filesystem;

Status setup(App& app) {
  if (!app.folders.config) return fail("app config dir: no home folder to place it in");
  const fs::path& config = *app.folders.config;
  std::error_code ec;
  fs::create_directories(config, ec);
  // Keys and the session live here: only the user may look inside.
  if (!ec) ::chmod(config.c_str(), 0700);

  auto settings = settings::load_settings(config);
  app.states.manage(settings);
  app.states.manage(secrets::load_secrets(config));
  app.states.manage(account::load_account(config));
  app.states.manage(std::make_shared<ai::AiState>());
  app.states.manage(std::make_shared<capture::CaptureStore>());
  app.states.manage(std::make_shared<lens::LensState>());
  app.open_lens = lens::open_lens;
  app.states.manage(std::make_shared<watch::WatchState>());
  app.states.manage(std::make_shared<TrayState>());

  app.states.get<watch::WatchState>().enabled = settings->boolean("/encounters/enabled", false);

  for (std::string_view label : {"overlay", "popup"}) {
    const auto* definition = shell::find_window_definition(label);
    if (!definition) continue;
    VORN_CHECK(app.shell.create_window(*definition));
  }
  app.platform.register_hotkeys();
  VORN_CHECK(app.platform.build_tray());
  lens::spawn_ocr_warmup(*settings);
  watch::spawn_encounter_watcher(app);
  show_main_later(app);
  return ok();
}

void show_main_later(App& app) {
  app.runtime.after(std::chrono::seconds(4), [&app] {
    app.shell.post([&app] {
      if (!app.shell.has_window("main")) return;
      auto visible = app.shell.is_visible("main");
      if (visible && !*visible) (void)app.shell.window_op("main", shell::WindowOp::Show);
    });
  });
}

}  // namespace vorn
