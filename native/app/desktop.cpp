/*
 * Joins the program to the Linux desktop: the single-instance claim, the GTK backend, global
 * hotkeys, the tray, and what closing the main window does. Desktop::start claims the instance and
 * builds the backend; connect then stores the App and installs the hooks through which the rest of
 * the program registers hotkeys and builds the tray. Hotkey presses and later launches arrive
 * through callbacks that post to the event-loop thread, where the tray is also touched. Hotkeys
 * and tray menu lead to the same actions, toggling encounters and opening the lens. Impl holds the
 * shared state, and its App pointer is null until connect.
 */
#include "app/desktop.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "app/run.hpp"
#include "commands/shell_commands.hpp"
#include "core/log.hpp"
#include "platform/linux/displays.hpp"
#include "platform/linux/hotkeys.hpp"
#include "platform/linux/single_instance.hpp"
#include "updater/restart.hpp"
#include "platform/linux/tray.hpp"
#include "settings/hotkey_failures.hpp"
#include "settings/settings_store.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "speech/system_voices.hpp"
#include "shell/tray_state.hpp"
#include "watch/popup.hpp"
#include "watch/watch_state.hpp"
#include "watch/watch_switch.hpp"
#include "platform/linux/x11.hpp"
#undef Status  // Xlib's; ours is vorn::Status

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vorn::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorn_lib";
constexpr auto kTrayLensDelay = std::chrono::milliseconds(250);
// Must name the same setting as the nested object close_main saves, or the question would come
// back at each close.
constexpr std::string_view kCloseQuitsToldPointer = "/tray/closeQuitsTold";

// Runs `task` on the event-loop thread and waits for it (at once when already there).
template <class F>
auto on_ui(App& app, F task) -> decltype(task()) {
  // Posting from the event-loop thread and then waiting would deadlock: the task could not run
  // until the wait was over.
  if (app.shell.on_ui_thread()) return task();
  using R = decltype(task());
  // Shared between this frame and the posted task, so the promise lives until both are done with
  // it.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  app.shell.post([promise, task = std::move(task)]() mutable {
    if constexpr (std::is_void_v<R>) {
      task();
      promise->set_value();
    } else {
      promise->set_value(task());
    }
  });
  return future.get();
}

std::string trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The fallback stands in only when the lookup yields nothing. Text that is there but blank is
// returned as it is, and grab_hotkeys then leaves that action without a hotkey.
std::string hotkey_text(App& app, std::string_view pointer, std::string_view fallback) {
  auto text = app.states.settings.string(pointer);
  return text ? *text : std::string(fallback);
}

Status run_open_lens(App& app) {
  // open_lens may not be set; calling an empty function would throw, so its absence becomes an
  // ordinary error.
  if (!app.open_lens) return fail("overlay window missing");
  return app.open_lens(app);
}

// The command line as launched, for the hand-over (the program itself reads none).
std::vector<std::string> own_arguments() {
  auto args = updater::own_command_line();
  // Drops the program's own name. The list may be empty, and erasing from an empty vector is
  // undefined.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

// The tray's picture: the white mark of the logo as a black silhouette, 44 x 44.
Result<fs::path> write_tray_icon(const fs::path& folder) {
  auto logo = shell::serve_app_asset(shell::embedded_assets(), "/logo.png");
  if (!logo || logo->content_type != "image/png") return fail("the logo is missing");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  // Close runs only after the write succeeded, and it reports data that ended too early, so both
  // must pass before the picture is used.
  bool decoded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo->bytes.data()),
                                         logo->bytes.size(), &error) &&
                 gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* source = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns `source`, so it is not released here; the scaled copy is ours and outlives the
  // loader.
  GdkPixbuf* small = source ? gdk_pixbuf_scale_simple(source, 44, 44, GDK_INTERP_HYPER) : nullptr;
  g_object_unref(loader);
  if (error) g_error_free(error);
  // The loop below steps four bytes per pixel and writes the fourth as alpha, so any other layout
  // is turned away.
  if (!small || !gdk_pixbuf_get_has_alpha(small) || gdk_pixbuf_get_n_channels(small) != 4) {
    if (small) g_object_unref(small);
    return fail("cannot decode the logo");
  }
  guchar* pixels = gdk_pixbuf_get_pixels(small);
  int stride = gdk_pixbuf_get_rowstride(small);
  for (int y = 0; y < 44; ++y)
    for (int x = 0; x < 44; ++x) {
      // Rows are found by the stride, as a row may be padded beyond its 44 * 4 bytes.
      guchar* p = pixels + std::ptrdiff_t{y} * stride + std::ptrdiff_t{x} * 4;
      // The darkest channel decides, so a strong colour does not count as white: (255, 40, 40)
      // gives 40 and ends up transparent.
      int white = std::min({p[0], p[1], p[2]});
      // A ramp from 150 to 230 keeps the edges soft: 150 gives 0, 190 gives 40 * 255 / 80 = 127,
      // and 230 or more gives 255.
      int coverage = std::clamp((white - 150) * 255 / 80, 0, 255);
      // Scales the alpha already there rather than replacing it, so what was transparent in the
      // logo stays so.
      p[3] = static_cast<guchar>(p[3] * coverage / 255);
      p[0] = p[1] = p[2] = 0;
    }
  // The result is not looked at: if the folder cannot be made, the save below fails and its
  // message is returned.
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::path path = folder / "vorn-tray.png";
  gboolean saved = gdk_pixbuf_save(small, path.c_str(), "png", &error, nullptr);
  g_object_unref(small);
  if (!saved) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("cannot write the tray icon: " + text);
  }
  return path;
}

}  // namespace

