/*
 * Brings the process up in a fixed order and ends it without unwinding. Folders and logging come
 * first, then the key and the application context, one of two backends, the shell on top of it,
 * the states, the services and the command router. The windows and the setup step wait for the
 * callback that runs inside the event loop. The long-lived objects are locals of a function that
 * ends the process instead of returning, so handlers may hold references to them.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/desktop.hpp"
#include "app/setup.hpp"
#include "app/states.hpp"
#include "app/test_control.hpp"
#include "commands/command.hpp"
#include "core/crash_trace.hpp"
#include "core/log.hpp"
#include "core/random.hpp"
#include "ocr_neural/neural_engine.hpp"
#include "shell/app_context.hpp"
#include "shell/assets.hpp"
#include "shell/http/http_backend.hpp"
#include "sql/sql_service.hpp"
#include "updater/updater.hpp"

namespace vorn {

namespace fs = std::filesystem;

// _Exit runs no destructors or atexit handlers and may drop buffered output, hence the flush by
// hand.
void finish(int code) {
  std::fflush(stdout);
  std::_Exit(code);
}

void fatal(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

namespace {

// The application context is built on a thread of its own with a large stack, and waited for.
void build_context_on_big_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{8} * 1024 * 1024);
  pthread_t thread;
  // pthread_create returns its error number and leaves errno alone, so that value is what strerror
  // gets below.
  int error = pthread_create(
      &thread, &attributes,
      [](void*) -> void* {
        (void)shell::app_context();
        return nullptr;
      },
      nullptr);
  pthread_attr_destroy(&attributes);
  if (error != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
}

}  // namespace

void install_services(App& app) {
  sql::install(app.shell, app.runtime, app.folders);  // loads nothing until a page asks
  auto updates = updater::config_at_start();
  if (app.folders.cache) updates.download_folder = *app.folders.cache / "updates";
  updater::install(app.shell, app.runtime, std::move(updates));
}

namespace {

// Builds the list from canonical paths, creating each folder first. Only the second call's `ec` is
// tested: weakly_canonical resets it and accepts a path that does not exist yet, so a failed
// creation alone does not drop a folder. With a data folder but no cache folder the list has at
// most two entries.
shell::AssetScope asset_scope(const Folders& folders) {
  shell::AssetScope scope;
  auto add = [&](const std::optional<fs::path>& base, const char* name) {
    if (!base) return;
    std::error_code ec;
    fs::create_directories(*base / name, ec);
    auto canonical = fs::weakly_canonical(*base / name, ec);
    if (!ec) scope.folders.push_back(canonical);
  };
  add(folders.data, "captures");
  add(folders.data, "crops");
  add(folders.cache, "tts");
  return scope;
}

std::uint16_t http_port() {
  const char* text = std::getenv("VORN_HTTP_PORT");
  if (!text || !*text) return 0;
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  // The whole text must be a number: "8080" leaves `end` on the terminator, "80a" leaves it on the
  // "a" and is fatal. A number too big for long is clamped by strtol and then fails the range
  // test, as 70000 does.
  if (*end != '\0' || port < 0 || port > 65535) fatal(std::string("VORN_HTTP_PORT is not a port: ") + text);
  return static_cast<std::uint16_t>(port);
}

}  // namespace

void run() {
  crash_trace::install();
  Folders folders = resolve_folders();
  log::init(folders.logs.value_or(fs::path()));
  log::debug("vorn_lib", "logging ready {} ms after start", log::process_age_ms());

  // Made before the backend is chosen, because both kinds are started with it.
  std::string key = random::invoke_key();
  build_context_on_big_stack();
  log::debug("vorn_lib", "application context built {} ms after start", log::process_age_ms());

  // The desktop when there is a display to show it on; the loopback backend otherwise.
  const char* backend_name = std::getenv("VORN_SHELL");
  const char* display = std::getenv("DISPLAY");
  // A non-empty VORN_SHELL wins over DISPLAY. An empty variable counts as unset, so VORN_SHELL=""
  // with DISPLAY=":0" gives gtk.
  std::string choice = backend_name && *backend_name ? backend_name : display && *display ? "gtk" : "http";
  if (choice != "http" && choice != "gtk")
    fatal("error while building Talvenix: unknown shell backend `" + choice + "` (use VORN_SHELL=gtk or http)");

  std::unique_ptr<desktop::Desktop> desktop;
  std::unique_ptr<shell::http::HttpBackend> http;
  Result<std::uint16_t> port = 0;
  const char* control_path = std::getenv("VORN_TEST_CONTROL");
  bool driven_by_tests = control_path && *control_path == '/';
  if (choice == "gtk") {
    // A second launch ends inside this call, before it loads any state or installs a service.
    desktop = desktop::Desktop::start(folders, key, asset_scope(folders));
  } else {
    http = std::make_unique<shell::http::HttpBackend>(
        shell::http::HttpOptions{http_port(), key, asset_scope(folders), shell::embedded_assets(), driven_by_tests});
    port = http->listen();
    if (!port) fatal("error while building Talvenix: " + port.error().message);
  }
  // Exactly one of the two pointers is set by now, so the dereference of `http` is reached only
  // when it exists.
  shell::Backend& backend = desktop ? desktop->backend() : *http;
  shell::Shell shell(backend);
  std::vector<fs::path> own_folders;
  for (const auto& folder : {folders.config, folders.data, folders.cache})
    if (folder) own_folders.push_back(*folder);
  shell.set_reveal_folders(std::move(own_folders));
  if (folders.config) shell.set_openable_folder(*folders.config);
  if (desktop)
    desktop->attach(shell);
  else
    http->attach(shell);

  auto owned = load_states(folders.config);
  if (!owned) fatal("Failed to setup app: " + owned.error().message);
  States states = owned->view();
  App app{shell, states, runtime(), folders, {}};
  install_services(app);
  ocr_neural::log_availability();
  shell.set_command_router([&app](shell::IpcRequest& request, shell::Resolver& resolve) {
    return commands::dispatch_command(app, request, resolve);
  });
  // setup() calls the platform hooks that this fills, so it has to come before the loop starts.
  if (desktop) desktop->connect(app);
  std::unique_ptr<test_control::Server> control;
  if (driven_by_tests)
    control = test_control::Server::serve(control_path, [&app, &desktop](const json& request) -> json {
      // These two operations work with either backend; the rest need the desktop, and over http
      // they get the "unknown op" answer.
      if (request.value("op", "") == "emit") return test_control::emit_as_program(app.shell, request);
      if (request.value("op", "") == "hotkey-refused") return test_control::refuse_hotkey(app, request);
      if (desktop) return desktop->control(request);
      return {{"ok", false}, {"error", "unknown op"}};
    });

  log::debug("vorn_lib", "shell services installed {} ms after start", log::process_age_ms());
  int code = backend.run([&] {
    // Comes first in the callback, on the loop's own thread, before any window is made.
    shell.mark_ui_thread();
    log::debug("vorn_lib", "event loop running {} ms after start", log::process_age_ms());
    for (const auto& definition : shell::app_context().windows)
      if (definition.create)
        if (auto created = shell.create_window(definition); !created)
          fatal("error while building Talvenix: " + created.error().message);
    // Needs the main window, so it follows the window loop.
    if (auto done = setup(app); !done) fatal("Failed to setup app: " + done.error().message);
    if (desktop) {
      log::debug("vorn_lib", "setup done {} ms after start", log::process_age_ms());
      log::info("vorn_lib", "Talvenix {} started (gtk backend)", VORN_VERSION);
      return;
    }
    log::info("vorn_lib", "Talvenix {} started (http backend on port {})", VORN_VERSION, *port);
    // std::endl flushes, so a program reading this through a pipe gets the line while the loop is
    // still running.
    std::cout << "http backend listening on http://127.0.0.1:" << *port << " key=" << key << std::endl;
  });
  finish(code);
}

}  // namespace vorn
