#include "app/setup.hpp"

#include <memory>
#include <mutex>

#include "app/run.hpp"
#include "lens/lens.hpp"
#include "lens/ocr_settings.hpp"
#include "settings/settings_commands.hpp"
#include "settings/settings_store.hpp"
#include "watch/watch_state.hpp"
#include "watch/watch_switch.hpp"
#include "watch/watcher.hpp"

namespace vorn {

namespace {
constexpr auto kShowMainDelay = std::chrono::seconds(4);
}  // namespace

Status setup(App& app) {
  app.open_lens = lens::open_lens;
  app.states.watch.enabled = app.states.settings.boolean("/encounters/enabled", false);

  // The tray, the Lens and Encounter windows and the capture and OCR warm-ups would compete with the main page for
  // the event loop and the processor while it loads: they follow its first frame on screen, or the
  // delayed show when it never shows itself. A window or the tray needed before then is made on the spot.
  for (std::string_view label : {"overlay", "popup"})
    if (const auto* definition = shell::find_window_definition(label)) app.shell.create_later(*definition);
  app.platform.register_hotkeys();
  auto once = std::make_shared<std::once_flag>();
  auto after_main = [&app, once] {
    std::call_once(*once, [&app] {
      if (auto tray = app.platform.build_tray(); !tray) fatal("Failed to setup app: " + tray.error().message);
      app.shell.create_pending_windows();
      lens::spawn_capture_warmup(app);
      lens::spawn_ocr_warmup(app.states.settings);
    });
  };
  // Through a worker: posted from the event loop itself the work could run inside that paint.
  app.shell.when_painted("main",
                         [&app, after_main] { app.runtime.spawn([&app, after_main] { app.shell.post(after_main); }); });
  app.runtime.after(kShowMainDelay, [&app, after_main] { app.shell.post(after_main); });
  watch::spawn_encounter_watcher(app);
  show_main_later(app);
  return ok();
}

void add_settings_hooks(settings::SettingsHooks& hooks) {
  hooks.add([](App& app, const json& patch) {
    if (patch.contains("hotkeys")) app.platform.register_hotkeys();
  });
  hooks.add([](App& app, const json& patch) {
    if (patch.contains("targetLang") || patch.contains("ocr")) lens::spawn_ocr_warmup(app.states.settings);
  });
  hooks.add([](App& app, const json& patch) {
    // The watcher's switch follows a boolean only; the patch was saved already, so no second save.
    if (const json* enabled = jsonx::find(patch, "/encounters/enabled"); enabled && enabled->is_boolean())
      watch::set_watch_enabled(app, enabled->get<bool>(), false);
  });
}

void show_main_later(App& app) {
  app.runtime.after(kShowMainDelay, [&app] {
    app.shell.post([&app] {
      // Only for a main page that never showed itself: a window shown and then hidden (to the tray, or
      // out of a game's way) stays hidden.
      if (!app.shell.has_window("main") || app.shell.shown_or_hidden("main")) return;
      auto visible = app.shell.is_visible("main");
      if (visible && !*visible) (void)app.shell.window_op("main", shell::WindowOp::Show);
    });
  });
}

}  // namespace vorn