void emit_app_error(App& app, const std::string& text) { app.shell.emit(shell::Event::Error, json(text)); }

void on_hotkey(App& app, const std::string& action, bool pressed) {
  // A hotkey reports both press and release; acting on both would toggle encounters twice.
  if (!pressed) return;
  if (action == "encounters") {
    auto& watch_state = app.states.watch;
    bool enabled = !watch_state.enabled.load();
    watch::set_watch_enabled(app, enabled, true);
    // Carries the new state, not the one before the press, for the popup to show.
    json toast{{"enabled", enabled}, {"kind", "encounters"}, {"terms", watch_state.term_count()}};
    app.shell.emit_to("popup", shell::Event::PopupToast, toast);
    (void)watch::show_hotkey_notice(app);  // no display or no popup: nothing shown, the claim given back
    return;
  }
  if (action == "lens") {
    log::debug(kTarget, "lens hotkey {} ms after start", log::process_age_ms());
    // The lens opens in a task of its own, so a failure cannot be returned to the caller: it is
    // logged and sent to the pages as an Error event.
    app.runtime.spawn([&app] {
      if (auto opened = run_open_lens(app); !opened) {
        log::warn(kTarget, "lens failed: {}", opened.error().message);
        emit_app_error(app, opened.error().message);
      }
    });
  }
}

// Grabs each configured hotkey through `grab`, which register_hotkeys supplies. Failures of an
// earlier round are cleared first, so the list tells only of this one. The rows are independent:
// one that is blank, invalid or refused does not keep the other from being grabbed.
void grab_hotkeys(App& app, const Grab& grab) {
  app.states.hotkey_failures.clear();
  struct Row {
    const char* action;
    std::string_view pointer, fallback;
  };
  for (const Row& row : {Row{"lens", kLensHotkeyPointer, kLensHotkeyDefault},
                         Row{"encounters", kEncountersHotkeyPointer, kEncountersHotkeyDefault}}) {
    std::string combo = hotkey_text(app, row.pointer, row.fallback);
    std::string text = trimmed(combo);
    // Blank text means no hotkey for this action, not the default one.
    if (text.empty()) continue;
    auto accelerator = platform::parse_accelerator(text);
    // Text that does not parse is only logged; a valid combination that `grab` refuses is also
    // reported below, with the text as stored, before trimming.
    if (!accelerator) {
      log::warn(kTarget, "invalid hotkey {}: {}", combo, accelerator.error().message);
      continue;
    }
    if (auto registered = grab(row.action, *accelerator); !registered) {
      log::warn(kTarget, "could not register {} hotkey {}: {}", row.action, combo, registered.error().message);
      settings::report_hotkey_failure(
          app, json{{"action", row.action}, {"combo", combo}, {"error", registered.error().message}});
    }
  }
}

// The ids are those build_tray gives its entries, and the two must change together: an id not
// listed here does nothing.
void on_tray_menu(App& app, const std::string& id) {
  if (id == "encounters") {
    watch::set_watch_enabled(app, !app.states.watch.enabled.load(), true);
  } else if (id == "open") {
    commands::show_main_window(app);
  } else if (id == "lens") {
    // Returns at once; the lens opens after the delay, so its error can only reach the user as an
    // event.
    app.runtime.after(kTrayLensDelay, [&app] {
      if (auto opened = run_open_lens(app); !opened) emit_app_error(app, opened.error().message);
    });
  } else if (id == "quit") {
    app.shell.backend().exit(0);
  }
}

// Members are destroyed in reverse order: the tray and the hotkeys go before the backend, and the
// instance claim last. `app` is borrowed, and set by connect. `hotkeys` stays null when they could
// not be started, `instance` when the claim failed, and `tray` until build_tray succeeds.
struct Desktop::Impl {
  std::unique_ptr<platform::SingleInstance> instance;
  std::unique_ptr<shell::gtk::GtkBackend> backend;
  std::unique_ptr<platform::GlobalHotkeys> hotkeys;
  std::shared_ptr<platform::Tray> tray;  // event-loop thread
  App* app = nullptr;

  void register_hotkeys();
  Status build_tray();
  shell::gtk::GtkOptions::OnClose close_main();
  json control(const json& request);
};

void Desktop::Impl::register_hotkeys() {
  if (!hotkeys) return;
  App& a = *app;
  on_ui(a, [&] {
    // Old grabs are released first, so a combination moved from one action to the other is free
    // again when it is grabbed.
    hotkeys->unregister_all();
    grab_hotkeys(a, [this](const std::string& action, const platform::Accelerator& accelerator) {
      return hotkeys->register_hotkey(action, accelerator);
    });
  });
}

// Builds the tray once; later calls succeed without changing it, so the accelerator shown is the
// one configured at the first build. After a failure `tray` is still null and the next call tries
// again. Must run on the event-loop thread.
Status Desktop::Impl::build_tray() {
  if (tray) return ok();
  App& a = *app;
  auto& settings = a.states.settings;
  std::optional<platform::Accelerator> lens_accelerator;
  auto stored = settings.lookup(kLensHotkeyPointer);
  std::string lens_text = stored && stored->is_string() ? stored->get<std::string>() : std::string(kLensHotkeyDefault);
  // Text that does not parse leaves the menu item without an accelerator; the tray is built all
  // the same.
  if (auto parsed = platform::parse_accelerator(lens_text)) lens_accelerator = *parsed;
  bool encounters = a.states.watch.enabled.load();

  using Kind = platform::TrayEntry::Kind;
  platform::TrayDefinition definition;
  definition.id = "vorn-tray";
  definition.tooltip = "Talvenix";
  definition.entries = {
      {Kind::Item, "open", "Open Talvenix", false, std::nullopt},
      {Kind::Item, "lens", "Open Lens", false, lens_accelerator},
      {Kind::Separator, "", "", false, std::nullopt},
      {Kind::Check, "encounters", "Encounters", encounters, std::nullopt},
      {Kind::Separator, "", "", false, std::nullopt},
      {Kind::Item, "quit", "Quit Talvenix", false, std::nullopt},
  };
  fs::path icon_folder = a.folders.cache.value_or(fs::temp_directory_path()) / "tray";
  definition.icon_png = VORN_TRY(write_tray_icon(icon_folder));
  auto made = platform::Tray::create(std::move(definition), [&a](const std::string& id) { on_tray_menu(a, id); });
  if (!made) return std::unexpected(made.error());
  tray = std::shared_ptr<platform::Tray>(std::move(*made));

  // The mark follows the switch from any thread; the menu is touched on the event-loop thread only.
  std::weak_ptr<platform::Tray> weak = tray;
  auto& state = a.states.tray;
  // The hook may be called from other threads, so it is replaced under the lock.
  std::lock_guard guard(state.lock);
  // Holds the tray weakly: the hook sits in the App's state and must not keep the tray alive. The
  // posted task checks again, as the tray may go before it runs.
  state.set_encounters_checked = [&a, weak](bool on) {
    a.shell.post([weak, on] {
      if (auto t = weak.lock()) t->set_checked("encounters", on);
    });
  };
  return ok();
}

// Closing `main` hides it while a tray shows the icon: the program lives on there. Without one, hidden, it
// could neither be reached again nor quit: closing quits, and the first time the user is told and asked.
shell::gtk::GtkOptions::OnClose Desktop::Impl::close_main() {
  using OnClose = shell::gtk::GtkOptions::OnClose;
  auto host = platform::tray_host();
  // Only a definite Absent leads to quitting; any other answer hides the window.
  if (host != platform::TrayHost::Absent) return OnClose::Hide;
  App& a = *app;
  if (!a.states.settings.boolean(kCloseQuitsToldPointer, false)) {
    auto quit = backend->dialog("ask", "main",
                                json{{"title", "Quit Talvenix?"},
                                     {"message",
                                      "This desktop shows no tray icon, so Talvenix cannot keep running once its "
                                      "window is closed: closing it quits Talvenix. Quit now?"}});
    // A dialog that failed counts as a no. Nothing is saved then, so the next close asks again.
    if (!quit || *quit != json(true)) return OnClose::Stay;
    // Saved only after a yes. If saving fails the program still quits, and the question returns at
    // a later close.
    if (auto saved = a.states.settings.update(json{{"tray", {{"closeQuitsTold", true}}}}); !saved)
      log::warn(kTarget, "could not save that closing quits: {}", saved.error().message);
  }
  log::info(kTarget, "main window closed with no tray to keep the program in: quitting");
  backend->exit(0);
  return OnClose::Hide;
}

// ---- test control: what the desktop tests ask of the desktop itself

json Desktop::Impl::control(const json& request) {
  // Each reply has `ok`, with `error` when it is false and, where there is something to tell,
  // `value`. A missing `op` falls through to "unknown op".
  std::string op = request.value("op", "");
  App& a = *app;
  if (op == "eval") {
    // Shared because the load callback and the evaluation callback each hold a copy. The calling
    // thread blocks, with no time limit, until the page has answered.
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    std::string label = request.value("window", "main"), body = request.value("body", "");
    // In the window's page, not in the empty document before it (a window still waiting is made now).
    if (!a.shell.has_window(label)) return {{"ok", false}, {"error", "window not found"}};
    a.shell.when_loaded(label, [this, label, body, promise] {
      backend->evaluate(label, body, [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
    });
    auto result = future.get();
    if (!result) return {{"ok", false}, {"error", result.error().message}};
    // The page's result arrives as JSON text; text that does not parse gives a null value, not an
    // error.
    auto value = jsonx::parse(*result);
    return {{"ok", true}, {"value", value ? *value : json(nullptr)}};
  }
  if (op == "tray") {
    std::string id = request.value("id", "");
    // The tray belongs to the event-loop thread, so building and listing both happen there. A
    // missing tray is built first, which lets a test ask without any earlier call.
    return on_ui(a, [&]() -> json {
      if (auto built = build_tray(); !built) return {{"ok", false}, {"error", "no tray: " + built.error().message}};
      // No id asks for the list of entries, separators included with their empty ids; an id
      // activates that entry.
      if (id.empty()) {
        json entries = json::array();
        for (const auto& e : tray->entries())
          entries.push_back(
              {{"id", e.id}, {"text", e.text}, {"checked", e.checked}, {"accelerator", e.accelerator.has_value()}});
        return {{"ok", true}, {"value", entries}};
      }
      // After the reply: Quit ends the process.
      a.shell.post([this, id] { tray->activate(id); });
      return {{"ok", true}};
    });
  }
  if (op == "window") {
    std::string label = request.value("label", "");
    auto visible = a.shell.is_visible(label);
    auto id = a.shell.native_id(label);
    // Two levels of absence: no window is an error, while a window without a native id is reported
    // with xid 0.
    if (!visible || !id) return {{"ok", false}, {"error", "window not found"}};
    json value{{"visible", *visible}, {"xid", id->value_or(0)}};
    // The picture the shell shows beneath the page, and when it reached the screen (ms since 1970).
    if (auto picture = on_ui(a, [&] { return backend->backdrop(label); }))
      value["backdrop"] = {{"id", picture->first}, {"onScreenAt", picture->second ? json(*picture->second) : json()}};
    return {{"ok", true}, {"value", value}};
  }
  if (op == "hotkey") {
    // Enters where a real press arrives, without any key being grabbed. The reply is ok even for
    // an unknown action, which on_hotkey ignores.
    on_hotkey(a, request.value("action", ""), true);
    return {{"ok", true}};
  }
  return {{"ok", false}, {"error", "unknown op"}};
}

// ---- desktop

Desktop::Desktop() : impl_(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
Desktop::~Desktop() = default;

// Claims the instance before building the backend, so a second launch hands over and ends without
// creating a window. The returned object has no App yet; connect must follow before the main
// window can be closed or `control` used.
std::unique_ptr<Desktop> Desktop::start(const Folders& folders, const std::string& key, shell::AssetScope scope) {
  std::unique_ptr<Desktop> desktop(new Desktop());
  Impl& impl = *desktop->impl_;

  std::error_code ec;
  platform::Launch launch{fs::current_path(ec).string(), own_arguments()};
  auto claimed = platform::SingleInstance::claim(platform::runtime_folder(), "gg.vorn.desktop", launch);
  // A failed claim does not stop the start: the program runs without an instance, and connect then
  // serves no later launches.
  if (!claimed) {
    log::warn(kTarget, "single instance unavailable: {}", claimed.error().message);
  } else if ((*claimed)->outcome() == platform::SingleInstance::Outcome::HandedOver) {
    log::info(kTarget, "handed over to the running instance");
    // _Exit runs no destructors or exit handlers and flushes no streams, so buffered output, the
    // log line included, is flushed by hand.
    std::fflush(nullptr);
    std::_Exit(0);
  } else {
    if ((*claimed)->outcome() == platform::SingleInstance::Outcome::Unreachable)
      log::warn(kTarget, "another instance holds the lock but does not answer; starting anyway");
    impl.instance = std::move(*claimed);
    // The program started by an update's restart claims the instance again at once.
    updater::on_restart([socket = impl.instance->socket_path()] { ::unlink(socket.c_str()); });
  }

  shell::gtk::GtkOptions options;
  options.key = key;
  options.asset_scope = std::move(scope);
  options.assets = shell::embedded_assets();
  fs::path data = folders.data.value_or(fs::temp_directory_path());
  fs::path cache = folders.cache.value_or(fs::temp_directory_path());
  options.web_data = data / "webview";
  options.web_cache = cache / "webview";
  // Holding Impl by reference works because it lives on the heap: its address stays the same when
  // the Desktop pointer is returned. Windows other than `main` are destroyed on close.
  options.on_close = [&impl](std::string_view label) {
    return label == "main" ? impl.close_main() : shell::gtk::GtkOptions::OnClose::Destroy;
  };
  auto backend = shell::gtk::GtkBackend::create(std::move(options));
  // Hotkeys and the instance claim can be done without; the backend cannot, so its failure is
  // fatal.
  if (!backend) fatal("error while building Talvenix: " + backend.error().message);
  impl.backend = std::move(*backend);
  return desktop;
}

shell::Backend& Desktop::backend() { return *impl_->backend; }

void Desktop::attach(shell::Shell& shell) { impl_->backend->attach(shell); }

// Must be called on the thread that will run the event loop, whose id is taken here. `app` is
// stored first, since the hooks installed below reach it through Impl.
void Desktop::connect(App& app) {
  Impl& impl = *impl_;
  impl.app = &app;

  // Without its display the program can show nothing more: it ends as the tray's Quit ends it, with a
  // word in the log, rather than by Xlib's or the toolkit's own exit.
  // This thread runs the event loop (it may not have started yet).
  auto lost = [&app, loop_thread = std::this_thread::get_id()] {
    // Both handlers below share this flag, and several threads may notice the loss at once; the
    // exchange lets one of them log it.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) log::warn(kTarget, "lost the X display");
    if (std::this_thread::get_id() == loop_thread) finish(0);
    app.shell.backend().exit(0);  // the event loop ends the program; this thread waits for that
  };
  x11::on_connection_lost(lost);
  impl.backend->on_display_lost(lost);

  // The callback only posts, so on_hotkey runs on the event-loop thread whichever thread reports
  // the key.
  auto hotkeys = platform::GlobalHotkeys::start([&app](const std::string& action, bool pressed) {
    app.shell.post([&app, action, pressed] { on_hotkey(app, action, pressed); });
  });
  // Without hotkeys the program goes on, and register_hotkeys returns at once.
  if (hotkeys)
    impl.hotkeys = std::move(*hotkeys);
  else
    log::warn(kTarget, "global hotkeys unavailable: {}", hotkeys.error().message);

  // Both hooks refer to Impl, so they must not be called once this Desktop is gone.
  app.platform.register_hotkeys = [&impl] { impl.register_hotkeys(); };
  app.platform.build_tray = [&impl] { return impl.build_tray(); };
  // The web view's own speech synthesis has English voices only: read-aloud speaks through the system's.
  app.states.system_voices = std::make_shared<speech::SystemVoices>();

  // A later launch that hands over to this one brings up the main window here.
  if (impl.instance)
    impl.instance->serve([&app](platform::Launch) {
      // The arguments and the working folder are not looked at.
      app.shell.post([&app] { commands::show_main_window(app); });
    });
}

json Desktop::control(const json& request) { return impl_->control(request); }

}  // namespace vorn::desktop
